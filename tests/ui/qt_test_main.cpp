// GoogleTest main for the widget suites: one offscreen QApplication for the whole program.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/resources.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start a fresh copy of this program, which then has its own QApplication.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    faultpost::initResources();
    faultpost::installFontMapping();
    return RUN_ALL_TESTS();
}
