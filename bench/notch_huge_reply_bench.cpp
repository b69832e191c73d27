// A huge reply as a user meets it: the real mirel-notch on a private X
// server, opened and focused, a prompt typed and answered with 1 MB of
// Markdown in one JSON line on its pipe, as the desktop sends it. Measured:
//   - from the line written to the whole reply painted (read, parsed,
//     dispatched, split, its first layout and paint; the widget's own
//     `replyToPaint` line, on the steady clock this process reads too):
//     goal at most 1 s;
//   - the longest a ping through the pipe (`voice` answered by
//     `voice-state`) waited meanwhile: goal under 50 ms;
//   - the reply scrolled to its end a page at a time (Shift with the
//     wheel), from each step to the paint it brought (`wheelToPaint`):
//     goal every step under 50 ms;
//   - the memory the reply holds: goal at most 100 MB above a short reply.
// Two replies: ordinary Markdown grown to 1 MB, and a megabyte of huge
// blocks (a word, links, a table, code).
//
// Usage: bench_notch_huge_reply [reply names...] (mixed, huge; both when none)

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr double kPaintedGoalMs = 1000;
constexpr double kTurnGoalMs = 50;
constexpr double kHeldGoalMb = 100;
constexpr int kMostPages = 20'000;

double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The widget's timings file, read as it grows.
class Timings {
public:
    explicit Timings(std::filesystem::path path) : path_(std::move(path)) { }
    // The measures of `kind` written since the last call: (at in ns, ms).
    std::vector<std::pair<long long, double>> fresh(const std::string& kind)
    {
        std::ifstream file(path_);
        file.seekg(offset_);
        std::vector<std::pair<long long, double>> found;
        std::string line;
        while (std::getline(file, line)) {
            if (file.eof())
                break; // a line still being written
            offset_ += std::streamoff(line.size() + 1);
            auto entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("measure", "") == kind)
                found.emplace_back(entry.value("at", 0LL), entry.value("ms", 0.0));
        }
        return found;
    }

private:
    std::filesystem::path path_;
    std::streamoff offset_ = 0;
};

struct Scrolling {
    int pages = 0;
    double medianMs = 0;
    double longestMs = 0;
};

class Widget {
public:
    Widget(const std::string& display, const std::filesystem::path& timings)
        : timings_(timings), desk_(display), notch_(display, {{"MIREL_TEST_WIDGET_TIMINGS", timings.string()}})
    {
        x_ = XOpenDisplay(display.c_str());
    }
    ~Widget()
    {
        if (x_)
            XCloseDisplay(x_);
    }

    // Running, opened by the double tap and focused.
    std::string open()
    {
        if (!x_ || !desk_.ok())
            return "no X connection";
        if (!notch_.readyWithOneAgent())
            return "the widget did not start: " + notch_.child().startError();
        desk_.doubleTapRightSuper();
        if (!mirel::testing::waitFor([&] { return desk_.panelHasFocus(); }))
            return "the panel did not take the keyboard";
        std::this_thread::sleep_for(300ms);
        return {};
    }

    // A prompt typed and answered with `text`; the reply painted whole.
    // Answers the ms from the line written to that paint, and the longest
    // ping meanwhile; a negative time when it was never painted.
    std::pair<double, double> answer(const std::string& text)
    {
        desk_.typeText("q");
        desk_.type(XK_Return);
        auto prompt = notch_.next("prompt");
        if (!prompt)
            return {-1, 0};
        (void)timings_.fresh("replyToPaint");
        auto written = Clock::now();
        if (!notch_.answer(*prompt, text))
            return {-1, 0};
        double longestPing = 0;
        auto deadline = written + 30s;
        while (Clock::now() < deadline) {
            auto painted = timings_.fresh("replyToPaint");
            if (!painted.empty()) {
                auto at = Clock::time_point(std::chrono::nanoseconds(painted.front().first));
                return {std::chrono::duration<double, std::milli>(at - written).count(), longestPing};
            }
            auto asked = Clock::now();
            if (!notch_.child().writeJson({{"type", "voice"}})
                || !notch_.child().readJsonOfType("voice-state", 10s))
                return {-1, longestPing};
            longestPing = std::max(longestPing, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_until(asked + 5ms);
        }
        return {-1, longestPing};
    }

    // Page after page to the end: the end is a step that scrolls nothing.
    Scrolling scrollToTheEnd()
    {
        pointAtTheConversation();
        (void)timings_.fresh("wheelToPaint");
        std::vector<double> steps;
        const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
        desk_.key(shift, true);
        for (int page = 0; page < kMostPages; ++page) {
            XTestWheelDown();
            std::vector<std::pair<long long, double>> painted;
            auto deadline = Clock::now() + 500ms;
            while (painted.empty() && Clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
                painted = timings_.fresh("wheelToPaint");
            }
            if (painted.empty())
                break;
            steps.push_back(painted.back().second);
        }
        desk_.key(shift, false);
        Scrolling result{.pages = int(steps.size())};
        if (!steps.empty()) {
            std::sort(steps.begin(), steps.end());
            result.medianMs = steps[steps.size() / 2];
            result.longestMs = steps.back();
        }
        return result;
    }

    pid_t pid() { return notch_.child().pid(); }

private:
    // The pointer over the middle of the focused panel, where the
    // conversation card is once a long reply shows.
    void pointAtTheConversation()
    {
        ::Window focus = 0, child = 0;
        int revert = 0, x = 0, y = 0;
        XGetInputFocus(x_, &focus, &revert);
        XWindowAttributes attributes{};
        XGetWindowAttributes(x_, focus, &attributes);
        XTranslateCoordinates(x_, focus, DefaultRootWindow(x_), attributes.width / 2, attributes.height * 2 / 3, &x,
            &y, &child);
        XWarpPointer(x_, None, DefaultRootWindow(x_), 0, 0, 0, 0, x, y);
        XSync(x_, False);
        std::this_thread::sleep_for(100ms);
    }
    void XTestWheelDown()
    {
        // X11 reports the wheel as a press and release of button 5.
        int x = 0, y = 0, ignored = 0;
        ::Window root = 0, child = 0;
        unsigned mask = 0;
        XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &x, &y, &ignored, &ignored, &mask);
        desk_.wheelDown(x, y, 1);
    }

    Timings timings_;
    mirel::testing::X11Desk desk_;
    mirel::notch::testing::NotchOnX11 notch_;
    Display* x_ = nullptr;
};

struct Reply {
    std::string name;
    std::string text;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace mirel::notch::testing;
    std::vector<Reply> replies;
    auto wanted = [&](const std::string& name) {
        return argc < 2 || std::find(argv + 1, argv + argc, name) != argv + argc;
    };
    if (wanted("mixed"))
        replies.push_back({"mixed", mixedReply(1024 * 1024)});
    if (wanted("huge"))
        replies.push_back({"huge", hugeMix()});

    mirel::bench::Goals goals;
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server) {
        goals.notMeasured("a huge reply through the widget's pipe", "Xvfb is not available");
        return goals.status();
    }
    mirel::testing::TempDir folder;
    Widget widget(server->display(), folder / "timings.jsonl");
    if (auto failure = widget.open(); !failure.empty()) {
        goals.notMeasured("a huge reply through the widget's pipe", failure);
        return goals.status();
    }
    for (const auto& reply : replies) {
        const std::string figure = "1 MB " + reply.name + " reply through the widget's pipe on X: ";
        widget.answer("A short reply.");
        std::this_thread::sleep_for(500ms);
        double before = residentMegabytes(widget.pid());
        auto [paintedMs, longestPing] = widget.answer(reply.text);
        if (paintedMs < 0) {
            goals.notMeasured(figure + "line written to painted whole", "never painted");
            continue;
        }
        goals.atMost(figure + "line written to painted whole", paintedMs, kPaintedGoalMs, "ms");
        goals.atMost(figure + "longest ping meanwhile", longestPing, kTurnGoalMs, "ms");
        Scrolling scrolled = widget.scrollToTheEnd();
        std::printf("%s reply: %d pages, median step %.1f ms\n", reply.name.c_str(), scrolled.pages, scrolled.medianMs);
        if (scrolled.pages < 2)
            goals.notMeasured(figure + "page steps to its end", "the reply did not scroll");
        else
            goals.atMost(figure + "longest of " + std::to_string(scrolled.pages) + " page steps to its end",
                scrolled.longestMs, kTurnGoalMs, "ms");
        goals.atMost(figure + "memory held", residentMegabytes(widget.pid()) - before, kHeldGoalMb, "MB");
    }
    return goals.status();
}
