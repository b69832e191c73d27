// The menu panel on the offscreen platform: what it decides, as tables;
// its rows and buttons driving the real menu state; pictures of the home
// and models pages in build/menu-snapshots/ to look at.

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/controls/DownloadBar.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/MenuModelDetails.h"
#include "native/notch/menu/view/pages/HomePage.h"
#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/menu/view/pages/ModelsPage.h"
#include "native/notch/menu/view/pages/RecommendedModelRow.h"
#include "native/notch/testing/Snapshot.h"

namespace mirel::notch {
namespace {

using nlohmann::json;
using Kind = MenuPage::Kind;

using testing::widgetsOf;

// Adds to the shared menu fixture a way to feed the state a `config` message, with the fixture's
// agent list passed alongside it.
struct PanelFixture : testing::MenuFixture {
    // A `config` with these models, recommendations and agents.
    void configure(json installed, json recommended = json::array(), json extra = json::object())
    {
        // The installed and recommended lists always replace the state's previous lists, so a
        // later call can empty them.
        json config = {{"type", "config"}, {"menuModels", installed}, {"menuRecommendedModels", recommended}};
        // Top-level keys in `extra` override or add to the config, for example `menuRuntimeBusy`
        // or `menuModelOperation`.
        config.update(extra);
        std::vector<WidgetAgent> widgetAgents;
        // Each agent is named "Agent " plus its id, for example "Agent first".
        for (const auto& id : agentIds)
            widgetAgents.push_back(WidgetAgent{.id = id, .name = "Agent " + id});
        state->update(config, widgetAgents);
    }
    std::vector<std::string> agentIds;
};

// An installed model with chat and image capabilities; the home page treats it as the chat model.
json chatModel()
{
    return PanelFixture::model("chat-1", {"chat", "image"}, {{"name", "Omni 2B"}, {"size", "1.6 GB"}});
}

// A recommended model with chat capability only; `extra` adds keys such as `canDownload` or
// `name`.
json recommended(std::string id, json extra = json::object())
{
    return PanelFixture::model(id, {"chat"}, extra);
}

// The header table: home shows the download hint only without a chat model, and Open is enabled
// only with one. Every other page backs to home, except a model page, which backs to the models
// list titled "Intelligence".
TEST(MenuPanelDecisions, HeaderByPage)
{
    struct Case {
        MenuPage page;
        bool chat;
        bool home, hint, open;
        std::string backTitle;
        Kind backTo;
    } cases[] = {
        {{}, false, true, true, false, "", Kind::home},
        {{}, true, true, false, true, "", Kind::home},
        {{Kind::models, ""}, true, false, false, false, "Mirel", Kind::home},
        {MenuPage::model("m"), true, false, false, false, "Intelligence", Kind::models},
        {MenuPage::agent("a"), true, false, false, false, "Mirel", Kind::home},
        {{Kind::agents, ""}, false, false, false, false, "Mirel", Kind::home},
        {{Kind::services, ""}, true, false, false, false, "Mirel", Kind::home},
        {{Kind::permissions, ""}, true, false, false, false, "Mirel", Kind::home},
    };
    for (const auto& c : cases) {
        // The page kind as an int identifies the failing row of the table.
        SCOPED_TRACE(int(c.page.kind));
        MenuHeader header = menuHeader(c.page, c.chat);
        EXPECT_EQ(header.home, c.home);
        EXPECT_EQ(header.downloadHint, c.hint);
        EXPECT_EQ(header.openEnabled, c.open);
        EXPECT_EQ(header.backTitle, c.backTitle);
        // `backTo` is only meaningful off the home page.
        if (!c.home) {
            EXPECT_EQ(header.backTo.kind, c.backTo);
        }
    }
}

// The Intelligence row is always enabled and counts every installed model, speech models included.
// Services and Permissions are both enabled by a chat model; Settings is enabled by any agent,
// even without a chat model.
TEST(MenuPanelDecisions, HomeRowsFollowChatModelAndAgents)
{
    struct Case {
        const char* name;
        json models;
        std::vector<std::string> agents;
        std::string intelligence;
        bool services, settings;
    } cases[] = {
        {"nothing", json::array(), {}, "0 installed", false, false},
        {"speech only", json::array({PanelFixture::model("s", {"speech"})}), {"a"}, "1 installed", false, true},
        {"chat", json::array({chatModel(), PanelFixture::model("s", {"speech"})}), {}, "2 installed", true, false},
        {"chat and agents", json::array({chatModel()}), {"a", "b"}, "1 installed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture fixture;
        fixture.agentIds = c.agents;
        fixture.configure(c.models);
        auto rows = homeRows(*fixture.state);
        // The home page always has exactly four rows, in this order.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], (HomeRow{"Intelligence", c.intelligence, "cpu", true, HomeDestination::models}));
        EXPECT_EQ(rows[1], (HomeRow{"Services", "Gmail and Google Calendar", "globe", c.services,
                               HomeDestination::services}));
        EXPECT_EQ(rows[2], (HomeRow{"Permissions", "Microphone and screen", "hand.raised", c.services,
                               HomeDestination::permissions}));
        EXPECT_EQ(rows[3], (HomeRow{"Settings", "Intelligence and voice", "cog", c.settings,
                               HomeDestination::settings}));
    }
}

// From the three cases: the first field follows an installed chat model, the second the presence
// of recommendations, and the third is 12 only when both hold.
TEST(MenuPanelDecisions, ModelsPageSectionsAndRecommendedRows)
{
    {
        PanelFixture fixture;
        fixture.configure(json::array(), json::array({recommended("r")}));
        EXPECT_EQ(modelsPageLayout(*fixture.state), (ModelsPageLayout{false, true, 0}));
        // Reconfiguring the same fixture replaces the earlier lists, so each layout reflects only
        // the latest config.
        fixture.configure(json::array({chatModel()}), json::array({recommended("r")}));
        EXPECT_EQ(modelsPageLayout(*fixture.state), (ModelsPageLayout{true, true, 12}));
        fixture.configure(json::array({chatModel()}));
        EXPECT_EQ(modelsPageLayout(*fixture.state), (ModelsPageLayout{true, false, 0}));
    }

    using Indicator = RecommendedRow::Indicator;
    // A missing `canDownload` counts as room. A busy runtime disables the row but keeps its title.
    // An operation on this model with no progress shows a spinner. Progress of 425 of 1000 shows a
    // bar at 0.425 labelled "42%". Another model's operation leaves this row's download arrow in
    // place.
    struct Case {
        const char* name;
        json model;
        json extra;
        RecommendedRow row;
    } cases[] = {
        {"no room", recommended("r", {{"canDownload", false}}), json::object(),
            {false, "Not enough free storage", Indicator::download, std::nullopt, ""}},
        {"room unknown", recommended("r"), json::object(), {true, "Download Model r", Indicator::download, std::nullopt, ""}},
        {"room", recommended("r", {{"canDownload", true}}), json::object(),
            {true, "Download Model r", Indicator::download, std::nullopt, ""}},
        {"runtime busy", recommended("r"), {{"menuRuntimeBusy", true}},
            {false, "Download Model r", Indicator::download, std::nullopt, ""}},
        {"share unknown", recommended("r"), {{"menuModelOperation", "r"}},
            {true, "Download Model r", Indicator::spinner, std::nullopt, ""}},
        {"42.5%", recommended("r"),
            {{"menuModelOperation", "r"}, {"menuModelProgress", {{"model", "r"}, {"completed", 425}, {"total", 1000}}}},
            {true, "Download Model r", Indicator::bar, 0.425, "42%"}},
        {"another downloads", recommended("r"),
            {{"menuModelOperation", "x"}, {"menuModelProgress", {{"model", "x"}, {"completed", 1}, {"total", 2}}}},
            {true, "Download Model r", Indicator::download, std::nullopt, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture fixture;
        fixture.configure(json::array(), json::array({c.model}), c.extra);
        // Guards the index below; each case configures exactly one recommendation.
        ASSERT_EQ(fixture.state->recommendedModels.get().size(), 1u);
        EXPECT_EQ(recommendedRow(*fixture.state, fixture.state->recommendedModels.get()[0]), c.row);
    }
    // The percentage is truncated, not rounded: 0.999 gives "99%", and only a full 1 gives "100%".
    EXPECT_EQ(downloadPercent(0.999), "99%");
    EXPECT_EQ(downloadPercent(1), "100%");
    EXPECT_EQ(downloadPercent(0), "0%");
}

// The baseline for the view tests: two agents, "first" and "second", one chat model, and one
// recommendation "rec-1" named Omni 4B.
struct ViewFixture : PanelFixture {
    ViewFixture()
    {
        agentIds = {"first", "second"};
        configure(json::array({chatModel()}), json::array({recommended("rec-1", {{"name", "Omni 4B"}})}));
    }
    MenuBarView& view()
    {
        // The view is built lazily, so a test can change `forms` or the state before the first
        // call.
        if (!made) {
            made = std::make_unique<MenuBarView>(*state,
                MenuViewActions{
                    .openChat = [this](const std::optional<std::string>& id) { opened.push_back(id); },
                    .quit = [] {},
                    .openURL = [](const std::string&) {},
                },
                forms);
            made->show();
            // Events are processed once after showing, so layouts settle before the first
            // inspection.
            QApplication::processEvents();
        }
        return *made;
    }
    template <typename T>
    T* body()
    {
        // Queued work such as retired widgets' deletion runs before the body is read; the cast
        // yields nullptr when another page type shows.
        QApplication::processEvents();
        return dynamic_cast<T*>(view().pageBody());
    }
    MenuButton* headerButton()
    {
        // The home header's only button is Open, and every other header's only button is Back, so
        // the first one found is the one the test needs.
        auto found = widgetsOf<MenuButton>(view().header());
        return found.empty() ? nullptr : found.front();
    }
    QImage picture()
    {
        QApplication::processEvents();
        return view().grab().toImage();
    }

    MenuForms forms = standardMenuForms();
    std::vector<std::optional<std::string>> opened;
    // Declared last, the view is destroyed first, before `opened`, which its openChat action
    // writes to.
    std::unique_ptr<MenuBarView> made;
};

TEST(MenuBarView, WithoutAChatModelTheHomeInvitesADownload)
{
    ViewFixture fixture;
    // Going from a speech model to no models exercises the path back to a state without any
    // models.
    fixture.configure(json::array({PanelFixture::model("s", {"speech"})}));
    fixture.configure(json::array());
    auto* home = fixture.body<HomePage>();
    ASSERT_NE(home, nullptr);
    auto texts = widgetsOf<MenuText>(fixture.view().header());
    // With no chat model the hint sits between the title and the Open label.
    ASSERT_EQ(texts.size(), 3u); // title, hint, "Open"
    EXPECT_EQ(texts[1]->text(), QStringLiteral("Download Intelligence to get started"));
    // Without a chat model Open is disabled, as the header table requires.
    EXPECT_FALSE(fixture.headerButton()->isEnabled());
    EXPECT_TRUE(home->rows()[0]->isEnabled());
    EXPECT_FALSE(home->rows()[1]->isEnabled());
    EXPECT_FALSE(home->rows()[2]->isEnabled());
    EXPECT_TRUE(home->rows()[3]->isEnabled());
    auto subtitle = widgetsOf<MenuText>(home->rows()[0]);
    // In a row, index 1 is the subtitle, after the title.
    EXPECT_EQ(subtitle[1]->text(), QStringLiteral("0 installed"));
    testing::recordSnapshot(MIREL_SNAPSHOT_OUT, "menu-home-no-chat", fixture.picture());
}

TEST(MenuBarView, HomeRowsNavigateAndAsk)
{
    ViewFixture fixture;
    auto* home = fixture.body<HomePage>();
    ASSERT_NE(home, nullptr);
    testing::recordSnapshot(MIREL_SNAPSHOT_OUT, "menu-home", fixture.picture());

    // On home the header button is Open; a click opens chat without an agent id.
    QTest::mouseClick(fixture.headerButton(), Qt::LeftButton);
    ASSERT_EQ(fixture.opened.size(), 1u);
    EXPECT_EQ(fixture.opened[0], std::nullopt);

    // Settings opens the first agent, not a new one.
    QTest::mouseClick(home->rows()[3], Qt::LeftButton);
    // Settings lands on the first agent's page.
    EXPECT_EQ(fixture.state->page.get(), MenuPage::agent("first"));

    // Each row's click should change the page and issue exactly one request of its operation.
    struct Case {
        int row;
        Kind page;
        const char* operation;
    } cases[] = {{0, Kind::models, "model-status"}, {1, Kind::services, "services"},
        {2, Kind::permissions, "permissions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // A default `MenuPage` is the home page, so this returns home before each row is tried.
        fixture.view().go({});
        // The body is rebuilt on every page move, so the earlier pointer cannot be reused.
        home = fixture.body<HomePage>();
        ASSERT_NE(home, nullptr);
        // Counting before the click makes earlier requests of the same operation irrelevant.
        auto before = fixture.actions(c.operation).size();
        QTest::mouseClick(home->rows()[std::size_t(c.row)], Qt::LeftButton);
        EXPECT_EQ(fixture.state->page.get().kind, c.page);
        EXPECT_EQ(fixture.actions(c.operation).size(), before + 1);
        // Each of these requests is sent without a value.
        EXPECT_TRUE(fixture.last(c.operation)["value"].is_null());
        // The back button returns home.
        QApplication::processEvents();
        ASSERT_NE(fixture.headerButton(), nullptr);
        EXPECT_EQ(fixture.headerButton()->accessibleName(), QStringLiteral("Back to Mirel"));
    }
    // Answering the pending permissions request fills the state's permissions.
    fixture.answer("permissions", json{{"micGranted", true}});
    EXPECT_EQ(fixture.state->permissions.get()["micGranted"], true);
    // The back button on the permissions page returns home.
    QTest::mouseClick(fixture.headerButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.state->page.get().kind, Kind::home);
}

// The footer stands 10 under the last row: the stack's spacing of 4 and
// its own inset of 6.
TEST(MenuBarView, HomeFooterGap)
{
    ViewFixture fixture;
    auto* home = fixture.body<HomePage>();
    ASSERT_NE(home, nullptr);
    QApplication::processEvents();
    auto texts = widgetsOf<MenuText>(home);
    MenuText* footer = nullptr;
    for (MenuText* text : texts) {
        if (text->text() == QStringLiteral("Double-tap right Super to open chat"))
            footer = text;
    }
    ASSERT_NE(footer, nullptr);
    QWidget* lastRow = home->rows().back();
    // `bottom()` is `top() + height() - 1`, so subtracting one more gives the empty pixels between
    // the two widgets.
    EXPECT_EQ(footer->geometry().top() - lastRow->geometry().bottom() - 1, 10);
}

// A page change cross-fades over 0.14 s: the first frame is the old page,
// the last the new one, the middle a blend of both. With reduce motion the
// new page shows at once.
TEST(MenuBarView, PageChangeFades)
{
    // Motion is switched on for this test so the fade actually runs.
    testing::MotionOn motion;
    ViewFixture fixture;
    QImage home = fixture.picture();
    fixture.view().go({Kind::models, ""});
    PageFade* fade = fixture.view().pageFade();
    // `go` starts the fade synchronously, before any event processing.
    ASSERT_TRUE(fade->motion().running());
    ASSERT_TRUE(fade->isVisible());
    std::vector<QImage> frames;
    for (double share : {0.0, 0.5, 1.0}) {
        // Seeking to a share of the fade and grabbing a frame captures that instant; seeking to 1
        // ends the fade and hides the overlay.
        fade->motion().seek(share);
        frames.push_back(fixture.picture());
    }
    EXPECT_FALSE(fade->isVisible());
    QImage models = fixture.picture();
    // The ends must match the plain pages almost exactly, while the middle must differ from both,
    // proving a blend.
    EXPECT_LT(testing::snapshotDifference(frames[0], home), 0.001);
    EXPECT_LT(testing::snapshotDifference(frames[2], models), 0.001);
    EXPECT_GT(testing::snapshotDifference(frames[1], home), 0.005);
    EXPECT_GT(testing::snapshotDifference(frames[1], models), 0.005);
    const char* names[] = {"menu-page-fade-start", "menu-page-fade-middle", "menu-page-fade-end"};
    for (int i = 0; i < 3; ++i)
        testing::recordSnapshot(MIREL_SNAPSHOT_OUT, names[i], frames[std::size_t(i)]);

    // The Settings row fades too.
    fixture.view().go({});
    // Finishing the fade of the return home so that the next check sees only the Settings row's
    // fade.
    fade->motion().seek(1);
    auto* page = fixture.body<HomePage>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->rows()[3], Qt::LeftButton);
    // The Settings row goes through `editAgent`, not `go`, and still fades.
    EXPECT_TRUE(fade->motion().running());
    fade->motion().seek(1);

    // A page the state changes by itself (an agent removed) does not.
    fixture.state->page.set({Kind::services, ""});
    EXPECT_FALSE(fade->motion().running());

    // With reduced motion, even a navigation shows the new page at once and no overlay appears.
    setMotionReduced(true);
    fixture.view().go({Kind::models, ""});
    EXPECT_FALSE(fade->motion().running());
    EXPECT_FALSE(fade->isVisible());
}

TEST(MenuBarView, ModelsPageShowsTheDownloadShare)
{
    ViewFixture fixture;
    // The page is set on the state directly; this does not fade but still builds the models body.
    fixture.state->page.set({Kind::models, ""});
    auto* page = fixture.body<ModelsPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->recommendedRows().size(), 1u);
    auto* row = page->recommendedRows()[0];
    EXPECT_TRUE(row->arrow()->isVisible());
    EXPECT_EQ(row->button()->toolTip(), QStringLiteral("Download Omni 4B"));

    fixture.configure(json::array({chatModel()}), json::array({recommended("rec-1", {{"name", "Omni 4B"}})}),
        {{"menuModelOperation", "rec-1"},
            {"menuModelProgress", {{"model", "rec-1"}, {"completed", 425}, {"total", 1000}}}});
    QApplication::processEvents();
    // Same row object: the config changed no page, so the body was refreshed, not rebuilt.
    ASSERT_EQ(page->recommendedRows()[0], row); // only its indicator changed
    EXPECT_FALSE(row->arrow()->isVisible());
    EXPECT_TRUE(row->bar()->isVisible());
    EXPECT_EQ(row->percent()->text(), QStringLiteral("42%"));
    // The bar is 50 wide, so 425 of 1000 fills 21.25 pixels.
    EXPECT_EQ(row->bar()->width(), 50);
    EXPECT_DOUBLE_EQ(row->bar()->filledWidth(), 0.425 * 50);
    testing::recordSnapshot(MIREL_SNAPSHOT_OUT, "menu-models-42", fixture.picture());

    // An installed model opens its own page, whose header returns to the list.
    auto rows = widgetsOf<MenuRow>(page);
    QTest::mouseClick(rows.front(), Qt::LeftButton);
    EXPECT_EQ(fixture.state->page.get(), MenuPage::model("chat-1"));
    QApplication::processEvents();
    // A model page's back button names the models list.
    EXPECT_EQ(fixture.headerButton()->accessibleName(), QStringLiteral("Back to Intelligence"));

    // Without room the row is disabled, with its reason as help.
    fixture.state->page.set({Kind::models, ""});
    // With no room the recommendation's button is disabled, and the reason is its tool tip.
    fixture.configure(json::array(), json::array({recommended("rec-1", {{"canDownload", false}})}));
    page = fixture.body<ModelsPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->recommendedRows()[0]->button()->isEnabled());
    EXPECT_EQ(page->recommendedRows()[0]->button()->toolTip(), QStringLiteral("Not enough free storage"));
    // Reconfiguring without `canDownload` restores room, and the click issues a download for
    // rec-1.
    fixture.configure(json::array(), json::array({recommended("rec-1")}));
    page = fixture.body<ModelsPage>();
    QTest::mouseClick(page->recommendedRows()[0]->button(), Qt::LeftButton);
    EXPECT_EQ(fixture.last("download-model")["value"], "rec-1");
}

// A removal's confirmation opens below the fold of a model with context
// lengths: the page scrolls it into view, all of it.
TEST(MenuBarView, TheDeleteConfirmationScrollsItselfIntoView)
{
    // The model has four context lengths, which pushes the delete row's confirmation below the
    // visible area.
    ViewFixture fixture;
    json model = PanelFixture::model("chat-1", {"chat", "image"},
        {{"name", "Omni 2B"}, {"size", "1.6 GB"}, {"contextSize", 8192}, {"contextSizes", {4096, 8192, 16384, 32768}}});
    fixture.configure(json::array({model}));
    fixture.view().go(MenuPage::model("chat-1"));
    auto* page = fixture.body<MenuModelDetails>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->deleteRow(), Qt::LeftButton);
    QApplication::processEvents();
    // Processing events twice gives the confirmation's layout and the scroll that follows it time
    // to run.
    QApplication::processEvents();
    auto areas = widgetsOf<QScrollArea>(&fixture.view());
    // The scroll area is the one that holds the page; the view may contain others.
    auto scroll = std::find_if(areas.begin(), areas.end(), [&](QScrollArea* area) { return area->isAncestorOf(page); });
    ASSERT_NE(scroll, areas.end());
    QWidget* viewport = (*scroll)->viewport();
    QWidget* confirmation = page->confirmation();
    ASSERT_TRUE(confirmation->isVisible());
    // The confirmation's rectangle in viewport coordinates; it must lie wholly inside the
    // viewport.
    QRect shown(confirmation->mapTo(viewport, QPoint(0, 0)), confirmation->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << "the confirmation at " << shown.y() << " to " << shown.bottom()
                                                  << " of a view " << viewport->height() << " high";
    testing::recordSnapshot(MIREL_SNAPSHOT_OUT, "menu-model-delete", fixture.picture());
}

// A form plugged into its slot is shown on its page and refreshed with
// every change of the state until the page changes.
struct CountingForm final : MenuPageView {
    // Holds a reference to the caller's counter, which must outlive the form.
    explicit CountingForm(int& refreshes)
        : refreshes_(refreshes)
    {
    }
    void refresh() override { ++refreshes_; }
    int& refreshes_;
};

// The slots are replaced before `view()` first builds the view, so the view copies these test
// forms.
TEST(MenuBarView, FormsPlugIntoTheirPages)
{
    ViewFixture fixture;
    int refreshes = 0;
    std::vector<std::string> modelForms;
    fixture.forms.services = [&](const MenuFormContext&) { return new CountingForm(refreshes); };
    fixture.forms.model = [&](const MenuFormContext&, const MenuModel& model) {
        modelForms.push_back(model.id);
        return new MenuPageView;
    };
    fixture.view().go({Kind::services, ""});
    ASSERT_NE(fixture.body<CountingForm>(), nullptr);
    fixture.state->servicesError.set("Offline.");
    // One state change while the services page shows gives exactly one refresh.
    EXPECT_EQ(refreshes, 1);
    fixture.view().go(MenuPage::model("chat-1"));
    // A missing model never reaches the model slot, and the blank page shows instead; only chat-1
    // was built.
    fixture.view().go(MenuPage::model("missing"));
    EXPECT_EQ(modelForms, std::vector<std::string>{"chat-1"});
    // After the page changed, the counting form is no longer the body, so it gets no more
    // refreshes.
    EXPECT_EQ(dynamic_cast<CountingForm*>(fixture.view().pageBody()), nullptr);
}

TEST(MenuBarView, LightOrDarkFromTheApplicationPalette)
{
    ViewFixture fixture;
    QPalette original = QApplication::palette();
    for (bool dark : {false, true}) {
        QPalette palette = original;
        // A near-black or near-white window colour decides dark or light.
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        // Setting the application palette sends the change that `applyAppearance` listens for;
        // events are processed before the check.
        QApplication::setPalette(palette);
        QApplication::processEvents();
        EXPECT_EQ(paletteIsDark(fixture.view().palette()), dark);
        // The models page is shown at 42% in each appearance so both snapshots cover the bar and
        // its label.
        fixture.state->page.set({Kind::models, ""});
        fixture.configure(json::array({chatModel()}), json::array({recommended("rec-1", {{"name", "Omni 4B"}})}),
            {{"menuModelOperation", "rec-1"},
                {"menuModelProgress", {{"model", "rec-1"}, {"completed", 425}, {"total", 1000}}}});
        testing::recordSnapshot(MIREL_SNAPSHOT_OUT, std::string("menu-models-42-") + (dark ? "dark" : "light"),
            fixture.picture());
        fixture.state->page.set({});
        testing::recordSnapshot(MIREL_SNAPSHOT_OUT, std::string("menu-home-") + (dark ? "dark" : "light"),
            fixture.picture());
    }
    // The original palette is restored so later tests start from it.
    QApplication::setPalette(original);
}

} // namespace
} // namespace mirel::notch

// Runs every test here on the offscreen platform.
int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}

