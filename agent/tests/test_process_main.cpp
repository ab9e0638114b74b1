// The process-level agent tests: before anything else, this process (and so every agent and
// device it starts) moves into network and host-name namespaces of its own when the system
// allows it, where the devices use port 8612 itself and the computer can be renamed.
#include "ProcessNamespace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
