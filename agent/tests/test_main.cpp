// The in-process agent tests run on the thread of a QCoreApplication, as the agent does.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    qputenv("OSTREL_BONJOUR", "fake");
    return RUN_ALL_TESTS();
}
