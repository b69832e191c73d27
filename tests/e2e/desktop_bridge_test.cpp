// mirel-desktop driven through its page bridge, with the fake widget program
// in its resource folder.

#include <fstream>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "tests/support/desktop_bridge.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;
using testing::DesktopBridge;
using testing::TempDir;

TEST_F(DesktopBridge, AnswersAndRefusesCommandsAsThePageSeesThem)
{
    start();
    EXPECT_EQ(desktop_->writeLine(R"({"id":1,"invoke":"update_activity","args":{}})"), true);
    EXPECT_EQ(desktop_->readLine(),
        std::string(R"({"id":1,"reject":"invalid args `busy` for command `update_activity`: command update_activity missing required key busy"})"));
    EXPECT_EQ(desktop_->writeLine(R"({"id":2,"invoke":"Close_conversation","args":{}})"), true);
    EXPECT_EQ(desktop_->readLine(), std::string(R"({"id":2,"reject":"Command Close_conversation not found"})"));

    EXPECT_EQ(call(3, "close_conversation", {{"conversationId", std::string(101, 'a')}}),
        json({{"id", 3}, {"reject", "Invalid conversation."}}));
    EXPECT_EQ(call(4, "close_conversation", {{"conversationId", std::string(100, 'a')}}),
        json({{"id", 4}, {"resolve", nullptr}}));
    EXPECT_EQ(call(5, "update_activity", {{"busy", true}}, "settings"), json({{"id", 5}, {"reject", "Unavailable"}}));
    EXPECT_EQ(call(6, "update_activity", {{"busy", true}}), json({{"id", 6}, {"resolve", nullptr}}));
    EXPECT_EQ(call(7, "google_help", {{"page", "help"}}), json({{"id", 7}, {"reject", "Unknown setup page."}}));

    // A broken line with an id is answered; one without is only noted.
    EXPECT_TRUE(desktop_->writeLine("garbage"));
    EXPECT_TRUE(desktop_->writeLine(R"({"id":8,"invoke":"x","args":[]})"));
    auto refused = answer(8);
    EXPECT_TRUE(refused["reject"].get<std::string>().starts_with("Invalid page bridge request"));

    desktop_->closeInput();
    auto status = desktop_->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
}

TEST_F(DesktopBridge, LinesTooDeepOrTooLongAreRefusedToTheirIdAndReadingGoesOn)
{
    start();
    const std::string tooDeep = "Invalid page bridge request: nested too deeply";
    // Nesting 100,000 arrays deep goes past the bridge's depth limit, and the id is placed after
    // the deep part, so the bridge must still find it there to answer.
    std::string nesting = std::string(100'000, '[') + std::string(100'000, ']');
    // The command is valid and only the depth is wrong, so the reject shows that depth is checked
    // before dispatch.
    EXPECT_TRUE(desktop_->writeLine(R"({"args":{"deep":)" + nesting + R"(},"id":1,"invoke":"media_clear"})"));
    EXPECT_EQ(answer(1), json({{"id", 1}, {"reject", tooDeep}}));
    // Without an id there is nobody to answer: only noted.
    EXPECT_TRUE(desktop_->writeLine(R"({"menu":)" + nesting + "}"));

    // Longer than the bridge holds (256 MiB), with the id at its very end as
    // sorted keys put it.
    EXPECT_TRUE(desktop_->writeRaw(R"({"args":{"pad":")"));
    // Each block is 4 << 20 bytes (4 MiB). Sixty-five of them make 260 MiB of padding, more than
    // the 256 MiB the bridge holds, before the id even arrives.
    std::string block(4 << 20, 'p');
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(desktop_->writeRaw(block));
    EXPECT_TRUE(desktop_->writeRaw(R"("},"id":"long","invoke":"media_clear"})" "\n"));
    // take waits for the line whose id is "long". Lines it passes over stay in pending_ for the
    // check below.
    EXPECT_EQ(take([](const json& line) { return line.value("id", json()) == "long"; }),
        json({{"id", "long"}, {"reject", "Invalid page bridge request: line too long"}}));

    // After the oversized line is dropped, the next command is answered normally, so reading
    // resumed at the following newline.
    EXPECT_EQ(call(2, "cancel_model_operation", json::object()), json({{"id", 2}, {"resolve", nullptr}}));
    // None of the lines set aside carries an id, so the id-less deep menu line got no reply of its
    // own.
    for (const auto& line : pending_)
        EXPECT_FALSE(line.contains("id")) << line;
}

// A line whose id can be read is answered by it, whatever else is wrong
// with it, with a sentence that says what: its caller would otherwise wait
// for that id for good. Reading goes on after each.
TEST_F(DesktopBridge, ABrokenLineWhoseIdCanBeReadIsAnsweredByIt)
{
    start();
    // Each case pairs a malformed line with the id the bridge should recover from it and the
    // reason text expected after the common prefix.
    struct Case {
        std::string line;
        json id;
        std::string why;
    } cases[] = {
        {R"({"id":2})", 2, R"(expected "invoke", "menu" or "close")"},
        {R"({"id":3,"invoke":"media_clear","args":{"agentId":"a")", 3, "the line ends before its JSON does"},
        {"{\"id\":\"utf\",\"invoke\":\"media_clear\",\"args\":{\"agentId\":\"\xff\"}}", "utf", "not UTF-8 text"},
        {R"({"id":5,"invoke":"media_clear"} trailing)", 5, "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(desktop_->writeLine(c.line));
        // The match is on the id alone, because an earlier case's answer or an unrelated event may
        // arrive first.
        EXPECT_EQ(take([&c](const json& line) { return line.contains("id") && line["id"] == c.id; }),
            json({{"id", c.id}, {"reject", "Invalid page bridge request: " + c.why}}));
    }
    EXPECT_EQ(call(6, "cancel_model_operation", json::object()), json({{"id", 6}, {"resolve", nullptr}}));
}

TEST_F(DesktopBridge, ConfigReachesTheWidgetStampedAndItsPromptComesBack)
{
    // The fake widget waits for a config message and then emits a prompt, which should come back
    // to the page as an event.
    script("await config\nsend {\"type\":\"prompt\",\"id\":\"p1\"}\n");
    start();
    auto config = json::parse(
        R"({"type":"config","appVersion":"9","globalAccess":{"screenEnabled":true,"services":{"gmail":false}}})");
    EXPECT_EQ(send(1, config), json({{"id", 1}, {"resolve", nullptr}}));
    // The widget receives the config with the page's appVersion "9" overwritten by the program's
    // own, and with its keys sorted.
    EXPECT_EQ(next("fake-read")["payload"]["line"],
        R"({"appVersion":"0.2.0","globalAccess":{"screenEnabled":true,"services":{"gmail":false}},"type":"config"})");
    // A message from the widget reaches the page as a notch-event, with the widget's JSON as its
    // payload.
    EXPECT_EQ(next("prompt"), json::parse(R"({"event":"notch-event","payload":{"id":"p1","type":"prompt"}})"));
}

TEST_F(DesktopBridge, WidgetLinesAreSplitCleanedAndFiltered)
{
    // The prefix `{"type":"big","text":"` is 22 bytes, and the closing quote, brace and newline
    // add 3 more. So 25 fewer y's make the whole line exactly 20000 bytes.
    std::string big = R"({"type":"big","text":")" + std::string(20000 - 25, 'y') + "\"}\n";
    // The script's hex command writes raw bytes, which lets it send a CR and an invalid 0xff byte
    // that a send line could not carry.
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    };
    // The big line arrives in chunks of 6000, 7000 and 7000 bytes with pauses between them, so the
    // reader must join partial reads into one line. After it come an empty line, non-JSON, and
    // JSON with trailing text, all of which are dropped.
    script("await go\n"
           "hex " + hex("{\"type\":\"crlf\"}\r\n") + "\n"
           "hex " + hex(big.substr(0, 6000)) + "\npause 20\n"
           "hex " + hex(big.substr(6000, 7000)) + "\npause 20\n"
           "hex " + hex(big.substr(13000)) + "\n"
           "send \n"
           "send not json\n"
           "send {\"type\":\"quiet\"} trailing\n"
           "send {\"type\":\"after-noise\"}\n"
           "hex " + hex("{\"type\":\"\xff\"}\n") + "\n"
           "send {\"type\":\"unread\"}\n"
           "send {\"type\":\"quit\"}\n");
    start();
    EXPECT_EQ(send(1, {{"type", "go"}}), json({{"id", 1}, {"resolve", nullptr}}));
    // The trailing CR is stripped before parsing, so the CRLF line still parses.
    EXPECT_EQ(next("crlf")["payload"], json({{"type", "crlf"}}));
    EXPECT_EQ(next("big")["payload"]["text"].get<std::string>().size(), 20000u - 25);
    // Reaching after-noise shows that the empty line, "not json" and the "quiet" line with
    // trailing text were skipped without ending the reader.
    EXPECT_EQ(next("after-noise")["payload"], json({{"type", "after-noise"}}));
    // The invalid line ended the reader: neither the next message nor the quit
    // behind it is read, and the program goes on answering.
    EXPECT_EQ(call(2, "google_cancel", json::object()), json({{"id", 2}, {"resolve", nullptr}}));
    for (const auto& line : pending_)
        EXPECT_NE(line["payload"].value("type", ""), "unread") << line;
    desktop_->closeInput();
    auto status = desktop_->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
    // The check is repeated after exit, since lines could still be in flight before it.
    for (const auto& line : pending_) {
        EXPECT_NE(line["payload"].value("type", ""), "unread");
        EXPECT_NE(line["payload"].value("type", ""), "quiet");
    }
}

TEST_F(DesktopBridge, AShellThatCannotStartSaysSoInOneLineAndEndsWith101)
{
    // The unknown flag makes start-up fail before any bridge traffic. Standard error is captured
    // so the single line can be compared exactly.
    ChildHarness desktop({program_, {"--page-bridge=stdio", "--bogus"}, {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true});
    ASSERT_TRUE(desktop.started()) << desktop.startError();
    auto status = desktop.waitExit();
    ASSERT_TRUE(status);
    // On failure, the signal flag and exit code are printed to tell a crash apart from a wrong
    // status.
    EXPECT_TRUE(status->exitedWith(101)) << status->signaled << " " << status->code;
    EXPECT_EQ(desktop.standardError(), "Unable to start Mirel: unknown argument --bogus\n");
}

TEST_F(DesktopBridge, QuitFromTheWidgetEndsTheProgramWithoutRelay)
{
    script("await bye\nsend {\"type\":\"quit\"}\n");
    start();
    EXPECT_EQ(send(1, {{"type", "bye"}}), json({{"id", 1}, {"resolve", nullptr}}));
    auto status = desktop_->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
    // Lines are drained for 100 ms after exit so that any relayed quit would be caught by the
    // check below.
    while (auto line = desktop_->readJson(std::chrono::milliseconds(100)))
        pending_.push_back(*line);
    for (const auto& line : pending_)
        EXPECT_NE(line["payload"].value("type", ""), "quit");
}

TEST_F(DesktopBridge, AnEndedWidgetIsReplacedAtOnce)
{
    // The @1 lines script only the first widget process, which awaits "bye" and then exits with
    // status 0.
    script("@1 await bye\n@1 exit 0\n");
    start();
    EXPECT_EQ(send(1, {{"type", "bye"}}), json({{"id", 1}, {"resolve", nullptr}}));
    // The fake widget reports its pid on start; the first report belongs to the process that is
    // about to exit.
    pid_t first = next("fake-started")["payload"]["pid"].get<pid_t>();
    ASSERT_GT(first, 0);
    // Nothing is sent meanwhile: the end alone brings the next one.
    pid_t second = next("fake-started")["payload"]["pid"].get<pid_t>();
    EXPECT_NE(first, second);
    // The first pid no longer being in /proc means the ended widget was reaped, not left as a
    // zombie.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first)));
    EXPECT_EQ(send(2, {{"type", "hello"}}), json({{"id", 2}, {"resolve", nullptr}}));
    auto read = next("fake-read");
    // The first widget's read of "bye" may still be queued ahead, so it is skipped to reach the
    // second widget's read.
    if (read["payload"]["pid"] == first)
        read = next("fake-read");
    EXPECT_EQ(read["payload"]["pid"], second);
    EXPECT_EQ(read["payload"]["line"], R"({"type":"hello"})");

    // The widget's log names both processes with what each read.
    desktop_->closeInput();
    ASSERT_TRUE(desktop_->waitExit());
    // notch.log under the test home is written by the fake widgets and records each pid with the
    // line it read.
    std::ifstream log(home_ / "notch.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find(std::to_string(first) + R"( {"type":"bye"})"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(second) + R"( {"type":"hello"})"), std::string::npos) << text;
}

TEST_F(DesktopBridge, AWidgetThatStopsReadingIsStoppedAndOtherCommandsAreAnsweredMeanwhile)
{
    // The widget never reads its input, so writes to it block once the pipe fills.
    script("@1 read-later\n@1 pause 600000\n");
    start();
    // More than the pipe holds, to a widget that never reads.
    EXPECT_TRUE(desktop_->writeJson(
        {{"id", 1}, {"invoke", "notch_message"}, {"args", {{"message", {{"type", "big"}, {"text", std::string(100'000, 'x')}}}}}}));
    // This pid belongs to the widget that will be declared hung and replaced.
    pid_t hung = next("fake-started")["payload"]["pid"].get<pid_t>();
    ASSERT_GT(hung, 0);
    // Answered while the write waits: the dispatcher is not held up.
    EXPECT_EQ(call(2, "cancel_model_operation", json::object()), json({{"id", 2}, {"resolve", nullptr}}));
    EXPECT_EQ(call(3, "close_conversation", {{"conversationId", "c"}}), json({{"id", 3}, {"resolve", nullptr}}));
    // The hung widget is still alive here, so the commands above were answered before the deadline
    // fired.
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(hung)));

    // At the deadline (5 s) the widget counts as hung: killed and reaped,
    // and a new one started in its place.
    EXPECT_EQ(answer(1), json({{"id", 1}, {"reject", "Mirel’s widget stopped responding and was started again."}}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(hung)));
    pid_t second = next("fake-started")["payload"]["pid"].get<pid_t>();
    EXPECT_NE(second, hung);
    EXPECT_EQ(send(4, {{"type", "after"}}), json({{"id", 4}, {"resolve", nullptr}}));
    EXPECT_EQ(next("fake-read")["payload"], json({{"type", "fake-read"}, {"pid", second}, {"line", R"({"type":"after"})"}}));
}

TEST_F(DesktopBridge, MessagesForTheWidgetArriveInTheOrderSent)
{
    start();
    // All 200 requests are written before any answer is read, so they queue up on the bridge at
    // once.
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(desktop_->writeJson(
            {{"id", i}, {"invoke", "notch_message"}, {"args", {{"message", {{"type", "n"}, {"i", i}}}}}}));
    }
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(answer(i), json({{"id", i}, {"resolve", nullptr}}));
    // dump() sorts keys, giving {"i":…,"type":"n"}, which matches how the widget's read line is
    // compared. The i-th read must carry i.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(next("fake-read")["payload"]["line"], json({{"i", i}, {"type", "n"}}).dump()) << i;
}

TEST_F(DesktopBridge, OpenChatAndClosingMain)
{
    start();
    // The mirel-open menu item reaches the widget as an open-widget message.
    EXPECT_TRUE(desktop_->writeJson({{"menu", "mirel-open"}}));
    EXPECT_EQ(next("fake-read")["payload"]["line"], R"({"type":"open-widget"})");
    EXPECT_TRUE(desktop_->writeJson({{"close", "main"}}));
    // Neither close "main" nor menu "copy" ends the program or reaches the widget. The command
    // below is still answered, and a second mirel-open still works.
    EXPECT_TRUE(desktop_->writeJson({{"menu", "copy"}}));
    // Still running and answering after the close request.
    EXPECT_EQ(call(1, "cancel_model_operation", json::object()), json({{"id", 1}, {"resolve", nullptr}}));
    EXPECT_TRUE(desktop_->writeJson({{"menu", "mirel-open"}}));
    EXPECT_EQ(next("fake-read")["payload"]["line"], R"({"type":"open-widget"})");
    for (const auto& line : pending_)
        EXPECT_NE(line["payload"].value("line", ""), R"({"type":"copy"})");
}

TEST_F(DesktopBridge, MediaClearAndTheFolderOpenerKeepOffTheBridge)
{
    auto opener = home_ / "opener.sh";
    // The opener script writes to its standard output. The program must keep that output off the
    // bridge, as the final loop checks.
    std::ofstream(opener) << "#!/bin/sh\necho opened \"$1\"\n";
    // owner_all makes the script executable by the test user.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    start({{"MIREL_TEST_FOLDER_OPENER", opener.string()}});

    auto media = home_ / "data/com.mirel.desktop/generated-media";
    // Generated media lives in a folder per agent, named by the SHA-256 hex of the agent id. The
    // "x" subfolder checks that clearing removes a non-empty folder.
    std::filesystem::create_directories(media / sha256Hex("agent-a").value() / "x");
    std::filesystem::create_directories(media / sha256Hex("agent-b").value());
    // Only agent-a's folder is removed; agent-b's stays.
    EXPECT_EQ(call(1, "media_clear", {{"agentId", "agent-a"}}), json({{"id", 1}, {"resolve", nullptr}}));
    EXPECT_FALSE(std::filesystem::exists(media / sha256Hex("agent-a").value()));
    EXPECT_TRUE(std::filesystem::exists(media / sha256Hex("agent-b").value()));

    EXPECT_EQ(call(2, "plugin_download_folder", json::object()), json({{"id", 2}, {"resolve", nullptr}}));
    // plugin_download_folder creates the folder before opening it.
    EXPECT_TRUE(std::filesystem::is_directory(home_ / "data/com.mirel.desktop/plugin-downloads"));
    desktop_->closeInput();
    ASSERT_TRUE(desktop_->waitExit());
    // Every line on the bridge is JSON: the opener's "opened ..." went to
    // standard error.
    while (auto line = desktop_->readLine(std::chrono::milliseconds(200)))
        EXPECT_FALSE(json::parse(*line, nullptr, false).is_discarded()) << *line;
}

// Without xdg-open (a PATH where it is not), whatever opens a folder or a
// web page says what is missing and what to do, the same for each.
TEST_F(DesktopBridge, WithoutTheOpenerEachOfItsUsersSaysWhatIsMissing)
{
    // An empty directory as PATH guarantees that xdg-open cannot be found.
    TempDir emptyPath;
    start({{"PATH", emptyPath.path().string()}});
    const std::string missing = "Mirel opens folders and web pages with xdg-open, which is not installed. Install the "
                                "xdg-utils package, then try again.";
    EXPECT_EQ(call(1, "plugin_download_folder", json::object()), json({{"id", 1}, {"reject", missing}}));
    // "setup" is a known page, unlike "help" in the first test, so the refusal here comes from the
    // missing opener.
    EXPECT_EQ(call(2, "google_help", {{"page", "setup"}}), json({{"id", 2}, {"reject", missing}}));
}

} // namespace
} // namespace mirel
