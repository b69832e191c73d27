#pragma once
// The application context compiled into the program: identity, version,
// the hidden main window, the page's content security policy, the update
// plug-in's settings, the permission table and the controller page.

#include <string>

#include <tl/expected.hpp>

#include "src/shell/context.h"

namespace mirel_desktop_lib {

inline constexpr const char* kIdentifier = "com.mirel.desktop";
inline constexpr const char* kVersion = "0.2.0";

[[nodiscard]] tl::expected<shell::AppContext, std::string> generate_context();

} // namespace mirel_desktop_lib
