#pragma once
// The web page host is a library of its own, loaded only by a program that
// hosts the page: the web engine is the largest part of the program, and the
// page bridge on standard input/output, which shows no page, starts without
// it. The library finds the shell's own code in the program that loads it.
// The shell declares here the entry it looks for; the library (shell/web/)
// defines it.

#include <optional>
#include <string>

#include "src/shell/context.h"
#include "src/shell/page_host.h"

namespace mirel_desktop_lib::shell::web {

// The library's file name, beside the program.
inline constexpr const char* kWebHostLibrary = "mirel-web-host.so";
// Its one entry point, `MakeWebPageHost`, by name.
inline constexpr const char* kWebHostEntry = "mirel_make_web_page_host";

// The page's host for the main window of `context`, owned by the caller; on
// failure null, with the sentence in `error`.
using MakeWebPageHost = PageHost* (*)(
    const AppContext& context, const std::optional<std::string>& developmentUrl, std::string& error);

} // namespace mirel_desktop_lib::shell::web
