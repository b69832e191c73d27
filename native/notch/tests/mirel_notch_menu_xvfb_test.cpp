// The menu of the real mirel-notch on a private X server, with a scripted
// desktop on its pipes: a click on the status button opens the panel, its
// rows send their menu actions, and each page is photographed into
// build/menu-snapshots/ (some compared with tests/snapshots/).
//
// One session runs through the pages in order, one function per page, so
// that a page's function starts where the last one left the panel.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include "native/notch/testing/MenuOnScreen.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using nlohmann::json;

constexpr QSize kScreen{1280, 800};

std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

json chatModel()
{
    return {{"id", "LiquidAI/LFM3-Omni-2B-GGUF"}, {"name", "Omni 2B"}, {"capabilities", {"chat", "image"}},
        {"size", "1.6 GB"}, {"contextSize", 8192}, {"contextSizes", {4096, 8192, 16384, 32768}}};
}

json recommendedModel()
{
    return {{"id", "LiquidAI/LFM3-Omni-4B-GGUF"}, {"name", "Omni 4B"}, {"capabilities", {"chat"}}, {"size", "3.1 GB"},
        {"canDownload", true}};
}

// The desktop's `config`: a chat model, an agent, a recommended model.
json menuConfig(json extra = json::object())
{
    json config = {{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
        {"menuAgents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}, {"model", chatModel()["id"]}}})},
        {"menuModels", json::array({chatModel()})}, {"menuRecommendedModels", json::array({recommendedModel()})},
        {"appVersion", "0.2.0"}};
    config.update(extra);
    return config;
}

class MenuSession {
public:
    MenuSession(const std::string& display, const std::filesystem::path& home)
        : desk_(display)
        , child_({.executable = notchProgram(),
              .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display},
                  {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()},
                  {"HOME", home.string()}}})
    {
    }

    bool start()
    {
        return desk_.ok() && child_.started() && next("screen-permission-status") && child_.writeJson(menuConfig());
    }
    ChildHarness& child() { return child_; }
    mirel::testing::X11Desk& desk() { return desk_; }
    testing::MenuOnScreen& screen() { return screen_; }

    std::optional<json> next(const std::string& type) { return child_.readJsonOfType(type, 30s); }
    std::optional<json> nextAction(const std::string& operation)
    {
        for (;;) {
            auto action = next("menu-action");
            if (!action || (*action)["operation"] == operation)
                return action;
        }
    }
    void answer(const json& action, json data = nullptr)
    {
        child_.writeJson({{"type", "menu-result"}, {"id", action["id"]}, {"data", std::move(data)}});
    }

    QRect button() const { return screen_.button(); }
    QRect panel() const { return screen_.panel(); }
    QImage capture(const QRect& area) { return screen_.capture(area); }
    std::optional<QImage> settled(const QRect& area, const QImage& before = {}, double tolerance = 0)
    {
        return screen_.settled(area, before, tolerance);
    }
    bool panelShown() { return screen_.panelShown(); }
    void click(QPoint inPanel) { screen_.click(inPanel); }
    void snapshot(const std::string& name, const QImage& image, bool compare)
    {
        testing::recordSnapshot(mirel::testing::buildDirectory() / "menu-snapshots", "xvfb-" + name, image,
            compare ? mirel::testing::sourceDirectory() / "tests/snapshots" : std::filesystem::path());
    }

private:
    mirel::testing::X11Desk desk_;
    testing::MenuOnScreen screen_{desk_, kScreen};
    ChildHarness child_;
};

// The status button opens the panel on its home page.
void homePage(MenuSession& session)
{
    ASSERT_TRUE(mirel::testing::waitFor([&] { return session.screen().buttonShown(); }, 15s)) << "no status button";
    session.snapshot("status-button", session.capture(session.button()).scaled(112, 112), false);
    QImage closed = session.capture(session.panel());
    QPoint centre = session.button().center();
    session.desk().click(centre.x(), centre.y());
    auto home = session.settled(session.panel(), closed);
    ASSERT_TRUE(home) << "the panel did not open";
    ASSERT_TRUE(session.panelShown());
    session.snapshot("menu-home", *home, true);
}

// "Intelligence" asks for the models' status and shows the models page;
// a download at 42.5% shows its bar.
void modelsPage(MenuSession& session)
{
    QImage before = session.capture(session.panel());
    session.click(QPoint(120, 80)); // the first row of the home page
    auto status = session.nextAction("model-status");
    ASSERT_TRUE(status);
    EXPECT_TRUE((*status)["value"].is_null());
    session.answer(*status);
    ASSERT_TRUE(session.settled(session.panel(), before));

    before = session.capture(session.panel());
    std::string id = recommendedModel()["id"];
    ASSERT_TRUE(session.child().writeJson(menuConfig(
        {{"menuModelOperation", id}, {"menuModelProgress", {{"model", id}, {"completed", 425}, {"total", 1000}}}})));
    auto models = session.settled(session.panel(), before);
    ASSERT_TRUE(models) << "the download did not show";
    session.snapshot("menu-models-42", *models, true);
}

// Where the panel's pages put what these steps press.
constexpr QPoint kServicesRow{120, 121};
constexpr QPoint kPermissionsRow{120, 168};
constexpr QPoint kSettingsRow{120, 215};
constexpr QPoint kGmailSwitch{303, 104};

std::optional<QImage> pressAndSettle(MenuSession& session, QPoint at)
{
    return session.screen().pressAndSettle(at);
}

// From the models page: the installed model's page, its removal
// confirmation (which scrolls itself into view), then back home.
void modelDeletion(MenuSession& session)
{
    ASSERT_TRUE(pressAndSettle(session, testing::kMenuFirstModelRow)) << "no model page";
    auto confirmation = pressAndSettle(session, testing::kMenuDeleteRow);
    ASSERT_TRUE(confirmation) << "no confirmation";
    session.snapshot("menu-model-delete", *confirmation, false);
    ASSERT_TRUE(pressAndSettle(session, testing::kMenuBack)); // the models page
    ASSERT_TRUE(pressAndSettle(session, testing::kMenuBack)); // home
}

// From home: "Settings" opens the first agent's form.
void agentForm(MenuSession& session)
{
    auto form = pressAndSettle(session, kSettingsRow);
    ASSERT_TRUE(form) << "no agent form";
    session.snapshot("menu-agent-form", *form, true);
    ASSERT_TRUE(pressAndSettle(session, testing::kMenuBack));
}

// From home: the permissions page with the desktop's answer.
void permissionsPage(MenuSession& session)
{
    QImage before = session.capture(session.panel());
    session.click(kPermissionsRow);
    auto ask = session.nextAction("permissions");
    ASSERT_TRUE(ask);
    session.answer(*ask, {{"microphoneEnabled", true}, {"micGranted", true}, {"screenEnabled", false},
                             {"screenGranted", false}});
    auto page = session.settled(session.panel(), before);
    ASSERT_TRUE(page) << "no permissions page";
    session.snapshot("menu-permissions", *page, false);
    ASSERT_TRUE(pressAndSettle(session, testing::kMenuBack));
}

// From home: turning Gmail on closes the panel and asks to connect; the
// panel opened again is still the services page, waiting for the sign-in
// until the desktop answers.
void servicesWhileConnecting(MenuSession& session)
{
    QImage before = session.capture(session.panel());
    session.click(kServicesRow);
    auto ask = session.nextAction("services");
    ASSERT_TRUE(ask);
    session.answer(*ask, {{"connections", json::array()}});
    ASSERT_TRUE(session.settled(session.panel(), before)) << "no services page";

    session.click(kGmailSwitch);
    auto connect = session.nextAction("connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ((*connect)["value"], "gmail");
    ASSERT_TRUE(mirel::testing::waitFor([&] { return !session.panelShown(); }, 10s)) << "the panel stayed open";

    QImage closed = session.capture(session.panel());
    QPoint centre = session.button().center();
    session.desk().click(centre.x(), centre.y());
    auto waiting = session.settled(session.panel(), closed, 0.01); // its spinner turns
    ASSERT_TRUE(waiting) << "the panel did not open again";
    session.snapshot("menu-services-connecting", *waiting, false);

    before = session.capture(session.panel());
    session.answer(*connect, {{"connections", {{{"id", "gmail"}, {"email", "ada@example.com"}}}}});
    EXPECT_TRUE(session.settled(session.panel(), before, 0.01)) << "the sign-in did not end";
}

// Two taps of the right Super key open the widget whatever is open: over
// the open panel, the panel closes and the widget takes the keyboard at the
// top of the screen. Escape closes it again.
void doubleTapOverThePanel(MenuSession& session)
{
    ASSERT_TRUE(session.panelShown());
    const QRect top(kScreen.width() / 2 - 200, 0, 400, 120);
    QImage before = session.capture(top);
    session.desk().doubleTapRightSuper();
    ASSERT_TRUE(mirel::testing::waitFor([&] { return !session.panelShown(); }, 10s)) << "the panel stayed open";
    auto widget = session.settled(top, before, 0.01); // its beam turns
    ASSERT_TRUE(widget) << "the widget did not open";
    EXPECT_TRUE(session.desk().panelHasFocus()) << "the widget does not hold the keyboard";
    session.snapshot("widget-over-closed-menu", *widget, false);
    session.desk().tap(session.desk().code(XK_Escape));
    EXPECT_TRUE(mirel::testing::waitFor([&] { return !session.desk().panelHasFocus(); }, 10s)) << "the widget stayed open";
}

// A right click on the status button shows the application menu beside it;
// its last item, "Quit Mirel", asks the desktop to end.
void applicationMenu(MenuSession& session)
{
    session.desk().tap(session.desk().code(XK_Escape));
    ASSERT_TRUE(mirel::testing::waitFor([&] { return !session.panelShown(); }, 10s)) << "the panel stayed open";
    QRect beside = session.button().adjusted(-200, 0, 0, 140);
    QImage before = session.capture(beside);
    QPoint centre = session.button().center();
    session.desk().click(centre.x(), centre.y(), 3);
    auto shown = session.settled(beside, before);
    ASSERT_TRUE(shown) << "no menu";
    session.snapshot("application-menu", *shown, false);
    EXPECT_FALSE(session.panelShown());
    session.desk().tap(session.desk().code(XK_Up)); // from the top round to the last item
    session.desk().tap(session.desk().code(XK_Return));
    EXPECT_TRUE(session.next("quit")) << "no quit";
}

TEST(MirelNotchMenu, StatusButtonOpensThePanelAndItsPages)
{
    auto server = mirel::testing::XvfbServer::start({{kScreen.width(), kScreen.height()}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    mirel::testing::TempDir home;
    MenuSession session(server->display(), home.path());
    ASSERT_TRUE(session.start()) << session.child().startError();

    homePage(session);
    if (::testing::Test::HasFatalFailure())
        return;
    modelsPage(session);
    if (::testing::Test::HasFatalFailure())
        return;
    for (auto* step : {modelDeletion, agentForm, permissionsPage, servicesWhileConnecting, doubleTapOverThePanel,
             applicationMenu}) {
        step(session);
        if (::testing::Test::HasFatalFailure())
            return;
    }

    session.child().closeInput();
    EXPECT_TRUE(session.child().waitExit(10s).has_value());
}

} // namespace
} // namespace mirel::notch
