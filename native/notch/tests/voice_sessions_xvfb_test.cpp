// mirel-notch as a whole program on a real X server, with a WAV file of
// espeak-ng's speech as its microphone and a folder as its speaker: a
// dictation held on the status button fills the draft, which is sent; a
// voice chat from the composer's microphone sends what it heard as a
// prompt and speaks the reply; the reply's speaker button reads it aloud.
// A stop in the middle of each leaves no child process and no sound.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "native/notch/Sentences.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/testing/VoiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"
#include "tests/support/process_tree.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::childrenOf;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The status button: 28 points, 4 in from the top right corner.
constexpr int kStatusX = kWidth - 4 - 14;
constexpr int kStatusY = 4 + 14;
// In the open widget (372 points wide, centred): the composer's microphone,
// and the speaker button under the first reply.
constexpr int kComposerMicX = 789;
constexpr int kComposerMicY = 55;
// The reply's Copy and speaker buttons are in these columns; how far down
// depends on how many lines the dictated prompt and the reply take.
constexpr int kReplyCopyX = 502;
constexpr int kReplySpeakerX = 538;

fs::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

class VoiceOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!server)
            GTEST_SKIP() << "Xvfb is not available";
        home = testing::freshFolder("voice-x11");
        audio = home / "audio";
        // "Downloaded" as the menu would: the packaged recognizer and the
        // espeak-ng voice descriptors.
        auto folders = VoiceFolders::under(home);
        ASSERT_TRUE(downloadParakeetModels(folders, false, {}));
        ASSERT_TRUE(downloadKokoroModels(folders, {}));
        // Half a second of quiet, a sentence, then the input's own silence.
        microphone = home / "microphone.wav";
        std::string make = "espeak-ng -s 150 -g 2 -w '" + microphone.string()
            + "' 'please add milk and bread to my shopping list' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << "espeak-ng makes the microphone's recording";

        desk = std::make_unique<X11Desk>(server->display());
        ASSERT_TRUE(desk->ok());
        notch = std::make_unique<ChildHarness>(ChildHarness::Options{.executable = notchProgram(),
            .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server->display()}, {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()}, {"MIREL_TEST_AUDIO_INPUT", microphone.string()},
                {"MIREL_TEST_AUDIO_OUTPUT", audio.string()}}});
        ASSERT_TRUE(notch->started()) << notch->startError();
        ASSERT_TRUE(notch->readJsonOfType("screen-permission-status", 60s));
        json agent = {{"id", "a1"}, {"name", "Mirel"}, {"speechModel", "local:kokoro"},
            {"transcribeModel", "local:parakeet-v3"}, {"voice", "af_heart"}, {"speechLanguage", "auto"},
            {"dictationEnabled", true}, {"speechEnabled", true}};
        ASSERT_TRUE(notch->writeJson({{"type", "config"}, {"agents", json::array({agent})},
            {"menuAgents", json::array({{{"id", "a1"}, {"name", "Mirel"}, {"model", "m"}}})},
            {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})},
            {"appVersion", "0.2.0"}}));
        ASSERT_TRUE(waitFor(
            [&] {
                auto button = desk->pixels(kStatusX - 10, kStatusY, 1, 1);
                auto outside = desk->pixels(kStatusX - 40, kStatusY, 1, 1);
                return !button.empty() && button != outside;
            },
            60s))
            << "no status button";
    }
    void TearDown() override
    {
        notch.reset();
        desk.reset();
        server.reset();
        if (!home.empty())
            fs::remove_all(home);
    }

    // The middle of the reply's speaker button once the reply's buttons
    // show: the lowest mark in the speaker's column, with the Copy button
    // beside it and nothing between them; -1 before (while the reply is
    // awaited, the column holds "Thinking…", and while the card grows the
    // lowest mark may be a line of the reply's text, which runs on between
    // the columns).
    int replySpeakerY()
    {
        constexpr int kTop = 100, kBottom = kHeight / 2 + 100, kSide = 6;
        constexpr int kLeft = kReplyCopyX - kSide, kWidthSeen = kReplySpeakerX + kSide + 1 - kLeft;
        auto area = desk->pixels(kLeft, kTop, kWidthSeen, kBottom - kTop);
        auto light = [&](int row, int from, int to) {
            for (int x = from; x <= to; ++x) {
                unsigned long p = area.at(std::size_t(row) * kWidthSeen + std::size_t(x - kLeft));
                if ((p >> 16 & 0xff) > 120 || (p >> 8 & 0xff) > 120 || (p & 0xff) > 120)
                    return true;
            }
            return false;
        };
        auto speaker = [&](int row) { return light(row, kReplySpeakerX - kSide, kReplySpeakerX + kSide); };
        int last = -1, first = -1;
        for (int row = kBottom - kTop - 1; row >= 0; --row) {
            if (speaker(row)) {
                last = last < 0 ? row : last;
                first = row;
            } else if (last >= 0) {
                break;
            }
        }
        if (last < 0)
            return -1;
        bool copy = false;
        for (int row = first; row <= last; ++row) {
            if (light(row, kReplyCopyX + kSide + 2, kReplySpeakerX - kSide - 2))
                return -1;
            copy = copy || light(row, kReplyCopyX - kSide, kReplyCopyX + kSide);
        }
        return copy ? kTop + (first + last) / 2 : -1;
    }

    // The reply speaker's place once the card stands still: found at the
    // same place, and nothing on the card changing, over a few pictures in
    // a row (while the card grows, the buttons may show for a moment where
    // the reply's text is still to come); -1 when it never does.
    int settledReplySpeakerY()
    {
        constexpr int kStillPictures = 10;
        int found = -1;
        int still = 0;
        std::vector<unsigned long> card;
        waitFor(
            [&] {
                auto now = desk->pixels(kWidth / 2 - 186, 86, 372, kHeight / 2);
                int at = replySpeakerY();
                still = at > 0 && at == found && now == card ? still + 1 : 0;
                found = at;
                card = std::move(now);
                return still >= kStillPictures;
            },
            60s);
        return still >= kStillPictures ? found : -1;
    }

    void screenshot(const std::string& name)
    {
        auto folder = mirel::testing::buildDirectory() / "notch-snapshots";
        fs::create_directories(folder);
        desk->saveScreenshot(folder / ("voice-" + name + ".png"));
    }

    std::optional<json> next(const std::string& type, std::chrono::milliseconds limit = 60s)
    {
        return notch->readJsonOfType(type, limit);
    }
    // Whether the widget reports a voice state with `status` (and `active`
    // as given) before the bound that catches a hang; the reports before it
    // are passed over.
    bool reports(const std::string& status, bool active)
    {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto state = next("voice-state");
            if (state && state->value("status", "") == status && state->value("active", !active) == active)
                return true;
        }
        return false;
    }

    // Whether a prompt is sent within `limit` (the widget writes other
    // lines all the while).
    bool promptWithin(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = notch->readJson(500ms);
            if (line && line->value("type", "") == "prompt")
                return true;
        }
        return false;
    }

    // Samples spoken so far, over every stream.
    std::uintmax_t spoken()
    {
        std::uintmax_t bytes = 0;
        if (!fs::exists(audio))
            return 0;
        for (const auto& entry : fs::directory_iterator(audio)) {
            if (entry.path().extension() == ".f32")
                bytes += entry.file_size();
        }
        return bytes / sizeof(float);
    }
    int streams()
    {
        std::ifstream in(audio / "streams.jsonl");
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }
    // A stop, once the widget reports it (a voice state no longer active):
    // no child process of the widget, and no more sound than the one write
    // to the stream that may have been under way, a quarter of a second at
    // most (a stream that went on would add a second's samples each second).
    void expectQuiet(const std::string& what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(reports("", false)) << "the widget never reported the stop";
        const auto atStop = spoken();
        EXPECT_TRUE(waitFor([&] { return childrenOf(notch->pid()).empty(); }, 60s));
        std::this_thread::sleep_for(1s);
        EXPECT_LE(spoken() - atStop, std::uintmax_t(kPlaybackRate / 4));
    }

    std::unique_ptr<mirel::testing::XvfbServer> server;
    std::unique_ptr<X11Desk> desk;
    fs::path home;
    fs::path audio;
    fs::path microphone;
    std::unique_ptr<ChildHarness> notch;
};

TEST_F(VoiceOnX11, DictationVoiceChatAndReadAloudWithAStopInTheMiddleOfEach)
{
    // Dictation: the status button held while the sentence is heard; its
    // text goes into the draft, which is sent when the button is let go.
    // Let go once the widget has heard the sentence to its end (it
    // transcribes what it heard).
    desk->press(kStatusX, kStatusY);
    ASSERT_TRUE(reports(sentences::kTranscribing, true)) << "the dictation never heard the sentence";
    desk->release();
    auto dictated = next("prompt");
    ASSERT_TRUE(dictated);
    EXPECT_FALSE((*dictated)["text"].get<std::string>().empty());
    EXPECT_EQ((*dictated)["agentId"], "a1");
    ASSERT_TRUE(notch->writeJson({{"type", "reply"}, {"id", (*dictated)["id"]}, {"tabId", (*dictated)["tabId"]},
        {"text", "Milk and bread are on your list now. I will remind you when you pass the shop on your way home."}}));
    const int speakerY = settledReplySpeakerY();
    screenshot("replied");
    ASSERT_GT(speakerY, 0) << "no reply buttons";

    // Read-aloud: the reply's speaker button reads it; pressed again in
    // the middle, it stops.
    desk->click(kReplySpeakerX, speakerY);
    ASSERT_TRUE(reports(sentences::kSpeaking, true)) << "the reply was not read aloud";
    ASSERT_TRUE(waitFor([&] { return streams() == 1 && spoken() > 0; }, 60s)) << "nothing was read aloud";
    desk->click(kReplySpeakerX, speakerY);
    expectQuiet("read-aloud");

    // A voice chat from the composer's microphone: what it hears is sent
    // as a prompt and the reply is spoken; the same button ends it while
    // the reply is being spoken.
    desk->click(kComposerMicX, kComposerMicY);
    auto heard = next("prompt", 60s);
    ASSERT_TRUE(heard) << "the voice chat sent nothing";
    EXPECT_FALSE((*heard)["text"].get<std::string>().empty());
    ASSERT_TRUE(notch->writeJson({{"type", "reply"}, {"id", (*heard)["id"]}, {"tabId", (*heard)["tabId"]},
        {"text", "Here is your shopping list: milk, bread, apples, cheese and a bag of coffee for the morning."}}));
    ASSERT_TRUE(reports(sentences::kSpeaking, true)) << "the reply was not spoken";
    ASSERT_TRUE(waitFor([&] { return streams() == 2 && spoken() > 0; }, 60s)) << "the reply was not spoken";
    screenshot("speaking");
    desk->click(kComposerMicX, kComposerMicY);
    expectQuiet("voice chat");

    // A dictation stopped in the middle, while it listens: nothing is
    // sent, nothing runs.
    desk->press(kStatusX, kStatusY);
    ASSERT_TRUE(reports(sentences::kTalkToMirel, true)) << "the dictation never listened";
    ASSERT_TRUE(notch->writeJson({{"type", "voice"}, {"action", "stop"}}));
    expectQuiet("dictation");
    desk->release();
    EXPECT_FALSE(promptWithin(3s));
    EXPECT_EQ(streams(), 2);
}

} // namespace
} // namespace mirel::notch
