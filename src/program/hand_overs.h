#pragma once
// What a second start of Mirel asks of this one, done here: the chat opens
// as the menu's "Open chat" opens it, with the startup id the desktop
// handed the second start, and a quit ends Mirel as the widget's "Quit
// Mirel" does. Only the process that holds Mirel's place listens; requests
// that come before the application is there wait for it, as does the
// chat a first start was asked for (the widget opens it once it has the
// models).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/notch/notch.h"
#include "src/shell/app.h"
#include "src/shell/hand_over.h"
#include "src/shell/hand_over_listener.h"

namespace mirel_desktop_lib {

class HandOvers {
public:
    HandOvers() = default;
    HandOvers(const HandOvers&) = delete;
    HandOvers& operator=(const HandOvers&) = delete;

    // Listens on the socket beside Mirel's lock in `folder`, which this
    // process holds. Mirel runs on when it cannot, saying why on standard
    // error. Once; later calls do nothing.
    void listen(const std::filesystem::path& folder);
    // From now on each request is done, the waiting ones first.
    void serve(const shell::AppHandle& app, std::shared_ptr<notch::Notch> notch);
    // A request, done at once once served, else when served: a second
    // start's, or this start's own.
    void take(const shell::HandOverRequest& request);

private:
    void act(const shell::HandOverRequest& request);

    std::mutex mutex_;
    std::optional<shell::AppHandle> app_;
    std::shared_ptr<notch::Notch> notch_;
    std::vector<shell::HandOverRequest> waiting_;
    bool listening_ = false;
    // Last, so ended (its thread joined) before what its handler touches.
    std::unique_ptr<shell::HandOverListener> listener_;
};

} // namespace mirel_desktop_lib
