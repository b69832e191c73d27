#pragma once
// The maker's Google Desktop OAuth client file, built into this build from
// the MIREL_GOOGLE_CLIENT_FILE setting. Empty when the build carries none;
// then Google sign-in needs a client the user imports.

#include <string_view>

namespace mirel_desktop_lib::connections {

std::string_view built_in_client_text();

} // namespace mirel_desktop_lib::connections
