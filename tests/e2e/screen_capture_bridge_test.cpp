// The widget's screenshot requests through the whole desktop program: the
// page bridge on its standard streams, the fake widget program in its
// resource folder, and a private Xvfb display that grants screen access.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::TempDir;

const json kScreenOn = json::parse(R"({"type":"config","globalAccess":{"screenEnabled":true}})");

class ScreenCaptureBridge : public testing::DesktopBridge {
protected:
    void SetUp() override
    {
        // Two screens of different sizes, so a picture's size shows which one was taken: display 1
        // is 320x200 and display 2 is 160x120.
        xvfb_ = testing::XvfbServer::start({{320, 200}, {160, 120}});
        // The skip comes before DesktopBridge::SetUp, so no desktop is started without a display.
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        DesktopBridge::SetUp();
    }

    // Starts the desktop on the private display with the widget playing `text`.
    void startWith(const std::string& text, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        script(text);
        // Entries are appended after the caller's, so every start points at the private display
        // and writes its capture log under home_.
        extra.emplace_back("DISPLAY", xvfb_->display());
        extra.emplace_back("FAKE_SCREENCAPTURE_LOG", (home_ / "capture.log").string());
        start(extra);
    }

    // The next line the widget reports having read with this "type".
    json widgetRead(const std::string& type)
    {
        // A widget report is a payload of type "fake-read" whose "line" field holds the JSON text
        // it read. Any other line yields null, and text that does not parse yields a discarded
        // value, since exceptions are off; neither is an object.
        auto readLine = [](const json& line) {
            if (!line.contains("payload") || !line["payload"].is_object()
                || line["payload"].value("type", "") != "fake-read")
                return json();
            return json::parse(line["payload"].value("line", ""), nullptr, false);
        };
        json found = take([&](const json& line) {
            json read = readLine(line);
            return read.is_object() && read.value("type", "") == type;
        });
        // When no matching line was found, the null comes back as it is instead of being parsed.
        return found.is_null() ? found : readLine(found);
    }

    // Each line of the fake program's log is one run's arguments. If the log file was never
    // written, the stream fails at once and the list is empty.
    std::vector<std::string> captureLog()
    {
        std::vector<std::string> lines;
        std::ifstream in(home_ / "capture.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
};

std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 24 bytes are needed to read both fields. A short or non-PNG file gives {0, 0}, which no test
    // expects.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0)
        return {0, 0};
    // Reads four bytes big-endian, e.g. 00 00 00 A0 gives 160.
    auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    // Offsets 16 and 20 hold the width and height in the PNG header chunk.
    return {be32(16), be32(20)};
}

TEST_F(ScreenCaptureBridge, TheWidgetsRequestIsAnsweredWithThePathOfTheScreenshot)
{
    // The second request has no id and names display 17, which the two-screen server lacks, so it
    // must be refused.
    startWith("await config\n"
          "send {\"type\":\"screen-capture\",\"id\":\"c1\",\"tabId\":\"tab-1\",\"display\":2}\n"
          "send {\"type\":\"screen-capture\",\"display\":17}\n",
        {{"MIREL_TEST_SCREEN_CAPTURE_PROGRAM", (testing::buildDirectory() / "tests/fakes/fake-screencapture").string()}});
    EXPECT_EQ(send(1, kScreenOn), json({{"id", 1}, {"resolve", nullptr}}));

    // The two requests run side by side, so their answers may come in either order.
    std::map<std::string, json> answers;
    for (int i = 0; i < 2; ++i) {
        json answer = widgetRead("screen-capture-result");
        // Answers are keyed by id, with "none" for the one whose id is null, so arrival order does
        // not matter.
        answers[answer.value("id", json()).is_null() ? "none" : answer["id"].get<std::string>()] = answer;
    }
    // Two entries means the two answers carried different ids.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers["none"], json::parse(R"({"error":"Invalid screen selection.","id":null,"tabId":null,"type":"screen-capture-result"})"));
    const json& taken = answers["c1"];
    EXPECT_EQ(taken["tabId"], "tab-1");
    ASSERT_TRUE(taken.contains("path")) << taken;
    std::string path = taken["path"];
    auto folder = home_ / "cache/com.mirel.desktop/screen-context";
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
    // The desktop passes the requested display number through unchanged as -D 2, and the fake
    // program ran exactly once, for the valid request.
    EXPECT_EQ(captureLog(), std::vector<std::string>{"-x -t png -D 2 " + path});
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(ScreenCaptureBridge, TheRealScreenshotProgramPicturesTheRequestedDisplay)
{
    // No program named: the desktop runs mirel-screencapture from beside itself.
    startWith("await config\nsend {\"type\":\"screen-capture\",\"id\":\"real\",\"display\":2}\n");
    EXPECT_EQ(send(1, kScreenOn), json({{"id", 1}, {"resolve", nullptr}}));
    json answer = widgetRead("screen-capture-result");
    ASSERT_TRUE(answer.contains("path")) << answer;
    // Display 2 is the 160x120 screen, so this size proves the right screen was pictured.
    EXPECT_EQ(pngSize(answer["path"]), std::make_pair(160u, 120u));
}

TEST_F(ScreenCaptureBridge, RefusalsReachTheWidget)
{
    struct Case {
        const char* name;
        json config;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string error;
    } cases[] = {
        {"screen switch off", json::parse(R"({"type":"config","globalAccess":{"screenEnabled":false}})"), {},
            "Screen capture is disabled in Permissions."},
        {"access denied", kScreenOn, {{"MIREL_TEST_SCREEN_ACCESS", "denied"}},
            "Screen capture is not available. Mirel cannot connect to the X display."},
    };
    for (const auto& c : cases) {
        // Each case starts its own desktop, so lines kept from the previous one are dropped first.
        pending_.clear();
        startWith("await config\nsend {\"type\":\"screen-capture\",\"id\":\"r\",\"display\":1}\n", c.environment);
        EXPECT_EQ(send(1, c.config), json({{"id", 1}, {"resolve", nullptr}})) << c.name;
        EXPECT_EQ(widgetRead("screen-capture-result"),
            json({{"type", "screen-capture-result"}, {"id", "r"}, {"tabId", nullptr}, {"error", c.error}}))
            << c.name;
        // Closing the bridge input must end the desktop with status 0 before the next case starts.
        desktop_->closeInput();
        auto status = desktop_->waitExit();
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exitedWith(0)) << c.name;
    }
    // Neither refusal may run the capture program, so no log line was written.
    EXPECT_TRUE(captureLog().empty());
}

} // namespace
} // namespace mirel
