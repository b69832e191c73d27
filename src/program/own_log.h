#pragma once
// Mirel's log. Once this process holds Mirel's place, what it and every
// program it starts write to standard error goes to
// $XDG_STATE_HOME/com.mirel.desktop/mirel.log, through the log writer
// beside the program (mirel-log), which stamps each line with its time
// and outlasts this process until the last of them has written its last
// line. So Mirel has the same log however it was started: by
// scripts/start.sh, the launcher, the desktop's shortcut or by hand.

namespace mirel_desktop_lib {

// Hands standard error to the log writer. A log that cannot be written
// where it belongs, or a folder of it that is not the user's alone, ends
// the start with a sentence on the standard error Mirel was started with;
// a writer that does not start leaves standard error as it is, and says so
// there.
void write_standard_error_to_log();

} // namespace mirel_desktop_lib
