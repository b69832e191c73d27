#pragma once
// Work that must wait until the shell's event loop has ended, when the
// loop's quit handlers have run and the page's web storage is on disk: the
// restart into an installed update, which replaces the process.

#include <functional>

namespace mirel_desktop_lib::shell {

// Any thread; a later call replaces the earlier work.
void run_after_loop(std::function<void()> work);
// The main thread, once the loop has returned.
void run_work_left_after_loop();

} // namespace mirel_desktop_lib::shell
