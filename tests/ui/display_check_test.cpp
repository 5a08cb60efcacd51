#include <gtest/gtest.h>

#include <map>
#include <string>

#include "faultpost/ui/display_check.h"

namespace {

struct DisplayCase {
    std::map<std::string, std::string> env;
    bool available;
    bool availableWhenNoServerAnswers = false;
};

class DisplayCheckTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheckTest, DecidesFromTheEnvironment) {
    const DisplayCase& c = GetParam();
    auto getenv = [&c](const char* name) -> const char* {
        auto it = c.env.find(name);
        return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(faultpost::displayAvailable(getenv), c.available);
    // A named display server that does not answer does not count.
    auto silent = [](faultpost::DisplayServer) { return false; };
    EXPECT_EQ(faultpost::displayAvailable(getenv, silent), c.availableWhenNoServerAnswers);
}

using Env = std::map<std::string, std::string>;
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheckTest,
    ::testing::Values(DisplayCase{Env{}, false}, DisplayCase{Env{{"DISPLAY", ""}}, false},
                      DisplayCase{Env{{"DISPLAY", ":0"}}, true},
                      DisplayCase{Env{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "offscreen"}}, true, true},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "xcb"}}, false},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, false},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "xcb:nograb"}}, false},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true, true},
                      DisplayCase{Env{{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", ":1"}},
                                  true, true}));

}  // namespace
