#pragma once
// A request to end the program (SIGTERM from the session or a service
// manager, SIGINT, SIGHUP) ends the event loop the way a quit does: the
// loop's quit handlers run, so the page host writes the page's web storage
// to disk before the process is gone. The program then exits with 128 plus
// the signal's number, as a process ended by it would. A second signal while
// the loop winds down ends the process at once.

namespace mirel_desktop_lib::shell {

// Main thread, once the loop's application exists.
void quit_loop_on_termination_signals();

// Whether such a signal has come; any thread. True from the moment the
// signal arrives, before the loop has seen it.
bool termination_requested();

} // namespace mirel_desktop_lib::shell
