// Every program together for a long while, on a private X server:
// mirel-desktop with its controller page, the real widget program and
// mirel-llama, and the fake inference server answering each chat after a
// short random wait with a random reply (one word, a tiny model's garbled
// line, or Markdown of every kind up to more than a screenful). Two hundred
// prompts are typed with xdotool one after another, without a click, and
// each reply is waited for. Every reply must show in the card, and the card
// must then stand still; at the end the widget is the process it was, idle,
// and no bigger than a few replies ago. The first reply of each kind and
// the last are photographed into build/long-chat/, beside the programs'
// lines when the run fails.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/fakes/random_reply.h"
#include "tests/support/child_harness.h"
#include "tests/support/desk_programs.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::LineTail;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;
using Clock = std::chrono::steady_clock;

constexpr int kPrompts = 200;
// Memory is compared from here on: by then every kind of reply has been
// shown and the caches the widget keeps are full.
constexpr int kMemoryFrom = 20;
constexpr std::size_t kMemoryGrowthLimit = 20u << 20;
// A widget left working in a loop uses a large share of a core; one at rest
// draws only its field's beam, whose cost grows on a machine busy with other
// tests. The resting figure itself (2 % at most) is the idle benchmark's
// (bench/notch_idle.py), measured alone.
constexpr double kIdleShareLimit = 0.05;
constexpr std::uint64_t kReplySeed = 37;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr unsigned long kDesktop = 0x2a7f62;
// The widget's surface is 372 points wide and centred under the top edge;
// the band holds it with room to spare, and not the status button.
constexpr int kBandLeft = kScreenWidth / 2 - 200;
constexpr int kBandWidth = 400;

// Fewer changed pixels than this could be the card's own noise; a reply
// replacing "Thinking…" changes thousands.
constexpr std::size_t kReplyChange = 150;
// The card counts as still once this many pictures in a row are the same.
constexpr int kStillPictures = 3;
constexpr auto kPictureInterval = 100ms;
// How long a reply that reached the widget may take to stand on the card:
// a bound that only catches a widget that never shows it.
constexpr auto kShowBound = 60s;
// A widget busier than this while its card stands still is laying out or
// painting in a loop (its composer's beam costs a few per cent).
constexpr double kSpinningShare = 0.5;

// The conversation card as the screen shows it: of the runs of rows in the
// band that show something other than the desktop, the tallest below the
// first. The first is the composer, whose beam and caret keep moving while
// it has the keyboard; status lines under the card are a line high.
struct CardPicture {
    int top = 0;
    int height = 0; // 0: no card on the screen
    std::vector<unsigned long> pixels;

    bool operator==(const CardPicture&) const = default;

    // How many pixels differ from `other`'s; a card that moved or changed
    // its height differs whole.
    std::size_t changedFrom(const CardPicture& other) const
    {
        if (top != other.top || height != other.height)
            return std::max(pixels.size(), other.pixels.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            changed += pixels[i] != other.pixels[i] ? 1 : 0;
        return changed;
    }
};

CardPicture cardOnScreen(testing::X11Desk& desk)
{
    auto band = desk.pixels(kBandLeft, 0, kBandWidth, kScreenHeight);
    CardPicture card;
    if (band.size() != std::size_t(kBandWidth) * kScreenHeight)
        return card;
    auto showsWidget = [&](int y) {
        for (int x = 0; x < kBandWidth; ++x) {
            if ((band[std::size_t(y) * kBandWidth + std::size_t(x)] & 0xffffff) != kDesktop)
                return true;
        }
        return false;
    };
    std::vector<std::pair<int, int>> runs; // first row, height
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!showsWidget(y))
            continue;
        if (runs.empty() || runs.back().first + runs.back().second < y)
            runs.emplace_back(y, 0);
        runs.back().second = y - runs.back().first + 1;
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].second > card.height)
            std::tie(card.top, card.height) = runs[i];
    }
    auto first = band.begin() + std::ptrdiff_t(card.top) * kBandWidth;
    card.pixels.assign(first, first + std::ptrdiff_t(card.height) * kBandWidth);
    return card;
}

// What the user types: each prompt is its own, so the card's bubble
// differs from one prompt to the next.
std::string promptText(int number)
{
    static const char* const kTopics[] = {"my notes", "the weather", "a table of numbers", "some code", "a short list",
        "my calendar", "a long story", "one word"};
    return "Question " + std::to_string(number) + " about " + kTopics[number % std::size(kTopics)];
}

// A text member of a line, empty when the line has none.
std::string textOf(const json& line, const char* name)
{
    if (!line.is_object() || !line.contains(name) || !line[name].is_string())
        return {};
    return line[name].get<std::string>();
}

// What a reply opens with, to photograph the first of each kind.
std::string openingKind(const std::string& reply)
{
    if (reply == fakes::kTinyModelReply)
        return "tiny-model";
    if (reply.find(' ') == std::string::npos)
        return "one-word";
    static const std::pair<const char*, const char*> kOpenings[] = {
        {"```", "code"}, {"|", "table"}, {"#", "heading"}, {"> ", "quote"}, {"- ", "list"}, {"1. ", "list"}};
    for (auto [opening, kind] : kOpenings) {
        if (reply.starts_with(opening))
            return kind;
    }
    return reply.find("\n\n") == std::string::npos ? "sentence" : "paragraphs";
}

std::string percent(double share)
{
    std::ostringstream text;
    text.precision(3);
    text << share * 100 << " %";
    return text.str();
}

class LongChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto xdotool = findExecutable("xdotool");
        if (!xdotool)
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it)";
        xdotool_ = *xdotool;
        xvfb_ = testing::XvfbServer::start({{kScreenWidth, kScreenHeight}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(xvfb_->display());
        ASSERT_TRUE(desk_->ok());
        desk_->colourBelow(kDesktop);
        // Only this run's pictures and logs.
        std::filesystem::remove_all(shots());
        std::filesystem::create_directories(shots());

        auto installation = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
            json::array({{{"random", {{"seed", kReplySeed}, {"minDelayMs", 100}, {"maxDelayMs", 500}}}}}),
            serverLog_.path());
        testing::wrapWidget(resources_.path(), toWidget_.path(), fromWidget_.path());
        ASSERT_NO_FATAL_FAILURE(
            testing::startDesktop(desktop_, xvfb_->display(), home_.path(), resources_.path(), installation));
    }

    void TearDown() override
    {
        // What the programs said, kept beside the pictures for a look at a failure.
        if (HasFailure() && desk_) {
            for (const auto* log : {&toWidget_, &fromWidget_, &serverLog_}) {
                std::error_code ignored;
                std::filesystem::copy_file(log->path(), shots() / log->path().filename(),
                    std::filesystem::copy_options::overwrite_existing, ignored);
            }
        }
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGTERM);
        if (desktop_ && !desktop_->waitExit(60s))
            desktop_->kill(SIGKILL);
    }

    std::filesystem::path shots() const { return testing::buildDirectory() / "long-chat"; }
    void screenshot(const std::string& name) { EXPECT_TRUE(desk_->saveScreenshot(shots() / (name + ".png"))); }

    // Takes in what the three logs gained since the last look.
    void catchUp()
    {
        for (json& line : fromWidget_.next()) {
            if (textOf(line, "type") == "prompt")
                sent_.push_back(std::move(line));
        }
        for (json& line : toWidget_.next()) {
            std::string type = textOf(line, "type");
            if (type == "reply") {
                std::string id = textOf(line, "id"); // before the line is moved away
                replies_[id] = std::move(line);
            } else if (type == "config" && line.dump().find("\"available\":true") != std::string::npos) {
                modelAvailable_ = true;
            }
        }
        for (json& line : serverLog_.next()) {
            if (textOf(line, "event") == "random-reply")
                lastServerReply_ = textOf(line, "content");
        }
    }

    std::vector<pid_t> widgetProcesses() const
    {
        const auto widgetProgram
            = std::filesystem::weakly_canonical(testing::buildInstallation() / testing::kNotchProgram);
        std::vector<pid_t> found;
        for (pid_t pid : testing::processesWithEnvironment("XDG_DATA_HOME=" + (home_ / "data").string())) {
            // Not the pass-through script of the same name around it.
            if (testing::executableOf(pid) == widgetProgram && testing::isRunning(pid))
                found.push_back(pid);
        }
        return found;
    }

    // Empty while the widget that answered the first prompt still runs,
    // else what became of it.
    std::string widgetGone() const
    {
        if (testing::isRunning(widget_))
            return {};
        std::string text = "mirel-notch (pid " + std::to_string(widget_) + ") has ended";
        auto others = widgetProcesses();
        if (!others.empty())
            text += "; another widget process (pid " + std::to_string(others.front()) + ") runs in its place";
        return text;
    }

    std::string keyboardHolder()
    {
        if (desk_->focusIsBelow())
            return "the desktop's window holds the keyboard";
        return desk_->panelHasFocus() ? "a window of the programs holds the keyboard" : "no window holds the keyboard";
    }

    // Runs xdotool on the test's display; what it printed when it failed.
    std::string xdotool(const std::vector<std::string>& arguments)
    {
        ChildHarness run({xdotool_, arguments, {{"DISPLAY", xvfb_->display()}}, {}, true});
        if (!run.started())
            return run.startError();
        auto status = run.waitExit(30s);
        if (!status) {
            run.kill();
            return "xdotool did not end within 30 s";
        }
        return status->exitedWith(0) ? std::string() : "xdotool failed: " + run.standardError();
    }

    // The share of one core the widget used between two readings.
    struct Reading {
        Clock::time_point at;
        double processorSeconds = 0;
    };
    Reading reading() const { return {Clock::now(), testing::processorSeconds(widget_).value_or(0)}; }
    static double shareBetween(const Reading& from, const Reading& to)
    {
        double wall = std::chrono::duration<double>(to.at - from.at).count();
        return wall > 0 ? (to.processorSeconds - from.processorSeconds) / wall : 0;
    }

    // The card once it has stood still for two pictures, or as it was last
    // seen when it never did within `limit`.
    CardPicture stillCard(std::chrono::milliseconds limit)
    {
        CardPicture last = cardOnScreen(*desk_);
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(kPictureInterval);
            CardPicture next = cardOnScreen(*desk_);
            if (next == last)
                return next;
            last = std::move(next);
        }
        return last;
    }

    void promptAndReply(int number);

    std::filesystem::path xdotool_;
    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<testing::X11Desk> desk_;
    TempDir home_;
    ResourceDir resources_;
    LineTail toWidget_{home_ / "to-widget.jsonl"};
    LineTail fromWidget_{home_ / "from-widget.jsonl"};
    LineTail serverLog_{home_ / "server-log.jsonl"};
    std::optional<ChildHarness> desktop_;

    pid_t widget_ = -1;
    std::vector<json> sent_;
    std::map<std::string, json> replies_;
    bool modelAvailable_ = false;
    std::string lastServerReply_;
    // The card after the last reply: what a reply is compared with when it
    // came before the card could be seen thinking.
    CardPicture lastReplyCard_;
    int repliesBeforeThinkingSeen_ = 0;
    double slowestSettle_ = 0;
};

// Types prompt `number` where the keyboard is, waits for its reply, and
// checks that the reply shows in the card and the card stands still.
void LongChat::promptAndReply(int number)
{
    const std::string where = "prompt " + std::to_string(number) + " of " + std::to_string(kPrompts) + ": ";
    ASSERT_EQ(widgetGone(), "") << where << "before typing";
    const std::string text = promptText(number);
    std::size_t sentBefore = sent_.size();
    // Typed into whatever holds the keyboard: after the first prompt no one
    // clicks the field again.
    std::string typed = xdotool({"type", "--delay", "6", "--", text});
    ASSERT_EQ(typed, "") << where;
    typed = xdotool({"key", "Return"});
    ASSERT_EQ(typed, "") << where;
    bool sent = waitFor(
        [&] {
            catchUp();
            return sent_.size() > sentBefore;
        },
        60s);
    ASSERT_TRUE(sent) << where << "nothing was sent within 60 s of typing \"" << text
                      << "\" and Return: the keys did not reach the prompt field (" << keyboardHolder() << "; "
                      << (widgetGone().empty() ? "the widget still runs" : widgetGone()) << ")";
    const json prompt = sent_[sentBefore];
    ASSERT_EQ(textOf(prompt, "text"), text) << where << "the field sent other text than was typed: keys were lost";
    const std::string id = textOf(prompt, "id");

    // The card while the model thinks, unless the reply beat the picture.
    CardPicture thinking = stillCard(2s);
    catchUp();
    if (replies_.contains(id)) {
        thinking = lastReplyCard_;
        ++repliesBeforeThinkingSeen_;
    }

    std::string gone;
    bool replied = waitFor(
        [&] {
            catchUp();
            gone = widgetGone();
            return replies_.contains(id) || !gone.empty();
        },
        60s);
    ASSERT_EQ(gone, "") << where << "while waiting for the reply";
    ASSERT_TRUE(replied) << where << "no reply reached the widget within 60 s";
    const json& reply = replies_[id];
    EXPECT_EQ(reply.value("failed", true), false) << where << reply.dump();
    EXPECT_EQ(textOf(reply, "text"), lastServerReply_) << where << "the widget got another text than the model's";

    // The reply on the screen: the card changed from its thinking picture
    // and then stood still.
    const Reading start = reading();
    std::vector<std::pair<CardPicture, Reading>> recent;
    bool shown = false;
    auto deadline = Clock::now() + kShowBound;
    while (!shown && Clock::now() < deadline) {
        ASSERT_EQ(widgetGone(), "") << where << "after the reply reached it";
        recent.emplace_back(cardOnScreen(*desk_), reading());
        if (recent.size() > std::size_t(kStillPictures))
            recent.erase(recent.begin());
        const CardPicture& now = recent.back().first;
        shown = recent.size() == std::size_t(kStillPictures)
            && std::all_of(recent.begin(), recent.end(), [&](const auto& seen) { return seen.first == now; })
            && now.height > 0 && now.changedFrom(thinking) >= kReplyChange;
        if (!shown)
            std::this_thread::sleep_for(kPictureInterval);
    }
    const double busy = shareBetween(start, recent.back().second);
    if (!shown) {
        const CardPicture& now = recent.back().first;
        if (now.changedFrom(thinking) < kReplyChange) {
            FAIL() << where << "the reply reached the widget but never showed: " << kShowBound.count()
                   << " s later the card still showed what "
                   << "it showed while the model was thinking, and the widget used " << percent(busy)
                   << " of a core meanwhile" << (busy > kSpinningShare ? " (it is stuck laying out or painting)" : "");
        }
        FAIL() << where << "the card did not stand still within " << kShowBound.count()
               << " s of the reply; the widget used " << percent(busy)
               << " of a core meanwhile";
    }
    const double still = shareBetween(recent.front().second, recent.back().second);
    ASSERT_LT(still, kSpinningShare) << where << "the card stands still, but the widget used " << percent(still)
                                     << " of a core while it did: it lays out or paints in a loop";
    slowestSettle_ = std::max(slowestSettle_, std::chrono::duration<double>(recent.front().second.at - start.at).count());
    lastReplyCard_ = recent.back().first;
}

TEST_F(LongChat, TwoHundredTypedPromptsEachShowTheirReplyAndTheWidgetStaysIdleAndSmall)
{
    const auto began = Clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            catchUp();
            return modelAvailable_;
        },
        90s))
        << "the widget never learnt of an available model";
    // The one time the widget is opened: by its shortcut, not by a click.
    ASSERT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the widget did not open";
    auto widgets = widgetProcesses();
    ASSERT_EQ(widgets.size(), 1u) << "one widget process should run";
    widget_ = widgets.front();
    // The pointer rests beside the widget, as a typing user's does.
    desk_->movePointer(40, kScreenHeight - 40);
    std::this_thread::sleep_for(200ms);

    std::set<std::string> photographed;
    std::size_t memoryFrom = 0;
    for (int number = 1; number <= kPrompts; ++number) {
        promptAndReply(number);
        if (HasFatalFailure())
            screenshot("failed-at-prompt-" + std::to_string(number));
        ASSERT_FALSE(HasFatalFailure()) << "after " << number - 1 << " prompts had their replies";
        // The first reply of each kind, and the last.
        std::string kind = openingKind(lastServerReply_);
        if (photographed.insert(kind).second || number == kPrompts) {
            char name[64];
            std::snprintf(name, sizeof name, "reply-%03d-%s", number, kind.c_str());
            screenshot(name);
        }
        if (number == kMemoryFrom)
            memoryFrom = testing::residentBytes(widget_).value_or(0);
    }

    // Still the first widget, and idle once the last reply stands.
    EXPECT_EQ(widgetGone(), "");
    EXPECT_EQ(widgetProcesses(), std::vector<pid_t>{widget_});
    // The quietest of a few 3 s windows: a widget that works in a loop is
    // busy in every one, while other work on a shared machine (the tests
    // beside this one) can lift any one of them.
    double idle = 1;
    for (int window = 0; window < 4 && idle >= kIdleShareLimit; ++window) {
        const Reading idleFrom = reading();
        std::this_thread::sleep_for(3s);
        idle = std::min(idle, shareBetween(idleFrom, reading()));
    }
    EXPECT_LT(idle, kIdleShareLimit) << "after the last reply the widget used " << percent(idle)
                                     << " of a core in every 3 s, showing nothing new";
    const std::size_t memoryTo = testing::residentBytes(widget_).value_or(0);
    const double grownMB = (double(memoryTo) - double(memoryFrom)) / (1 << 20);
    EXPECT_LT(grownMB, double(kMemoryGrowthLimit >> 20))
        << "the widget's resident memory grew by " << grownMB << " MB from prompt " << kMemoryFrom << " to prompt "
        << kPrompts;

    const double minutes = std::chrono::duration<double>(Clock::now() - began).count() / 60;
    std::cout << "long chat: " << kPrompts << " replies in " << minutes << " min; the slowest stood still after "
              << slowestSettle_ << " s; " << repliesBeforeThinkingSeen_
              << " came before their prompt was seen thinking; idle " << percent(idle) << " of a core; resident "
              << memoryFrom / (1 << 20) << " MB at prompt " << kMemoryFrom << ", " << memoryTo / (1 << 20)
              << " MB at the end" << std::endl;
}

} // namespace
} // namespace mirel
