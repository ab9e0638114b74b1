// The window-manager tests run on a virtual display of their own with openbox (VirtualDesktop.h);
// where those programs are missing, the offscreen platform stands in and the tests skip.
#include "tests/windowing/VirtualDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    // The screen at 200 % of a 1280 x 800 display: the preferences window does not fit there.
    VirtualDesktop virtualDesktop(listing ? 0 : 640, listing ? 0 : 400);
    setDesktop(&virtualDesktop);
    if (virtualDesktop.ok()) {
        qputenv("DISPLAY", virtualDesktop.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    setDesktop(nullptr);
    return result;
}
