// The skill commands of mirel-desktop through its page bridge: with the
// file-panel hook answering for the user, and once with the real dialog on
// a private X display, found and dismissed the way a user would; the dialog
// is one of Mirel's windows to the desktop (its class and icon).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "common/fs/files.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/process_tree.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include "tests/support/nested_x_client.h"

namespace mirel::testing {
namespace {

class SkillPanelsTest : public DesktopBridge {
protected:
    void answerPanels(const std::string& answer) { std::ofstream(panels_ / "answer") << answer; }
    std::vector<json> panelsShown()
    {
        std::vector<json> shown;
        std::ifstream log(panels_ / "panels.jsonl");
        for (std::string line; std::getline(log, line);)
            shown.push_back(json::parse(line));
        return shown;
    }

    TempDir panels_;
    TempDir files_;
};

TEST_F(SkillPanelsTest, ImportAndExportThroughTheHook)
{
    start({{"MIREL_TEST_FILE_PANEL", panels_.path().string()}});
    std::ofstream(files_ / "SKILL.md") << "# Skill\nDo it.";
    answerPanels((files_ / "SKILL.md").string());
    EXPECT_EQ(rawAnswer(1, "import_skill", json::object()),
        R"({"id":1,"resolve":{"name":"SKILL.md","content":"# Skill\nDo it."}})");

    std::ofstream(files_ / "big.md") << std::string(80'001, 'a');
    answerPanels((files_ / "big.md").string());
    EXPECT_EQ(rawAnswer(2, "import_skill", json::object()), R"({"id":2,"reject":"Choose a skill file under 80 KB."})");

    answerPanels("cancel");
    EXPECT_EQ(rawAnswer(3, "import_skill", json::object()), R"({"id":3,"resolve":null})");

    auto target = files_ / "out.md";
    std::ofstream(target) << "old and longer";
    answerPanels(target.string());
    EXPECT_EQ(rawAnswer(4, "export_skill", {{"content", "new"}}), R"({"id":4,"resolve":)" + json(target.string()).dump() + "}");
    EXPECT_EQ(*readWholeFile(target), "new");
    EXPECT_EQ(rawAnswer(5, "export_skill", {{"content", std::string(100'001, 'x')}}),
        R"({"id":5,"reject":"Skill export is too large."})");

    auto shown = panelsShown();
    ASSERT_EQ(shown.size(), 4u); // the too-large export showed none
    EXPECT_EQ(shown[0]["title"], "Choose a SKILL.md file");
    EXPECT_EQ(shown[0]["filters"], json::parse(R"([{"name":"Markdown skill","extensions":["md"]}])"));
    EXPECT_EQ(shown[3]["title"], "Export skill");
    EXPECT_EQ(shown[3]["defaultName"], "SKILL.md");
}

// Runs xdotool with `arguments` on `display`; its standard output.
std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> arguments)
{
    ChildHarness tool(ChildHarness::Options{"/usr/bin/xdotool", std::move(arguments), {{"DISPLAY", display}}, {}, false});
    if (!tool.started())
        return std::nullopt;
    std::string output;
    while (auto line = tool.readLine(std::chrono::seconds(10)))
        output += *line + "\n";
    auto status = tool.waitExit(std::chrono::seconds(10));
    if (!status || !status->exitedWith(0))
        return std::nullopt;
    return output;
}

TEST_F(SkillPanelsTest, TheRealDialogShowsAndEscapeCancelsIt)
{
    if (!std::filesystem::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto xvfb = XvfbServer::start({{1024, 768}});
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not available";
    start({{"DISPLAY", xvfb->display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(desktop_->writeJson({{"id", 1}, {"invoke", "import_skill"}, {"args", json::object()}}));

    // The dialog appears when the main thread gets to it; look for it by
    // its title until it does.
    std::string window;
    for (int attempt = 0; attempt < 200 && window.empty(); ++attempt) {
        if (auto found = xdotool(xvfb->display(), {"search", "--name", "^Choose a SKILL.md file$"}))
            window = found->substr(0, found->find('\n'));
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << "no dialog titled \"Choose a SKILL.md file\"";
    // A panel is painted in software: showing one loads no GL driver.
    EXPECT_EQ(glDriverFiles(desktop_->pid()), std::vector<std::string>{});
    // The desktop files it under Mirel, whose icon it carries.
    Display* display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(display);
    const ::Window dialog = std::stoul(window);
    EXPECT_EQ(windowClass(display, dialog), "mirel-desktop.Mirel");
    auto icons = windowIcons(display, dialog);
    EXPECT_TRUE(std::any_of(icons.begin(), icons.end(), [](const CarriedIcon& icon) { return icon.drawn; }))
        << icons.size() << " icons";
    XCloseDisplay(display);
    // No window manager runs here to give the dialog focus: ask for it
    // (xdotool gives up on activation without one), then set it directly.
    (void)xdotool(xvfb->display(), {"windowactivate", window});
    ASSERT_TRUE(xdotool(xvfb->display(), {"windowfocus", "--sync", window}));
    ASSERT_TRUE(xdotool(xvfb->display(), {"key", "Escape"}));
    EXPECT_EQ(answer(1), json::parse(R"({"id":1,"resolve":null})"));
}

} // namespace
} // namespace mirel::testing
