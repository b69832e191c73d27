#pragma once
// Start-up failures are fatal: the message goes to standard error and the
// process aborts at once, with nothing unwound (no child exists yet).

#include <string_view>

namespace mirel::shell {

[[noreturn]] void fatal(std::string_view message);

} // namespace mirel::shell
