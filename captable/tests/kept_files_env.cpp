// Runs the query tests again with every file kept from its first query on, so that each case is
// also answered from a kept, indexed file.
#include "filecache.h"

#include <gtest/gtest.h>

namespace {

class KeepAtOnce : public ::testing::Environment {
public:
    void SetUp() override { olvex::TableFileCache::instance().setSettleNanosecondsForTest(0); }
};

[[maybe_unused]] ::testing::Environment* const kKeepAtOnce = ::testing::AddGlobalTestEnvironment(new KeepAtOnce);

}  // namespace
