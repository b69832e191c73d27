/*
 * Runs the agent's screenshot in order. It claims the single pending slot under a random id, tells
 * the widget to hide, and waits for the display the widget reports. It then captures that display
 * to a file and returns the file as an image data URL. HiddenWidget and RemovedOnExit are scope
 * guards; they are destroyed in reverse order, so on every return the file is deleted first and
 * then the widget is shown. The wait ends on a value, a closed channel (the slot was abandoned),
 * the time limit, or a stop request.
 */
#include "src/screen_tool/capture_screen_tool.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/async/one_shot.h"
#include "common/crypto/digest.h"
#include "common/crypto/random.h"
#include "common/failure.h"
#include "src/attachments/attachments.h"
#include "src/notch/access.h"
#include "src/notch/notch.h"
#include "src/screen_tool/capture_display.h"
#include "src/screen_tool/capture_guard.h"
#include "src/screen_tool/capture_ready.h"
#include "src/sentences.h"
#include "src/shell/screen_access.h"

namespace mirel_desktop_lib::screen_tool {

using mirel::fail;

namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Display = CaptureReady::Display;

// Releases the capture guard on every way out: the pending capture is
// cleared if it is still ours, and the widget is shown again.
class HiddenWidget {
public:
    // Copying is deleted, which also rules out moving, so each guard shows the widget exactly
    // once, from its own scope.
    explicit HiddenWidget(CaptureGuard guard) : guard_(std::move(guard)) {}
    ~HiddenWidget() { show_notch_widget(guard_); }
    HiddenWidget(const HiddenWidget&) = delete;
    HiddenWidget& operator=(const HiddenWidget&) = delete;

private:
    CaptureGuard guard_;
};

// The agent's screenshots live only for one capture.
class RemovedOnExit {
public:
    explicit RemovedOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    // A failed removal is ignored.
    ~RemovedOnExit()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

private:
    std::filesystem::path path_;
};

// The display the widget reports once hidden, or why it never came.
[[nodiscard]] tl::expected<Display, std::string> wait_for_display(
    mirel::OneShot<Display>::Receiver& receiver, std::stop_token stop, const mirel::Clock& clock)
{
    using Outcome = mirel::OneShot<Display>::Receiver::Outcome;
    std::optional<Display> display;
    // The deadline is kWidgetReadyLimit after the given clock's current time, so a manual clock in
    // tests decides when it passes.
    switch (receiver.waitUntil(clock, clock.now() + kWidgetReadyLimit, display, stop)) {
    case Outcome::Value:
        return *display;
    case Outcome::Closed:
        return fail(sentences::kScreenshotCanceled);
    case Outcome::TimedOut:
        break;
    }
    // A stop request ends the wait without a value, just as a timeout does; this check is what
    // tells the two apart.
    if (stop.stop_requested())
        return fail(sentences::kScreenshotCanceled);
    return fail(sentences::kWidgetNotReadyForScreenshot);
}

} // namespace

tl::expected<std::string, std::string> capture_screen_tool(
    const ScreenRoom& room, const shell::AppHandle& app, std::stop_token stop, const mirel::Clock& clock)
{
    // Checked before any id, slot or guard exists, so a refusal here never sends the widget
    // anything.
    if (!room.access.screen.load() || !shell::screen_capture_allowed())
        return fail(sentences::kScreenAccessMissing);

    auto idBytes = mirel::tryRandomBytes(16);
    if (!idBytes)
        return fail(sentences::kCouldNotPrepareScreenshot);
    // Each capture has its own id, so complete and abandon ignore answers and releases that belong
    // to another capture.
    std::string id = mirel::toLowerHex(*idBytes);
    auto [sender, receiver] = mirel::OneShot<Display>::make();
    // A second capture fails here, before it has a guard, so it never shows
    // the widget that the first one has hidden.
    if (!room.ready.begin({id, std::move(sender)}))
        return fail(sentences::kAnotherScreenshotInProgress);
    // Every return from here on shows the widget again, including a failed hide message.
    HiddenWidget hidden(CaptureGuard{room, app, id});

    auto sent = notch::send_to_notch(app, room.notch, {{"type", "screen-tool-hide"}, {"id", id}});
    if (!sent)
        return tl::make_unexpected(sent.error());

    auto display = wait_for_display(receiver, stop, clock);
    if (!display)
        return tl::make_unexpected(display.error());

    // The stop token is passed on, so a stop during the screenshot program ends that wait too.
    auto path = capture_display_file(room, app, *display, stop, clock);
    if (!path)
        return tl::make_unexpected(path.error());
    // Registered only after a file exists, so refusals earlier on have nothing to delete.
    RemovedOnExit removed(*path);

    auto checked = attachments::check_attachments({path->native()});
    if (!checked)
        return tl::make_unexpected(checked.error());
    // The first checked attachment must have a media type beginning with "image/"; anything else
    // is reported as an unreadable screenshot.
    if (checked->empty() || checked->front().media_type.size() < 6 || !checked->front().media_type.starts_with("image/"))
        return fail(sentences::kCouldNotReadScreenshot);
    return attachments::image_data_url(checked->front());
}

} // namespace mirel_desktop_lib::screen_tool
