#pragma once
// The page's three update commands: check for a newer release, download and
// verify its package, install it and restart. Only the main and settings
// windows may call them, and only one runs at a time.

#include "src/activity/activity.h"
#include "src/notch/notch.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"
#include "src/updates/updates.h"

namespace mirel_desktop_lib::updates {

// What the update commands take: the update in hand, what is in progress
// (an install waits until nothing is), and the widget's channel, whose
// widget an install stops.
struct UpdateRoom {
    Updates& updates;
    activity::Activity& activity;
    notch::Notch& notch;
};

[[nodiscard]] shell::Answer update_check(const UpdateRoom& room, const shell::CommandCall& call);
[[nodiscard]] shell::Answer update_download(const UpdateRoom& room, const shell::CommandCall& call);
[[nodiscard]] shell::Answer update_install(const UpdateRoom& room, const shell::CommandCall& call);

} // namespace mirel_desktop_lib::updates
