// The one main of every test program: an offscreen QApplication and a fixed time zone.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "Asia/Tehran", 0);
    setenv("LANG", "C.UTF-8", 0);
    setenv("VELL_TEST_OUTPUT", VELL_TEST_OUTPUT_DIR, 0);
    tzset();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
