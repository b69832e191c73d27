// Screenshots as the desktop takes them: the real channel to a fake widget
// program, the real reader thread, and a fake screenshot program that logs
// its arguments. A private Xvfb display grants screen access.

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "common/test_hooks.h"
#include "src/notch/access.h"
#include "src/program/testing/test_app.h"
#include "src/screen_tool/capture_display.h"
#include "src/screen_tool/capture_ready.h"
#include "src/screen_tool/capture_screen_tool.h"
#include "src/screen_tool/serve_screen_capture.h"
#include "tests/support/refused_random.h"
#include "tests/support/xvfb.h"

namespace mirel_desktop_lib::screen_tool {
namespace {

using nlohmann::json;
using Event = testing::RecordingPage::Event;

// The sentence every failed capture run is expected to give.
const std::string kCaptureFailed = "Could not capture the screen.";

// Reads a file line by line; a missing file gives no lines.
std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Moves a manual clock on in steps while `work` runs, so that every limit on
// that clock passes within a few milliseconds of real time. The clock starts
// moving only once `ready` holds, so a loaded machine cannot let the limit
// pass before the work has got as far as the test needs.
template <typename Work, typename Ready>
auto while_time_passes(mirel::ManualClock& clock, Work work, Ready ready)
{
    // Set once work() returns; it stops both loops in the ticker.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        // Real time bounds the wait, so a program that never gets ready fails the test instead of hanging it.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits in real time until `ready` holds, `done` is set, or the 30 seconds run out; only
        // then does the clock start moving.
        while (!done && !ready() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            // One second of clock time every 5 milliseconds. A 15-second limit therefore passes in
            // about 75 milliseconds of real time.
            clock.advance(std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The ticker captures locals by reference, so it must be joined before this function returns.
    auto result = work();
    done = true;
    ticker.join();
    return result;
}

class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 64×48 virtual screen gives the tests an X display; without one, the test is skipped.
        xvfb_ = mirel::testing::XvfbServer::start({{64, 48}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        ::unsetenv(mirel::test_hooks::kScreenAccess);
        ::setenv(mirel::test_hooks::kScreenCaptureProgram,
            (mirel::testing::buildDirectory() / "tests/fakes/fake-screencapture").c_str(), 1);
        ::setenv("FAKE_SCREENCAPTURE_LOG", (dir_ / "capture.log").c_str(), 1);
        ::unsetenv("FAKE_SCREENCAPTURE_MODE");
        // The fake widget is installed under the test's resources folder. Its script starts empty,
        // so it reads lines but answers nothing until a test writes directives.
        testing::install_fake_notch(dir_ / "resources");
        std::ofstream(dir_ / "script") << "";
        ::setenv("FAKE_NOTCH_SCRIPT", (dir_ / "script").c_str(), 1);
        ::setenv("FAKE_NOTCH_LOG", (dir_ / "notch.log").c_str(), 1);
        // The app is built after the environment is set, so it finds the fake programs.
        t_.emplace(dir_ / "resources");
        // Screen capture is switched on by default; the refusal cases turn it off one at a time.
        t_->states.access->screen = true;
    }

    void TearDown() override
    {
        // The app is destroyed before the variables are removed, so later tests do not inherit
        // them.
        t_.reset();
        for (const char* name : {"DISPLAY", mirel::test_hooks::kScreenAccess, mirel::test_hooks::kScreenCaptureProgram,
                 "FAKE_SCREENCAPTURE_LOG", "FAKE_SCREENCAPTURE_MODE", "FAKE_NOTCH_SCRIPT", "FAKE_NOTCH_LOG"})
            ::unsetenv(name);
    }

    void script(const std::string& text) { std::ofstream(dir_ / "script") << text; }
    const shell::AppHandle& app() { return t_->app; }
    ScreenRoom room() { return t_->states.screen_room(); }
    // The expected screenshot folder under the test home's cache.
    std::filesystem::path folder() { return t_->home() / "cache/com.mirel.desktop/screen-context"; }
    std::vector<std::string> capture_log() { return lines_of(dir_ / "capture.log"); }
    // Counts the entries in the screenshot folder; if the folder cannot be read, the count stays
    // 0.
    std::size_t files_in_folder()
    {
        std::error_code error;
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(folder(), error); !error && it != std::filesystem::end(it);
             ++it)
            ++count;
        return count;
    }

    // The next line the fake widget reports having read that holds `text`.
    std::optional<std::string> widget_read(const std::string& text)
    {
        // read_ is passed to each wait_for, so consecutive widget_read calls go on to the next
        // matching line.
        auto event = t_->page->wait_for(
            [&](const Event& e) {
                return e.payload.value("type", "") == "fake-read"
                    && e.payload.value("line", "").find(text) != std::string::npos;
            },
            read_);
        if (!event)
            return std::nullopt;
        return event->payload["line"].get<std::string>();
    }
    // Every line the widget has read so far, in order.
    std::vector<std::string> widget_lines()
    {
        // Collects every line reported so far, in order, whatever its type.
        std::vector<std::string> lines;
        for (const auto& event : t_->page->events()) {
            if (event.payload.value("type", "") == "fake-read")
                lines.push_back(event.payload["line"].get<std::string>());
        }
        return lines;
    }

    mirel::testing::TempDir dir_;
    std::unique_ptr<mirel::testing::XvfbServer> xvfb_;
    std::optional<testing::TestApp> t_;
    std::size_t read_ = 0;
};

// Display 16 is the upper limit, so it is accepted. The fake program logs its arguments, which
// show the display number and the target path.
TEST_F(ScreenCapture, CaptureDisplayRunsTheProgramAndKeepsItsFile)
{
    auto path = capture_display(room(), app(), 16);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(std::filesystem::path(*path).parent_path(), folder());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(*path).filename().string(), std::regex("Screen-[0-9a-f]{32}\\.png")))
        << *path;
    EXPECT_EQ(capture_log(), std::vector<std::string>{"-x -t png -D 16 " + *path});
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));

    // The second capture gets a new random name, and both files stay in the folder, so it holds
    // two.
    auto second = capture_display(room(), app(), 1);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *path) << "each capture has its own file";
    EXPECT_EQ(files_in_folder(), 2u);
}

TEST_F(ScreenCapture, CaptureDisplayRefusalsAndFailuresLeaveNoFile)
{
    // Each case breaks one thing, says whether the fake program should have run, and expects the
    // same empty folder afterwards.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::uint64_t display;
        std::string expected;
        bool programRuns;
    } cases[] = {
        {"switch off", [&] { t_->states.access->screen = false; }, 1,
            "Screen capture is disabled in Permissions.", false},
        {"display 0", [] {}, 0, "Invalid screen selection.", false},
        {"display 17", [] {}, 17, "Invalid screen selection.", false},
        {"access denied", [] { ::setenv(mirel::test_hooks::kScreenAccess, "denied", 1); }, 1,
            "Screen capture is not available. Mirel cannot connect to the X display.", false},
        {"program fails", [] { ::setenv("FAKE_SCREENCAPTURE_MODE", "fail", 1); }, 1, kCaptureFailed, true},
        {"program leaves no file", [] { ::setenv("FAKE_SCREENCAPTURE_MODE", "no-file", 1); }, 1, kCaptureFailed,
            true},
        {"program missing",
            [&] { ::setenv(mirel::test_hooks::kScreenCaptureProgram, (dir_ / "missing").c_str(), 1); }, 1,
            kCaptureFailed, false},
    };
    // The cases share one app, so every case restores the defaults after it runs.
    for (const auto& c : cases) {
        // Each case sees only the log lines of its own run.
        std::filesystem::remove(dir_ / "capture.log");
        c.arrange();
        auto path = capture_display(room(), app(), c.display);
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error(), c.expected) << c.name;
        // When the program is missing, nothing runs and nothing logs; the "fail" and "no-file"
        // modes still log their arguments.
        EXPECT_EQ(capture_log().size(), c.programRuns ? 1u : 0u) << c.name;
        EXPECT_EQ(files_in_folder(), 0u) << c.name;
        // Restores the switch, access, mode and program path, so the next case starts from a
        // working setup.
        t_->states.access->screen = true;
        ::unsetenv(mirel::test_hooks::kScreenAccess);
        ::unsetenv("FAKE_SCREENCAPTURE_MODE");
        ::setenv(mirel::test_hooks::kScreenCaptureProgram,
            (mirel::testing::buildDirectory() / "tests/fakes/fake-screencapture").c_str(), 1);
    }
}

TEST_F(ScreenCapture, AHangingProgramIsKilledAtFifteenSeconds)
{
    ::setenv("FAKE_SCREENCAPTURE_MODE", "hang", 1);
    mirel::ManualClock clock;
    // The capture reads this clock, so the time it waited can be measured on it.
    auto started = clock.now();
    // The hanging program has started once it has logged its arguments.
    auto path = while_time_passes(
        clock, [&] { return capture_display(room(), app(), 1, {}, clock); }, [&] { return capture_log().size() == 1; });
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), kCaptureFailed);
    // At least 15 seconds of clock time passed before the program was given up.
    EXPECT_GE(clock.now() - started, std::chrono::seconds(15));
    EXPECT_EQ(capture_log().size(), 1u);
    EXPECT_EQ(files_in_folder(), 0u) << "the file the program had written is removed";
}

TEST_F(ScreenCapture, StorageThatCannotBeCreatedIsReported)
{
    // The cache root is set to a regular file, so the screenshot folder cannot be created under
    // it.
    std::ofstream(dir_ / "not-a-folder") << "x";
    ::setenv("XDG_CACHE_HOME", (dir_ / "not-a-folder").c_str(), 1);
    auto path = capture_display(room(), app(), 1);
    ASSERT_FALSE(path);
    // The storage error comes before the random name and before the program, so nothing is logged.
    EXPECT_EQ(path.error(), "Could not prepare screenshot storage.");
    EXPECT_TRUE(capture_log().empty());
}

// A system whose random source fails gives no file name and no capture id:
// each operation says so, runs no program and tells the widget nothing.
TEST_F(ScreenCapture, WithoutRandomBytesBothCapturesFailAndLeaveNothing)
{
    // The outer result is empty when the random source could not be refused; the inner result is
    // the capture's own.
    auto capture = mirel::testing::withoutRandomSource([&] { return capture_display(room(), app(), 1); });
    ASSERT_TRUE(capture) << "the random source could not be refused";
    ASSERT_FALSE(*capture);
    EXPECT_EQ(capture->error(), "Could not prepare screenshot.");
    // The tool needs random bytes for its id, so it fails before it claims the slot or tells the
    // widget anything.
    auto tool = mirel::testing::withoutRandomSource([&] { return capture_screen_tool(room(), app()); });
    ASSERT_TRUE(tool);
    ASSERT_FALSE(*tool);
    EXPECT_EQ(tool->error(), "Could not prepare screenshot.");
    EXPECT_TRUE(capture_log().empty());
    EXPECT_EQ(files_in_folder(), 0u);
    // With no notch log, the fake widget program never started.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "notch.log")) << "the widget was never asked to hide";
    // The next capture, with randomness, is not blocked by a pending one.
    EXPECT_TRUE(capture_display(room(), app(), 1));
}

TEST_F(ScreenCapture, WidgetRequestsAreAnsweredWithAPathOrAnError)
{
    // Per the cases, a display that is missing, a string, negative or fractional is captured as
    // display 1. Displays 0 and 17 are refused. "id" and "tabId" come back exactly as sent, or as
    // null when absent.
    struct Case {
        json request;
        std::optional<std::string> display; // the display captured; none: refused
        json echoed; // "id" and "tabId" of the answer
        std::string error;
    } cases[] = {
        {{{"type", "screen-capture"}, {"id", "c1"}, {"tabId", "t1"}, {"display", 2}}, "2",
            {{"id", "c1"}, {"tabId", "t1"}}, ""},
        {{{"type", "screen-capture"}, {"id", 7}, {"tabId", {{"a", 1}}}}, "1", {{"id", 7}, {"tabId", {{"a", 1}}}},
            ""},
        {{{"type", "screen-capture"}, {"display", "2"}}, "1", {{"id", nullptr}, {"tabId", nullptr}}, ""},
        {{{"type", "screen-capture"}, {"display", -3}}, "1", {{"id", nullptr}, {"tabId", nullptr}}, ""},
        {{{"type", "screen-capture"}, {"display", 2.5}}, "1", {{"id", nullptr}, {"tabId", nullptr}}, ""},
        {{{"type", "screen-capture"}, {"display", 0}}, std::nullopt, {{"id", nullptr}, {"tabId", nullptr}},
            "Invalid screen selection."},
        {{{"type", "screen-capture"}, {"id", "c2"}, {"display", 17}}, std::nullopt,
            {{"id", "c2"}, {"tabId", nullptr}}, "Invalid screen selection."},
    };
    // Each request is answered on the widget channel; widget_read moves on to the next result each
    // time.
    for (const auto& c : cases) {
        std::filesystem::remove(dir_ / "capture.log");
        serve_screen_capture(room(), app(), c.request);
        auto line = widget_read("screen-capture-result");
        ASSERT_TRUE(line) << c.request;
        json answer = json::parse(*line);
        EXPECT_EQ(answer["type"], "screen-capture-result");
        EXPECT_EQ(answer["id"], c.echoed["id"]) << c.request;
        EXPECT_EQ(answer["tabId"], c.echoed["tabId"]) << c.request;
        if (c.display) {
            ASSERT_TRUE(answer.contains("path")) << *line;
            EXPECT_FALSE(answer.contains("error"));
            std::string path = answer["path"];
            // The fake program logged exactly one run, and its target path is the path handed to
            // the widget.
            EXPECT_EQ(capture_log(), std::vector<std::string>{"-x -t png -D " + *c.display + " " + path});
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "the file stays for the widget";
        } else {
            EXPECT_EQ(answer, json({{"type", "screen-capture-result"}, {"id", c.echoed["id"]},
                                  {"tabId", c.echoed["tabId"]}, {"error", c.error}}));
            EXPECT_TRUE(capture_log().empty());
        }
    }
    // Keys go out in byte order.
    serve_screen_capture(room(), app(), {{"type", "screen-capture"}, {"display", 0}});
    // The answer is read as the raw line here, so the order of its keys is checked too.
    EXPECT_EQ(widget_read("screen-capture-result"),
        R"({"error":"Invalid screen selection.","id":null,"tabId":null,"type":"screen-capture-result"})");
}

TEST_F(ScreenCapture, ToolHidesTheWidgetCapturesTheReportedDisplayAndShowsItAgain)
{
    // The fake widget answers the first hide with display 2, so the capture must use the display
    // the widget reported.
    script("answer 1 screen-tool-hide {\"type\":\"screen-tool-ready\",\"display\":2}\n");
    auto url = capture_screen_tool(room(), app());
    ASSERT_TRUE(url) << url.error();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url->starts_with(prefix));
    auto png = mirel::base64DecodeStrict(std::string_view(*url).substr(prefix.size()));
    ASSERT_TRUE(png);
    EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1A\n");

    auto log = capture_log();
    ASSERT_EQ(log.size(), 1u);
    // The file was written in the screenshot folder with the Screen- prefix before it was removed.
    EXPECT_TRUE(log[0].starts_with("-x -t png -D 2 " + folder().string() + "/Screen-")) << log[0];
    EXPECT_EQ(files_in_folder(), 0u) << "the agent's screenshot lives only for the capture";
    // The pending slot is free again after a successful capture.
    EXPECT_FALSE(t_->states.capture_ready->is_pending());

    ASSERT_TRUE(widget_read("screen-tool-show"));
    // Exactly two lines reached the widget: the hide with its 32-digit id, and the show.
    auto lines = widget_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\{"id":"[0-9a-f]{32}","type":"screen-tool-hide"\})")))
        << lines[0];
    EXPECT_EQ(lines[1], R"({"type":"screen-tool-show"})");
}

TEST_F(ScreenCapture, ToolWithoutScreenAccessTellsTheWidgetNothing)
{
    // Both reasons fail the same way: with the switch off, and with the switch on but access
    // denied.
    for (bool switchOn : {false, true}) {
        t_->states.access->screen = switchOn;
        if (switchOn)
            ::setenv(mirel::test_hooks::kScreenAccess, "denied", 1);
        auto url = capture_screen_tool(room(), app());
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), "Screen access is disabled or Mirel cannot connect to the X display.");
    }
    // The refusal comes before the widget is contacted, so no widget program was ever launched.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "notch.log")) << "the widget program was never even started";
    EXPECT_TRUE(capture_log().empty());
}

TEST_F(ScreenCapture, OnlyOneCaptureAtATimeAndAnUnreadyWidgetTimesOut)
{
    // The widget answers the first hide with another capture's id (ignored),
    // and the second hide properly.
    script("await screen-tool-hide\n"
           "send {\"type\":\"screen-tool-ready\",\"id\":\"someone-else\",\"display\":2}\n"
           "answer 2 screen-tool-hide {\"type\":\"screen-tool-ready\",\"display\":1}\n");
    mirel::ManualClock clock;
    // The first capture runs on another thread, so the test can start a second one while the first
    // waits for the widget.
    auto first = std::async(std::launch::async, [&] { return capture_screen_tool(room(), app(), {}, clock); });
    // Once the widget has read the hide, the first capture holds the slot.
    ASSERT_TRUE(widget_read("screen-tool-hide"));

    auto second = capture_screen_tool(room(), app(), {}, clock);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Another screenshot is in progress.");
    EXPECT_TRUE(t_->states.capture_ready->is_pending()) << "the refused capture leaves the first one alone";

    // The limit is 3 seconds. At 2999 milliseconds the first capture must still be waiting; the
    // last millisecond reaches the deadline exactly.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    auto timedOut = first.get();
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), "The widget did not become ready for a screenshot.");
    // After the timeout the guard has cleared the slot and shown the widget, and no program ever
    // ran.
    EXPECT_FALSE(t_->states.capture_ready->is_pending());
    ASSERT_TRUE(widget_read("screen-tool-show"));
    EXPECT_TRUE(capture_log().empty());

    // The next capture starts at once.
    auto next = capture_screen_tool(room(), app(), {}, clock);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(capture_log().size(), 1u);
    EXPECT_TRUE(capture_log()[0].starts_with("-x -t png -D 1 "));
    ASSERT_TRUE(widget_read("screen-tool-show"));
    std::vector<std::string> kinds;
    for (const auto& line : widget_lines())
        kinds.push_back(json::parse(line)["type"]);
    // Each capture hides the widget once and shows it once, and the second pair follows the first.
    EXPECT_EQ(kinds, (std::vector<std::string>{"screen-tool-hide", "screen-tool-show", "screen-tool-hide",
                         "screen-tool-show"}));
}

TEST_F(ScreenCapture, ToolFailuresAfterTheHideStillShowTheWidgetAndLeaveNoFile)
{
    struct Case {
        const char* name;
        const char* mode;
        std::uint64_t display;
        std::string expected;
    } cases[] = {
        {"program fails", "fail", 1, kCaptureFailed},
        {"not a picture", "text", 1,
            "This attachment format is not supported yet. Use PNG, JPEG, WebP, or a plain-text file."},
        {"display out of range", "", 99, "Invalid screen selection."},
    };
    // One answer per case, in the order the cases run, because each capture hides the widget once.
    std::string directives;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        directives += "answer " + std::to_string(i + 1) + " screen-tool-hide {\"type\":\"screen-tool-ready\",\"display\":"
            + std::to_string(cases[i].display) + "}\n";
    }
    script(directives);
    // In the "text" mode the fake writes a file that is not a picture, so the attachment check
    // refuses it. Display 99 is refused before the program runs, with the empty mode.
    for (const auto& c : cases) {
        ::setenv("FAKE_SCREENCAPTURE_MODE", c.mode, 1);
        auto url = capture_screen_tool(room(), app());
        ASSERT_FALSE(url) << c.name;
        EXPECT_EQ(url.error(), c.expected) << c.name;
        // Every failure after the hide still shows the widget, empties the folder and frees the
        // slot.
        EXPECT_TRUE(widget_read("screen-tool-show")) << c.name;
        EXPECT_EQ(files_in_folder(), 0u) << c.name;
        EXPECT_FALSE(t_->states.capture_ready->is_pending()) << c.name;
    }
}

TEST_F(ScreenCapture, AStoppedCaptureIsCanceledAndShowsTheWidget)
{
    std::stop_source stop;
    // The capture runs on its own thread so that the test can stop it while it waits for a widget
    // that never answers.
    auto capture = std::async(std::launch::async, [&] { return capture_screen_tool(room(), app(), stop.get_token()); });
    ASSERT_TRUE(widget_read("screen-tool-hide"));
    // The stop comes while the capture is waiting for the display, so it ends as canceled rather
    // than timed out.
    stop.request_stop();
    auto url = capture.get();
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "Screenshot request was canceled.");
    EXPECT_TRUE(widget_read("screen-tool-show"));
    EXPECT_FALSE(t_->states.capture_ready->is_pending());
}

TEST_F(ScreenCapture, AWidgetThatCannotBeStartedFailsTheToolWithItsError)
{
    // A widget program that is there but cannot be run.
    t_.reset();
    mirel::testing::TempDir installation;
    auto resources = installation / "resources";
    auto program = notch::installed_notch_program(resources);
    std::filesystem::create_directories(resources);
    std::ofstream(program) << "not a program";
    // The file can be read only by its owner, so it exists but cannot be executed as the widget
    // program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_read);
    t_.emplace(resources);
    t_->states.access->screen = true;

    auto url = capture_screen_tool(room(), app());
    ASSERT_FALSE(url);
    // The failure is the error from starting the widget, not the readiness timeout, and the slot
    // is free again.
    EXPECT_FALSE(url.error().empty());
    EXPECT_NE(url.error(), "The widget did not become ready for a screenshot.");
    EXPECT_FALSE(t_->states.capture_ready->is_pending());
    EXPECT_TRUE(capture_log().empty());
}

} // namespace
} // namespace mirel_desktop_lib::screen_tool
