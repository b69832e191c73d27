/*
 * Table-driven tests of the view's decision functions, which turn plain inputs into what a view
 * shows. They cover composer controls, review card texts, media buttons and saving, pixel snapping
 * and settled heights, frame listeners, drop and drag gates, and filtering file URLs. Most tests
 * build a baseline input and derive each case from it by editing one or two fields through a small
 * `with` lambda. SCOPED_TRACE names each case, so a failure points at its row.
 */
#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "native/notch/view/ComposerControls.h"
#include "native/notch/view/FrameListeners.h"
#include "native/notch/view/MediaControls.h"
#include "native/notch/view/ReviewCardText.h"
#include "native/notch/view/SurfaceLayout.h"
#include "native/notch/view/WindowDrag.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

TEST(ComposerControls, PlaceholderAndTrailingButton)
{
    // The baseline has no draft and voice chat possible. `with` copies it and applies one edit, so
    // each case differs from it only in the fields it names.
    ComposerInputs idle{.canVoiceChat = true};
    struct Case {
        const char* name;
        ComposerInputs in;
        std::string placeholder;
        TrailingButton trailing;
        bool enabled;
    };
    auto with = [&](auto edit) {
        ComposerInputs in = idle;
        edit(in);
        return in;
    };
    // Read across the rows: any draft clears the placeholder. A draft of only spaces and newlines
    // still counts as empty for the trailing button, which stays voice chat.
    const std::vector<Case> cases = {
        {"empty draft offers voice chat", idle, "Type to Mirel", TrailingButton::VoiceChat, true},
        {"one character offers send", with([](auto& in) { in.draft = "h"; }), "", TrailingButton::Send, true},
        {"spaces only keep voice chat", with([](auto& in) { in.draft = "  \n"; }), "", TrailingButton::VoiceChat,
            true},
        {"computer mode: disabled send, never voice",
            with([](auto& in) { in.computerMode = true; }), "Ask your mirel to use your computer…",
            TrailingButton::Send, false},
        {"recording", with([](auto& in) { in.voiceRecording = true; in.voiceActive = true; }), "Talk to Mirel",
            TrailingButton::VoiceChat, false},
        {"voice chat running", with([](auto& in) { in.voiceConversation = true; }), "Type to Mirel",
            TrailingButton::EndVoice, true},
        {"no voice chat possible", with([](auto& in) { in.canVoiceChat = false; }), "Type to Mirel",
            TrailingButton::Send, false},
        {"another chat pending", with([](auto& in) { in.draft = "hi"; in.anyPending = true; }), "",
            TrailingButton::Send, false},
        {"voice loading", with([](auto& in) { in.voiceLoading = true; }), "Type to Mirel",
            TrailingButton::VoiceChat, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controls = composerControls(c.in);
        EXPECT_EQ(controls.placeholder, c.placeholder);
        EXPECT_EQ(controls.trailing, c.trailing);
        EXPECT_EQ(controls.trailingEnabled, c.enabled);
    }
}

TEST(ComposerControls, ComputerButton)
{
    // All three grants are present here. Removing any one hides the button (None) while it stays
    // enabled. Pending work or voice disables the toggle. A running computer session shows Stop
    // even with accessibility withdrawn.
    ComposerInputs ready{.screenCaptureAllowed = true, .accessibilityAllowed = true, .agentHasComputerModel = true};
    struct Case {
        const char* name;
        ComposerInputs in;
        ComputerButton button;
        bool enabled;
    };
    auto with = [&](auto edit) {
        ComposerInputs in = ready;
        edit(in);
        return in;
    };
    const std::vector<Case> cases = {
        {"all granted", ready, ComputerButton::Toggle, true},
        {"no screen capture", with([](auto& in) { in.screenCaptureAllowed = false; }), ComputerButton::None, true},
        {"no accessibility", with([](auto& in) { in.accessibilityAllowed = false; }), ComputerButton::None, true},
        {"no computer model", with([](auto& in) { in.agentHasComputerModel = false; }), ComputerButton::None, true},
        {"pending", with([](auto& in) { in.anyPending = true; }), ComputerButton::Toggle, false},
        {"voice active", with([](auto& in) { in.voiceActive = true; }), ComputerButton::Toggle, false},
        {"running shows stop", with([](auto& in) { in.computerRunning = true; in.accessibilityAllowed = false; }),
            ComputerButton::Stop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controls = composerControls(c.in);
        EXPECT_EQ(controls.computer, c.button);
        EXPECT_EQ(controls.computerEnabled, c.enabled);
    }
}

// Every review here shares one account, an empty target and an expiry of 1000, against which each
// test's `now` is compared.
ActionReview review(std::string service, std::string operation)
{
    return {.id = "r1", .email = "me@example.org", .service = std::move(service), .target = "",
        .expires = 1000, .change = {.operation = std::move(operation)}};
}

TEST(ReviewCardText, TitlesRowsAndButtons)
{
    auto mail = review("gmail", "send");
    mail.target = "inbox";
    mail.change.recipient = "you@example.org";
    mail.change.title = "Hello";
    mail.change.body = "Body";
    // Now 10 is well before expiry 1000 and nothing is waiting, so the card asks for approval.
    auto card = reviewCardText(mail, 10, false);
    EXPECT_EQ(card.heading, "Review email");
    EXPECT_EQ(card.approveTitle, "Send email");
    EXPECT_EQ(card.approveIcon, ReviewIcon::Paperplane);
    EXPECT_EQ(card.status, "Approval required");
    EXPECT_EQ(card.body, "Body");
    // The rows come in the order Account, Target, To, Subject; the body is kept out of them.
    EXPECT_EQ(card.rows, (std::vector<ReviewRow>{{"Account", "me@example.org"}, {"Target", "inbox"},
                             {"To", "you@example.org"}, {"Subject", "Hello"}}));

    auto read = review("gmail", "mark_read");
    read.change.title = "Hello";
    card = reviewCardText(read, 10, false);
    EXPECT_EQ(card.approveTitle, "Mark as read");
    EXPECT_EQ(card.approveIcon, ReviewIcon::Checkmark);
    EXPECT_EQ(card.rows.back(), (ReviewRow{"Action", "Hello"}));
    // An empty body is shown as a placeholder text rather than left blank.
    EXPECT_EQ(card.body, "(Empty text)");

    auto calendar = review("calendar", "create");
    calendar.change.start = "9:00";
    calendar.change.end = "10:00";
    card = reviewCardText(calendar, 10, false);
    EXPECT_EQ(card.heading, "Review change");
    EXPECT_EQ(card.approveTitle, "Confirm change");
    EXPECT_EQ(card.approveIcon, ReviewIcon::Checkmark);
    // Start and end are joined into one When row with an arrow.
    EXPECT_EQ(card.rows.back(), (ReviewRow{"When", "9:00 → 10:00"}));

    calendar.change.start = "";
    card = reviewCardText(calendar, 10, false);
    // With no start the When row goes, and an empty target adds no Target row, leaving the account
    // alone.
    EXPECT_EQ(card.rows, (std::vector<ReviewRow>{{"Account", "me@example.org"}}));
}

TEST(ReviewCardText, ExpiryAndWaiting)
{
    struct Case {
        const char* name;
        double now;
        bool waiting;
        const char* status;
        bool approve, cancel;
    };
    // Expiry is reached at now == expires: 999.5 is still open, 1000 is expired. Expiry disables
    // approve only; waiting disables both buttons whatever the time.
    const std::vector<Case> cases = {
        {"before expiry", 999.5, false, "Approval required", true, true},
        {"at expiry", 1000, false, "Request expired", false, true},
        {"waiting", 10, true, "Approval required", false, false},
        {"expired and waiting", 2000, true, "Request expired", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = reviewCardText(review("gmail", "send"), c.now, c.waiting);
        EXPECT_EQ(card.status, c.status);
        EXPECT_EQ(card.approveEnabled, c.approve);
        EXPECT_EQ(card.cancelEnabled, c.cancel);
    }
}

TEST(MediaControls, ReadAloudAndSaveNames)
{
    struct Case {
        const char* name;
        std::optional<std::string> reading;
        std::string model;
        bool computer;
        bool isReading, enabled;
        const char* label;
    };
    // The label turns to Stop reading only when the text being read is this reply's. An empty
    // speech model or a running computer session disables the button.
    const std::vector<Case> cases = {
        {"no speech model", std::nullopt, "", false, false, false, "Read aloud"},
        {"ready", std::nullopt, "kokoro", false, false, true, "Read aloud"},
        {"computer use runs", std::nullopt, "kokoro", true, false, false, "Read aloud"},
        {"reading this reply", "reply", "kokoro", false, true, true, "Stop reading"},
        {"reading another", "other", "kokoro", false, false, true, "Read aloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = readAloudButton("reply", c.reading, c.model, c.computer);
        EXPECT_EQ(button.reading, c.isReading);
        EXPECT_EQ(button.enabled, c.enabled);
        EXPECT_EQ(button.label, c.label);
    }
    GeneratedMedia image{.id = "m1", .kind = "image", .path = "/tmp/x/abc.png"};
    // The save name joins Mirel-, the kind and the source file's extension, and the title names
    // the kind. A source without an extension leaves a bare trailing dot, as the last check shows.
    EXPECT_EQ(mediaSaveName(image), "Mirel-image.png");
    EXPECT_EQ(mediaSaveTitle(image), "Save generated image");
    EXPECT_EQ(mediaSaveName({.id = "m2", .kind = "video", .path = "/tmp/clip"}), "Mirel-video.");
}

TEST(SurfaceLayout, PixelSnappingAndScrollHeight)
{
    // Snapping goes up to the next device pixel. At scale 2, 100.3 becomes 100.5; at scale 1,
    // 100.1 becomes 101, not 100.
    EXPECT_DOUBLE_EQ(snapToPixels(100.3, 2), 100.5);
    EXPECT_DOUBLE_EQ(snapToPixels(100, 2), 100);
    EXPECT_DOUBLE_EQ(snapToPixels(100.1, 1), 101);
    // A strict ceiling of this floating-point rounding error would give 4.
    EXPECT_DOUBLE_EQ(snapToPixels(0.1 * 3 * 10, 1), 3 * 1.0 * 1); // 3.0000000000000004 stays 3
    // The scroll height clamps content to between 28 and 460: 10 gives 28, 2000 gives 460.
    EXPECT_EQ(responseScrollHeight(10), 28);
    EXPECT_EQ(responseScrollHeight(200), 200);
    EXPECT_EQ(responseScrollHeight(2000), 460);
}

TEST(SurfaceLayout, AHeightThatFlipsSettlesOnTheLarger)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, int>> measures; // content, height
        std::vector<int> settled;
    };
    // Each case feeds heights for a content key in turn. A height that returns to one seen before
    // under the same key settles on the largest of the cycle (10, 30, 20, 10 yields 30 for the
    // last). A height above everything seen is still followed, and a new key forgets the past.
    const Case cases[] = {
        {"the same height stays", {{1, 100}, {1, 100}}, {100, 100}},
        {"growing content is followed", {{1, 100}, {1, 120}, {1, 140}}, {100, 120, 140}},
        {"shrinking content is followed", {{1, 140}, {1, 120}, {1, 100}}, {140, 120, 100}},
        {"a flip settles on the larger", {{1, 192}, {1, 174}, {1, 192}, {1, 174}, {1, 192}}, {192, 174, 192, 192, 192}},
        {"a flip from the smaller settles too", {{1, 174}, {1, 192}, {1, 174}, {1, 174}}, {174, 192, 192, 192}},
        {"a longer cycle settles on its largest", {{1, 10}, {1, 30}, {1, 20}, {1, 10}}, {10, 30, 20, 30}},
        {"settled content still grows", {{1, 174}, {1, 192}, {1, 174}, {1, 250}, {1, 174}}, {174, 192, 192, 250, 250}},
        {"new content starts afresh", {{1, 174}, {1, 192}, {1, 174}, {2, 174}, {2, 150}}, {174, 192, 192, 174, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh SettledHeight per case, so no history crosses cases.
        SettledHeight height;
        std::vector<int> settled;
        for (auto [content, measured] : c.measures)
            settled.push_back(height.settle(content, measured));
        EXPECT_EQ(settled, c.settled);
    }
}

TEST(FrameListeners, ListenersRunInOrderUntilTheyStop)
{
    // Listeners run in the order they were added. Third stops second during the first frame, after
    // second has already run, so second is heard once. Stopping third between frames leaves only
    // first.
    FrameListeners frames;
    std::vector<std::string> heard;
    std::uint64_t second = 0;
    frames.listen([&] { heard.push_back("first"); });
    second = frames.listen([&] { heard.push_back("second"); });
    auto third = frames.listen([&] {
        heard.push_back("third");
        frames.stop(second); // from the next frame on
    });
    frames.runFrame();
    frames.stop(third);
    frames.runFrame();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third", "first"}));
}

// A listener of every fourth frame (the beam, 15 a second) is called on its
// turns, also when the clock slept through the frames between; the clock
// learns how long it may sleep.
TEST(FrameListeners, AListenerOfEveryFourthFrameComesOnItsTurnsWhateverTheClockSkips)
{
    FrameListeners frames;
    EXPECT_FALSE(frames.framesUntilDue()) << "nobody listens: the clock rests";
    std::vector<int> beam;
    std::vector<int> every;
    int frame = 0;
    // A period of 4 makes the listener due on every fourth frame from when it joined, so four
    // frames remain.
    auto slow = frames.listen([&] { beam.push_back(frame); }, 4);
    EXPECT_EQ(frames.framesUntilDue(), 4);
    // Trace: the clock passes single frames up to frame 4, which is a turn. It then jumps to 7 (no
    // turn), to 9 (crosses 8: one turn) and to 15 (crosses 12: one turn), so turns land on 4, 9
    // and 15.
    for (int passed : {1, 1, 1, 1, 3, 2, 6}) {
        frame += passed;
        frames.runFrame(passed);
    }
    EXPECT_EQ(beam, (std::vector<int>{4, 9, 15})) << "a turn per fourth frame crossed, never two at once";
    // From frame 15, the next turn at 16 is one frame away.
    EXPECT_EQ(frames.framesUntilDue(), 1);
    auto fast = frames.listen([&] { every.push_back(frame); });
    // An every-frame listener is also due in one frame, so the soonest stays 1.
    EXPECT_EQ(frames.framesUntilDue(), 1);
    frame += 1;
    frames.runFrame();
    EXPECT_EQ(every, (std::vector<int>{16}));
    // Frame 16 is also the slow listener's turn.
    EXPECT_EQ(beam.back(), 16);
    frames.stop(fast);
    // With only the slow listener left, its next turn after 16 is four frames off.
    EXPECT_EQ(frames.framesUntilDue(), 4);
    frames.stop(slow);
    EXPECT_FALSE(frames.listening());
}

// A listener that comes wakes the program's clock.
TEST(FrameListeners, AListenerThatComesAsksForFrames)
{
    int wanted = 0;
    // The callback asks the clock for frames. It is called once when a listener arrives, and
    // stopping that listener does not call it again.
    FrameListeners frames([&wanted] { ++wanted; });
    auto first = frames.listen([] {}, 4);
    EXPECT_EQ(wanted, 1);
    frames.stop(first);
    EXPECT_EQ(wanted, 1);
}

TEST(SurfaceLayout, DropGate)
{
    // All conditions are open, over a 340 by 40 row. A window drag needs a point in the row away
    // from its corner. File drops ignore the point and where the drop view sits, but a pending
    // review, a collapsed widget or a hidden panel blocks both.
    DropConditions open{.expanded = true, .panelVisible = true, .reviewPending = false, .dropViewInPanel = true};
    Size row{340, 40};
    struct Case {
        const char* name;
        DropConditions conditions;
        Point at;
        bool drag, drop;
    };
    auto with = [&](auto edit) {
        DropConditions c = open;
        edit(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"middle of the row", open, {170, 20}, true, true},
        {"2 points inside the corner", open, {2, 2}, false, true},
        {"outside the row", open, {170, 60}, false, true},
        {"during a review", with([](auto& c) { c.reviewPending = true; }), {170, 20}, false, false},
        {"collapsed", with([](auto& c) { c.expanded = false; }), {170, 20}, false, false},
        {"hidden", with([](auto& c) { c.panelVisible = false; }), {170, 20}, false, false},
        {"drop view elsewhere", with([](auto& c) { c.dropViewInPanel = false; }), {170, 20}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragDropAllowed(c.conditions, row, c.at), c.drag);
        EXPECT_EQ(filesDropAllowed(c.conditions), c.drop);
    }
}

} // namespace
} // namespace mirel::notch

namespace mirel::notch {
namespace {

TEST(WindowDrag, PressInTheFieldBecomesADragAfterFourPoints)
{
    struct Case {
        const char* name;
        bool shift;
        QPointF now;
        FieldPress outcome;
    };
    // The press is at (100, 20), and its distance to `now` decides. 3.6 and 3.9 stay undecided
    // while exactly 4 already drags, so the threshold is inclusive. Shift keeps the standard
    // behaviour however far the pointer moves.
    const QPointF pressed(100, 20);
    const std::vector<Case> cases = {
        {"not moved", false, {100, 20}, FieldPress::Undecided},
        {"3.9 points", false, {103.9, 20}, FieldPress::Undecided},
        {"3 and 2 points: 3.6 away", false, {103, 22}, FieldPress::Undecided},
        {"4 points straight up", false, {100, 16}, FieldPress::DragWindow},
        {"3 and 3 points: 4.2 away", false, {97, 23}, FieldPress::DragWindow},
        {"shift extends the selection", true, {150, 20}, FieldPress::Standard},
        {"shift without moving", true, {100, 20}, FieldPress::Standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fieldPress(c.shift, pressed, c.now), c.outcome);
    }
}

TEST(MediaControls, KindFolderAndSavedCopy)
{
    // The kind must be exactly "video"; letter case counts.
    EXPECT_TRUE(mediaIsVideo({.kind = "video"}));
    EXPECT_FALSE(mediaIsVideo({.kind = "image"}));
    EXPECT_FALSE(mediaIsVideo({.kind = "Video"})); // any other kind is an image
    // The folder is the path's parent; a file at the root gives "/".
    EXPECT_EQ(mediaFolder({.path = "/home/u/Pictures/Mirel-image.png"}), "/home/u/Pictures");
    EXPECT_EQ(mediaFolder({.path = "/image.png"}), "/");

    mirel::testing::TempDir dir;
    auto source = dir.path() / "generated.png";
    // ASSERT, not EXPECT: without the source file the copies below would test nothing.
    ASSERT_TRUE(mirel::writeFileAtomically(source, "\x89PNG bytes"));
    GeneratedMedia media{.id = "m", .kind = "image", .path = source.string()};
    auto target = dir.path() / "copy.png";
    // No value means the copy succeeded; a failure returns the message shown to the user.
    EXPECT_EQ(saveMediaCopy(media, target.string()), std::nullopt);
    EXPECT_EQ(*mirel::readWholeFile(target), "\x89PNG bytes");
    // A folder that does not exist, and a source that has gone.
    EXPECT_EQ(saveMediaCopy(media, (dir.path() / "missing" / "copy.png").string()),
        std::optional<std::string>("Could not save this file. Check the folder and available space."));
    // With the source gone, copying over the existing target fails with the same message and
    // leaves the target's earlier content.
    std::filesystem::remove(source);
    EXPECT_EQ(saveMediaCopy(media, target.string()),
        std::optional<std::string>("Could not save this file. Check the folder and available space."));
    EXPECT_EQ(*mirel::readWholeFile(target), "\x89PNG bytes"); // left as it was
}

TEST(ViewDecisions, OnlyFilesAreDropped)
{
    using Urls = std::vector<std::string>;
    // The scheme is matched without regard to case, and the kept URLs stay in their order.
    EXPECT_EQ(fileUrlsOnly({"file:///home/u/a.pdf", "FILE:///tmp/b.png"}), (Urls{"file:///home/u/a.pdf", "FILE:///tmp/b.png"}));
    EXPECT_EQ(fileUrlsOnly({"https://example.org/page", "file:///tmp/c.txt", "mailto:me@example.org"}),
        (Urls{"file:///tmp/c.txt"}));
    EXPECT_TRUE(fileUrlsOnly({"https://example.org/page.pdf"}).empty());
    // A similar scheme, a bare "file:" and an empty string all fail the filter.
    EXPECT_TRUE(fileUrlsOnly({"files:///x", "file:", ""}).empty());
}

} // namespace
} // namespace mirel::notch
