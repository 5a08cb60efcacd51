// IPDXport's copy of the documentation from one profile object to another, and the release of
// the process's profile-database connection at module unload.
#pragma once

#include <string>

namespace homepane {

// Copies "Public Documentation" from one profile object to another. Never throws; every failure
// ends the copy quietly.
void CopyDocumentation(const std::u16string& sourceProfile, const std::u16string& targetProfile);

// Closes the profile-database connection when one was opened.
void ReleaseProfileConnection();

}  // namespace homepane
