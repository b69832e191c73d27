// The menu's views and dialogs on a real X server, light and dark, without
// a compositing manager and with one (xcompmgr): every page and form (its
// lists open one by one, a removal's confirmation), the "Software Update"
// window and the About dialog are drawn on screen, photographed into
// build/menu-snapshots/xvfb-views/ to look at, and every text they show
// reads at 4.5:1 or better against what it is drawn on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "common/process/process.h"
#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/AboutDialog.h"
#include "native/notch/menu/view/AppIcon.h"
#include "native/notch/menu/view/SoftwareUpdateWindow.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/MenuAgentForm.h"
#include "native/notch/menu/view/forms/MenuModelDetails.h"
#include "native/notch/menu/view/forms/MenuSelectionField.h"
#include "native/notch/menu/view/forms/SelectionHeader.h"
#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/testing/Contrast.h"
#include "native/notch/testing/OffscreenWidgets.h"
#include "tests/support/child_harness.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include "native/notch/testing/MenuOnScreen.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;

// The Xvfb screen size. main passes it to XvfbServer::start, and SetUp passes it to the screen
// capture.
constexpr QSize kScreen{1280, 800};
// The chat model's id: chatModel, the agent in menuConfig, the model page navigation and the
// fixture's agent all refer to it.
const char* const kChat = "LiquidAI/LFM3-Omni-2B-GGUF";

// The X server of the whole program, made before the application.
std::unique_ptr<mirel::testing::XvfbServer>& server()
{
    // A function-local static, so main can fill it before QApplication exists and the fixture can
    // read it. It stays null when tests are only listed or Xvfb failed to start, and SetUp turns
    // that into a skip.
    static std::unique_ptr<mirel::testing::XvfbServer> made;
    return made;
}

// The palette a desktop in the dark style gives its applications.
QPalette darkDesktopPalette()
{
    // Starts from the style's standard palette, so any role not set below keeps its value. Only
    // the Active and Inactive groups get the dark colours.
    QPalette palette = QApplication::style()->standardPalette();
    const QColor window(45, 45, 48), text(235, 235, 235), base(30, 30, 32), button(60, 60, 64);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Light, QColor(80, 80, 84));
        palette.setColor(group, QPalette::Midlight, QColor(70, 70, 74));
        palette.setColor(group, QPalette::Mid, QColor(50, 50, 54));
        palette.setColor(group, QPalette::Dark, QColor(25, 25, 27));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    // In the Disabled group only the three text roles are set, to a grey between the dark
    // backgrounds and the light text.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    return palette;
}

json chatModel()
{
    return {{"id", kChat}, {"name", "Omni 2B"}, {"capabilities", {"chat", "image"}}, {"size", "1.6 GB"},
        {"contextSize", 8192}, {"contextSizes", {4096, 8192, 16384, 32768}}};
}

// A menu with a chat model, voices, a transcription model, a download at
// 42% and an update on offer, whose agent uses them.
json menuConfig()
{
    // Three installed models, one for each kind the agent form selects: chat, speech with two
    // voices, and transcription.
    json models = json::array({chatModel(),
        testing::MenuFixture::model("local:kokoro", {"speech"}, {{"name", "Kokoro"}, {"voices", {"af_heart", "bf_emma"}}}),
        testing::MenuFixture::model("whisper", {"transcribe"}, {{"name", "Whisper Base"}, {"size", "0.1 GB"}})});
    // 425 completed of 1000 is the 42% download named above. The recommended model being
    // downloaded is the same id as menuModelOperation.
    return {{"type", "config"}, {"menuModels", models},
        {"menuRecommendedModels",
            json::array({{{"id", "LiquidAI/LFM3-Omni-4B-GGUF"}, {"name", "Omni 4B"}, {"capabilities", {"chat"}},
                {"size", "3.1 GB"}, {"canDownload", true}, {"bestMatch", true}}})},
        {"menuModelOperation", "LiquidAI/LFM3-Omni-4B-GGUF"},
        {"menuModelProgress", {{"model", "LiquidAI/LFM3-Omni-4B-GGUF"}, {"completed", 425}, {"total", 1000}}},
        {"menuAgents",
            json::array({{{"id", "a1"}, {"name", "Mirel"}, {"model", kChat}, {"speechModel", "local:kokoro"},
                {"voice", "af_heart"}, {"speechLanguage", "auto"}, {"transcribeModel", "whisper"}}})},
        {"appVersion", "0.2.0"}};
}

// One look per test instance. name becomes the test-name suffix and the snapshot-file suffix.
struct Look {
    bool dark;
    bool compositor;
    const char* name;
};

class MenuViewsOnScreen : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override
    {
        // A null server means main skipped or failed to start Xvfb, so every instance skips rather
        // than fails.
        if (!server())
            GTEST_SKIP() << "Xvfb is not available";
        // The desk opens its own connection to the server. screen_ captures regions of the
        // kScreen-sized screen through it.
        desk_ = std::make_unique<mirel::testing::X11Desk>(server()->display());
        ASSERT_TRUE(desk_->ok());
        screen_.emplace(*desk_, kScreen);
        // Only the composited looks start xcompmgr. The test waits up to 10 s for the desk to
        // report it running, so photos are taken under the compositor.
        if (GetParam().compositor) {
            auto program = mirel::findExecutable("xcompmgr");
            if (!program)
                GTEST_SKIP() << "xcompmgr is not installed";
            compositor_ = std::make_unique<ChildHarness>(
                ChildHarness::Options{.executable = *program, .environment = {{"DISPLAY", server()->display()}}});
            ASSERT_TRUE(waitFor([&] { return desk_->compositorRunning(); }, 10s)) << "xcompmgr did not start";
        }
        // The application palette is process-wide. It is saved here and restored in TearDown, so a
        // dark look does not carry into the next instance.
        original_ = QApplication::palette();
        QApplication::setPalette(GetParam().dark ? darkDesktopPalette() : QApplication::style()->standardPalette());
        // The state is filled before any view is built, so the first page already shows the loaded
        // config.
        menu_.state->update(menuConfig(), {{.id = "a1", .name = "Mirel", .model = kChat}});
    }
    void TearDown() override
    {
        QApplication::setPalette(original_);
        // Resetting the harness stops xcompmgr. Waiting until the desk no longer sees it keeps the
        // next, possibly uncomposited, instance from photographing under it. The desk_ check
        // covers a SetUp that skipped before making the desk.
        compositor_.reset();
        if (desk_)
            waitFor([&] { return !desk_->compositorRunning(); }, 10s);
    }

    // `window` on screen once it holds still: saved, and its texts measured.
    void photograph(QWidget* window, QWidget* texts, const std::string& name)
    {
        std::optional<QImage> still;
        QImage last;
        int same = 0;
        // Captures repeatedly until three consecutive captures equal the one before. Frames
        // A,B,B,B,B give same = 0,0,1,2,3, and the fifth returns true. After 10 s the last capture
        // is used anyway.
        waitFor(
            [&] {
                QApplication::processEvents();
                QImage now = screen_->capture(window->frameGeometry());
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 3;
            },
            10s);
        // An empty capture would leave nothing to save or measure, so the test stops here.
        ASSERT_FALSE(last.isNull());
        testing::recordSnapshot(mirel::testing::buildDirectory() / "menu-snapshots/xvfb-views",
            name + "-" + GetParam().name, last);
        // The text widget's position inside the captured frame image: its offset in the window's
        // client area, plus the gap from frame corner to client corner. For the frameless window
        // that gap is zero.
        QPoint offset = texts->mapTo(window, QPoint(0, 0)) + (window->geometry().topLeft() - window->frameGeometry().topLeft());
        // Tells textsBelow what each widget shows. A MenuText reports its text, a MenuSwitch
        // reports an empty string, and any other widget reports nullopt.
        testing::TextOf menuText = [](QWidget* widget) -> std::optional<QString> {
            if (auto* text = dynamic_cast<MenuText*>(widget))
                return text->text();
            if (dynamic_cast<MenuSwitch*>(widget))
                return QString(); // its title is for assistive technology; it draws none
            return std::nullopt;
        };
        // Every text must reach a contrast of 4.5:1. The expected empty list means no text fell
        // below that.
        EXPECT_EQ(testing::textsBelow(texts, last, 4.5, offset, menuText), std::vector<std::string>{}) << name;
    }

    testing::MenuFixture menu_;
    std::unique_ptr<mirel::testing::X11Desk> desk_;
    std::optional<testing::MenuOnScreen> screen_;
    std::unique_ptr<ChildHarness> compositor_;
    QPalette original_;
};

TEST_P(MenuViewsOnScreen, EveryPageReads)
{
    // A frameless top-level window, so the captured frame holds only the view.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    // Only quit gets a callable, a no-op. The other peers are left empty.
    auto* view = new MenuBarView(*menu_.state, {.openChat = {}, .quit = [] {}, .openURL = {}});
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.setGeometry(100, 100, MenuBarView::kWidth, MenuBarView::kHeight);
    window.show();
    // Processes events first, so the page switch requested by go() or editAgent has happened
    // before the page body is read.
    auto body = [&] {
        QApplication::processEvents();
        return view->pageBody();
    };

    photograph(&window, view, "home");
    view->go({MenuPage::Kind::models, ""});
    photograph(&window, view, "models");

    view->go(MenuPage::model(kChat));
    auto* details = dynamic_cast<MenuModelDetails*>(body());
    ASSERT_NE(details, nullptr);
    // Clicking the delete row brings up the removal's confirmation, which the next photo records.
    details->deleteRow()->click();
    photograph(&window, view, "model-delete");

    // The services result is given before navigating, so the page opens with one connection
    // listed.
    menu_.state->servicesResult(json{{"connections", {{{"id", "gmail"}, {"email", "ada@example.com"}}}}}, std::nullopt);
    view->go({MenuPage::Kind::services, ""});
    photograph(&window, view, "services");
    menu_.state->permissions.set(
        {{"microphoneEnabled", true}, {"micGranted", true}, {"screenEnabled", false}, {"screenGranted", true}});
    view->go({MenuPage::Kind::permissions, ""});
    photograph(&window, view, "permissions");

    // Goes back home before editing the agent. editAgent then brings up the agent form that body()
    // returns.
    view->go({});
    menu_.state->editAgent("a1");
    auto* form = dynamic_cast<MenuAgentForm*>(body());
    ASSERT_NE(form, nullptr);
    photograph(&window, view, "settings");
    // Opens each selection field in turn. The second header click closes it again, so each photo
    // shows exactly one open list.
    for (const char* field : {"model", "speechModel", "transcribeModel"}) {
        MenuSelectionField* selection = form->field(field);
        ASSERT_NE(selection, nullptr) << field;
        selection->header()->click();
        ASSERT_TRUE(selection->expanded());
        // The page as the user scrolls it to the open list.
        QApplication::processEvents();
        // Walks up from the field to the first scroll area that contains the form, then scrolls it
        // so the open list is in view with zero margins.
        for (QWidget* above = selection->parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above); area && area->isAncestorOf(form)) {
                area->ensureWidgetVisible(selection->list(), 0, 0);
                break;
            }
        }
        photograph(&window, view, std::string("settings-") + field + "-open");
        selection->header()->click();
    }

    // Without a chat model the rows that need one are unavailable.
    view->go({});
    // A copy of the config with no installed models, and an agent without a model.
    json bare = menuConfig();
    bare["menuModels"] = json::array();
    menu_.state->update(bare, {{.id = "a1", .name = "Mirel"}});
    photograph(&window, view, "home-no-model");
}

TEST_P(MenuViewsOnScreen, TheDialogsRead)
{
    // The About dialog gets an icon from the install prefix and the build-defined icon at 64 px.
    // It is both the window captured and the widget whose texts are measured.
    AboutDialog about(QStringLiteral("0.2.0"),
        appIcon("/opt/mirel", MIREL_NOTCH_ICON, 64));
    about.show();
    photograph(&about, &about, "about");
    about.close();

    // The window is built before the state learns of the 0.3.0 update, so it must pick up the
    // change. Its notes run two lines.
    SoftwareUpdateWindow update(*menu_.state,
        appIcon("/opt/mirel", MIREL_NOTCH_ICON, 72));
    menu_.state->update({{"type", "config"}, {"appVersion", "0.2.0"},
                            {"menuUpdate", {{"version", "0.3.0"}, {"notes", "Faster replies.\nA quieter terminal."}}}},
        {});
    update.show();
    photograph(&update, &update, "software-update");
}

// Four looks, light and dark, each with and without a compositor. Each look's name becomes its
// instance's suffix.
INSTANTIATE_TEST_SUITE_P(Looks, MenuViewsOnScreen,
    ::testing::Values(Look{false, false, "light"}, Look{true, false, "dark"}, Look{false, true, "lightComposited"},
        Look{true, true, "darkComposited"}),
    [](const ::testing::TestParamInfo<Look>& look) { return std::string(look.param.name); });

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    // Listing the tests needs no X server.
    bool listing = false;
    // Any argument starting with --gtest_list_tests marks a listing run, which needs no Xvfb.
    for (int i = 1; i < argc; ++i)
        listing = listing || std::string_view(argv[i]).starts_with("--gtest_list_tests");
    if (!listing)
        mirel::notch::server()
            = mirel::testing::XvfbServer::start({{mirel::notch::kScreen.width(), mirel::notch::kScreen.height()}});
    // Qt reads DISPLAY and QT_QPA_PLATFORM when QApplication is made, so both are set before it.
    // Without a server the offscreen platform still lets the application start, and each instance
    // then skips in SetUp.
    if (mirel::notch::server()) {
        qputenv("DISPLAY", QByteArray::fromStdString(mirel::notch::server()->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Fonts, reduced motion and the menu resource folder are set once, before InitGoogleTest and
    // before any test builds a widget.
    mirel::notch::testing::pinSnapshotFonts();
    mirel::notch::setMotionReduced(true);
    mirel::notch::setMenuResourceFolder(QStringLiteral(MIREL_NOTCH_RESOURCES));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
