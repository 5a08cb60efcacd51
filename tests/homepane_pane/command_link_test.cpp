/*
 * Checks ParseCommandLink against a table of addresses. The lowercase gpnl: prefix is required,
 * and the text up to the next colon is the command. The number after it is read leniently: leading
 * space and a sign are allowed, trailing text is ignored, a missing number reads as 0, and
 * overflow is clamped to INT_MAX.
 */
#include <gtest/gtest.h>

#include <climits>

#include "homepane/pane/command_link.h"

namespace {

using homepane::CommandLink;
using homepane::ParseCommandLink;

TEST(CommandLink, Table) {
    struct Case {
        const wchar_t* address;
        std::optional<CommandLink> link;
    };
    const Case cases[] = {
        {L"gpnl:execute_command:17", CommandLink{L"execute_command", 17}},
        {L"gpnl:switch_category:0", CommandLink{L"switch_category", 0}},
        {L"gpnl:switch_category:", CommandLink{L"switch_category", 0}},
        {L"gpnl:refresh", CommandLink{L"refresh", 0}},
        {L"gpnl:", CommandLink{L"", 0}},
        {L"gpnl:x: -12abc", CommandLink{L"x", -12}},
        {L"gpnl:x:+7", CommandLink{L"x", 7}},
        {L"gpnl:x:1:2", CommandLink{L"x", 1}},
        {L"gpnl:x:99999999999", CommandLink{L"x", INT_MAX}},
        {L"GPNL:execute_command:17", std::nullopt},
        {L"Gpnl:execute_command:17", std::nullopt},
        {L"about:blank", std::nullopt},
        {L"http://example.org/", std::nullopt},
        {L"gpnl", std::nullopt},
        {L"", std::nullopt},
    };
    // The wide address is narrowed one character at a time so that a failing case prints which
    // address it was.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCommandLink(c.address), c.link)
            << std::string(c.address, c.address + wcslen(c.address));
    }
}

}  // namespace
