#pragma once
// The end of a launch the desktop shows (a busy pointer, a starting entry
// in its dock), as X clients end it under the freedesktop.org startup
// notification protocol: a "remove" message with the launch's id, broadcast
// on the root window in pieces of 20 bytes. A second start of Mirel hands
// the widget the id the desktop gave it; the widget's window, which shows
// for it, says the launch is over.

#include <string>

namespace mirel::notch {

// The message's text for the launch `id`: the id in double quotes, a quote
// or a backslash in it after a backslash (launchers put their names, with
// spaces, in their ids).
std::string startupRemoveMessage(const std::string& id);

// Broadcasts it on Qt's X connection, from `window` (one of ours); nothing
// without an X connection.
void endLaunch(unsigned long window, const std::string& id);

} // namespace mirel::notch
