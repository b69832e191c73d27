#pragma once
// Start-up failures are fatal: the message goes to standard error as one line
// and the process ends at once with status 101, with nothing unwound (no
// child exists yet) and no core dump for what is a refusal, not a crash.

#include <string_view>

namespace mirel_desktop_lib::shell {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(std::string_view message);

// From now on a start-up failure is also told on `descriptor`: where Mirel
// was started from (a terminal, the desktop's journal), once its standard
// error goes to its log.
void tell_fatal_also_on(int descriptor);

} // namespace mirel_desktop_lib::shell
