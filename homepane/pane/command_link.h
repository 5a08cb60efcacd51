// The pages' command links: "gpnl:" followed by a command name and optionally ":" and a number.
#pragma once

#include <optional>
#include <string>

namespace homepane {

struct CommandLink {
    std::wstring command;
    int number = 0;
    bool operator==(const CommandLink&) const = default;
};

// The command a navigation to `address` stands for; nothing when the browser should go there.
// The scheme is matched exactly (lower case), as the console writes it.
std::optional<CommandLink> ParseCommandLink(const std::wstring& address);

}  // namespace homepane
