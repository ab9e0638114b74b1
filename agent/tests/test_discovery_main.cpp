// The discovery tests: before anything else, this process moves into network namespaces of its
// own with a veth pair where the system allows it; the tests that need it skip otherwise, and
// the others use the loopback with interfaces they hand in.
#include "DiscoveryNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool listing = false;   // CTest's discovery only lists the tests
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (!listing && !setUpDiscoveryNetwork())
        std::fprintf(stderr, "discovery tests: %s; the namespace cases are skipped\n", discoveryNetworkNote().c_str());
    return RUN_ALL_TESTS();
}
