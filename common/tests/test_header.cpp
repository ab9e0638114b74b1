// The common library's status codes as the other libraries see them through its one header.
#include <Brask/Brask.h>
#include <Brask/DelegateProtocols.h>

#include <gtest/gtest.h>

TEST(BraskHeaders, CodesHaveTheirDocumentedValues)
{
    EXPECT_EQ(CM_ERR_NOT_READY, 0xD9802u);
    EXPECT_EQ(CM_ERR_FAILURE, 0xDCA00u);
    EXPECT_EQ(CM_ERR_SYSTEM_CALL, 0xDCA02u);
    EXPECT_EQ(CM_ERR_FILE_NOT_FOUND, 0xDC901u);
    EXPECT_EQ(CM_ERR_NO_PERMISSION, 0xDF400u);
    EXPECT_EQ(CM_ERR_END_OF_DATA, 0xDF300u);
    EXPECT_EQ(CM_ERR_NO_SUCH_PATH, 0xD7200u);
    EXPECT_EQ(CM_ERR_DISK_FULL, 0xDE900u);
    EXPECT_EQ(CMMakeStatus(CM_MODULE_SAVE_ENGINE, CM_KIND_INVALID_ARG), 0xACA01u);
}
