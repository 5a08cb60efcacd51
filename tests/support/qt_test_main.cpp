// GoogleTest main of the Qt suites: one offscreen QApplication for the whole program. A suite that
// needs more set-up for the whole process (fonts, resources, a profile database) registers a
// ::testing::Environment, which runs once the application exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    // Also when ctest lists the cases at build time, outside the tests' own environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start a fresh copy of this program, which then has its own QApplication.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The browser of the pane needs contexts shared before the application starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
