#pragma once
// Release versions as the update manifest names them: "1.2.3", "v1.2",
// "0.3.0-beta.2", "0.3.0+build.7". They are ordered as semantic versions
// are: numbers part by part ("0.2" is "0.2.0"), a pre-release below its
// release (0.3.0-alpha < 0.3.0-beta < 0.3.0), build data ignored.

#include <string_view>

namespace mirel_desktop_lib::updates {

bool is_valid_version(std::string_view version);

// True when `candidate` is valid and newer than `current`; a current version
// that cannot be read counts as the oldest.
bool is_newer_version(std::string_view candidate, std::string_view current);

} // namespace mirel_desktop_lib::updates
