/*
 * Handles "computer-native" messages for one computer-use task at a time, keyed by
 * `computerRequest_`. A "start" is accepted only for a request some tab is waiting on, and only if
 * the screen can be booked; otherwise an error result goes back. Accepted "start", "capture" and
 * "actions" messages each run as a step. The widget steps aside and stops taking the mouse, and
 * after a delay the message is handed to the driver. "idle" gives screen and panel back without
 * reopening, and "finish" undoes everything and opens the widget again.
 */
#include "native/notch/ComputerUse.h"

#include <algorithm>

#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

using namespace std::chrono_literals;

namespace {

// Time for the widget to collapse before a computer-use step runs.
constexpr auto kComputerStepAfterExpanded = 600ms;
// The longer wait applies when the widget was open before stepping aside, the short one when it
// was already collapsed.
constexpr auto kComputerStepAfterCollapsed = 50ms;

} // namespace

// `emit_` copies `emit` before `driver_` receives it by move. This depends on `driver_` being
// declared last, so it is initialized after `emit_`.
ComputerUse::ComputerUse(State& state, Voice& voice, ScreenArbiter& screen, WidgetWindow window, Emit emit,
    PanelHost& panel, Scheduler& scheduler, ComputerPlatform platform)
    : state_(state)
    , voice_(voice)
    , screen_(screen)
    , window_(std::move(window))
    , emit_(emit)
    , panel_(panel)
    , later_(scheduler)
    , driver_(std::move(emit), scheduler, std::move(platform))
{
}

void ComputerUse::addRoutes(InboundRoutes& routes)
{
    routes.add("computer-native", [this](const nlohmann::json& message) { computerNative(message); });
}

void ComputerUse::stop()
{
    // With no accepted task there is nothing to cancel and the desktop is not told.
    if (!computerRequest_)
        return;
    emit_({{"type", "computer-cancel"}, {"requestId", *computerRequest_}});
    driver_.finish();
}

void ComputerUse::computerNative(const nlohmann::json& message)
{
    auto requestId = textField(message, "requestId");
    if (!requestId)
        return;
    std::string phase = textField(message, "phase").value_or("");
    if (phase == "finish") {
        // A finish for a request other than the accepted one is ignored.
        if (computerRequest_ != *requestId)
            return;
        driver_.finish();
        computerRequest_.reset();
        screen_.release(ScreenHolder::ComputerTask);
        state_.computerRunning.set(false);
        screen_.giveBackToUser();
        panel_.setAlpha(1);
        panel_.setIgnoresMouseEvents(false);
        window_.open(true);
        return;
    }
    if (phase == "start") {
        const auto& items = state_.chats().items;
        // The start is tied to a prompt still waiting for its reply in some tab. It is refused
        // when there is none, or when the screen is already booked.
        bool waits = std::any_of(items.begin(), items.end(),
            [&](const ChatTab& tab) { return tab.pending && tab.request == *requestId; });
        if (!waits || !screen_.book(ScreenHolder::ComputerTask)) {
            const auto* id = member(message, "id");
            // The result echoes the message's "id", or an empty string when the message has none.
            emit_({{"type", "computer-native-result"}, {"id", id ? *id : nlohmann::json("")},
                {"error", sentences::kWidgetBusy}});
            return;
        }
        computerRequest_ = *requestId;
        state_.computerRunning.set(true);
        // After acceptance, control falls through, so the "start" message itself also runs as the
        // first step.
        voice_.stop();
    }
    // Steps and "idle" for any request other than the accepted one are dropped.
    if (computerRequest_ != *requestId)
        return;
    if (phase == "idle") {
        screen_.giveBackToUser();
        panel_.setAlpha(1);
        panel_.setIgnoresMouseEvents(false);
        return;
    }
    if (phase != "start" && phase != "capture" && phase != "actions")
        return;
    // Read before `stepAside`, which collapses the widget and would make it false.
    bool wasExpanded = state_.expanded;
    screen_.take(ScreenHolder::ComputerTask);
    window_.stepAside();
    panel_.setIgnoresMouseEvents(true);
    later_.after(wasExpanded ? kComputerStepAfterExpanded : kComputerStepAfterCollapsed,
        [this, message, requestId = *requestId, capture = phase == "capture"] {
            // Checked again after the delay, because the task may have finished, or another may
            // have been accepted, in the meantime.
            if (computerRequest_ != requestId)
                return;
            // The panel is fully transparent during a capture step and opaque during the others.
            panel_.setAlpha(capture ? 0 : 1);
            driver_.handle(message);
        });
}

} // namespace mirel::notch
