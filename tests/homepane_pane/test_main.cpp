// Every pane test process: one temporary profile database (the connection is per process) and
// an offscreen application.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/homepane_pane/test_env.h"

namespace {
// Temporary folder holding the database, set by main before any test runs.
std::string gFolder;
}

const std::string& TestDatabasePath() {
    // Built once on first call, so it must not be called before main sets gFolder.
    static const std::string path = gFolder + "/profiles.db";
    return path;
}

int main(int argc, char** argv) {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/homepane-pane-XXXXXX";
    gFolder = mkdtemp(pattern);
#ifdef OSTREL_TEST_NO_DATABASE
    // This build points the pane at a file in a folder that does not exist, so no database can be
    // opened.
    setenv("OSTREL_PROFILE_DB", (gFolder + "/missing/profiles.db").c_str(), 1);
#else
    setenv("OSTREL_PROFILE_DB", TestDatabasePath().c_str(), 1);
#endif
    // Qt reads this attribute only if it is set before the application is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing, so the test result is still
    // returned.
    std::filesystem::remove_all(gFolder, ignored);
    return result;
}
