// The forms on the offscreen platform, driven with clicks against the real
// menu state in virtual time: what each shows, what a press sends, and a
// picture of each in build/menu-snapshots/ to look at.

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/ContextSizeButton.h"
#include "native/notch/menu/view/forms/MenuAgentForm.h"
#include "native/notch/menu/view/forms/MenuModelDetails.h"
#include "native/notch/menu/view/forms/MenuPermissionsForm.h"
#include "native/notch/menu/view/forms/MenuSelectionField.h"
#include "native/notch/menu/view/forms/MenuServicesForm.h"
#include "native/notch/menu/view/forms/SelectionHeader.h"
#include "native/notch/menu/view/pages/MenuBarView.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MenuFixture;

// A form in a panel-sized window with the menu's dark palette, shown so
// that clicks and visibility behave as on screen; as in the panel, every
// change of the state renders the form again.
struct Panel {
    // Forms are built with no parent; adding one to the window's layout reparents it, so the
    // window deletes it when the panel goes.
    Panel(MenuPageView* form, MenuBarState& state, bool dark = true)
    {
        // The state usually outlives the panel, but this connection is not removed, so the
        // QPointer turns a refresh after the form is deleted into a no-op.
        state.changed.connect([page = QPointer<MenuPageView>(form)] {
            if (page)
                page->refresh();
        });
        window.setPalette(menuPalette(dark));
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(form);
        // Width fixed at 340, the same width `settle` measures heights for.
        window.setFixedWidth(340);
        window.show();
        settle();
    }
    // Lets pending events and layout requests run before measuring, resizes the window to the
    // layout's height, then runs events again so children pick up the new geometry.
    void settle()
    {
        QApplication::processEvents();
        // Wrapped texts need their height for the panel's width.
        auto* layout = window.layout();
        // Height-for-width when any wrapped text needs it; otherwise the plain size hint.
        window.resize(340, layout->hasHeightForWidth() ? layout->totalHeightForWidth(340) : layout->totalSizeHint().height());
        QApplication::processEvents();
    }
    // Settles first so the picture shows the latest state. `MIREL_SNAPSHOT_OUT` is a build-time
    // path, created here if missing.
    void snapshot(const QString& name)
    {
        settle();
        QDir().mkpath(QStringLiteral(MIREL_SNAPSHOT_OUT));
        // A failed save fails the test rather than quietly leaving an old picture.
        EXPECT_TRUE(window.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/") + name + QStringLiteral(".png")));
    }
    QWidget window;
};

// ASSERT inside a void helper only leaves the helper, so the calling test goes on after a null
// widget, with the failure recorded.
void click(QWidget* widget)
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    // Runs queued reactions to the press before the test checks anything.
    QApplication::processEvents();
}

// Reads each header's accessible name, so the list follows the form's own field order.
std::vector<std::string> titles(const MenuAgentForm& form)
{
    std::vector<std::string> found;
    for (auto* field : form.fields())
        found.push_back(field->header()->accessibleName().toStdString());
    return found;
}

// One agent `a1` on `chat-1`, plus the app version that the form's version text shows.
json agentConfig(json models)
{
    return {{"menuModels", std::move(models)},
        {"menuAgents", json::array({{{"id", "a1"}, {"name", "Mirel"}, {"model", "chat-1"}}})},
        {"appVersion", "0.4.1"}};
}

TEST(MenuAgentForm, WithoutModelsThreeFieldsReadNoneAndStayShut)
{
    MenuFixture menu;
    // The agent is opened for editing before the form is built, so the form starts from its draft.
    menu.state->editAgent("a1");
    // Dereferencing `new` only keeps a reference for the checks; ownership passes to the panel's
    // window.
    auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
    Panel panel(&form, *menu.state);
    EXPECT_EQ(titles(form), (std::vector<std::string>{"Intelligence", "Speech", "Transcription"}));
    for (auto* field : form.fields()) {
        SCOPED_TRACE(field->field());
        EXPECT_FALSE(field->header()->isEnabled());
        EXPECT_EQ(field->header()->label(), QStringLiteral("None"));
        // Clicking a disabled header neither opens it nor shows its list.
        click(field->header()); // a disabled field cannot be opened
        EXPECT_FALSE(field->expanded());
        EXPECT_FALSE(field->list()->isVisible());
    }
    EXPECT_FALSE(form.previewButton()->isVisible());

    // A video model makes "Video" appear in its place in the table.
    menu.state->update(agentConfig(json::array({MenuFixture::model("v", {"video"})})), {});
    // No refresh is called here: the update emits `changed`, and the panel's connection renders
    // the form again.
    EXPECT_EQ(titles(form), (std::vector<std::string>{"Intelligence", "Video", "Speech", "Transcription"}));
    EXPECT_TRUE(form.field("videoModel")->header()->isEnabled());
    EXPECT_EQ(form.versionText()->text(), QStringLiteral("0.4.1"));
}

TEST(MenuAgentForm, KokoroShowsLanguageThenVoiceAndItsPreviewAsksWithAnEmptyVoice)
{
    MenuFixture menu;
    // Kokoro has voices, pocket-tts has none, and `local:other` has a voice but is not one of the
    // preview models.
    json models = json::array({MenuFixture::model("chat-1", {"chat"}),
        MenuFixture::model("local:kokoro", {"speech"}, {{"voices", {"af_heart", "bf_emma"}}}),
        MenuFixture::model("local:pocket-tts", {"speech"}), MenuFixture::model("local:other", {"speech"}, {{"voices", {"x"}}})});
    menu.state->update(agentConfig(models), {});
    menu.state->editAgent("a1");
    auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
    Panel panel(&form, *menu.state);

    struct Case {
        const char* speechModel;
        std::vector<std::string> extra;
        bool preview;
    };
    // The preview follows the model and not the voice list: pocket-tts offers one without voices,
    // `local:other` has Voice but no preview, and an empty speech model adds neither.
    std::vector<Case> cases{
        {"local:kokoro", {"Language", "Voice"}, true},
        {"local:pocket-tts", {}, true}, // no voice list, still a preview
        {"local:other", {"Voice"}, false},
        {"", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speechModel);
        // Each change of the draft renders the form again through the panel, so the titles and
        // preview button are read fresh.
        menu.state->changeAgent("speechModel", c.speechModel);
        std::vector<std::string> expected{"Intelligence", "Speech", "Transcription"};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(titles(form), expected);
        EXPECT_EQ(form.previewButton()->isVisible(), c.preview);
    }

    menu.state->changeAgent("speechModel", "local:pocket-tts");
    EXPECT_EQ(form.previewButton()->accessibleName(), QStringLiteral("Preview voice"));
    // The first press sets `previewActive` and sends `preview-voice`; pocket-tts has no voices, so
    // the voice is "".
    click(form.previewButton());
    EXPECT_TRUE(menu.state->previewActive);
    EXPECT_EQ(menu.last("preview-voice")["value"], (json{{"speechModel", "local:pocket-tts"}, {"voice", ""}}));
    EXPECT_EQ(form.previewButton()->accessibleName(), QStringLiteral("Stop preview"));
    EXPECT_EQ(form.previewButton()->toolTip(), QStringLiteral("Stop preview"));

    // While it plays, the button stops it and leaves the flag to the desktop.
    click(form.previewButton());
    // The second press sends one `stop-preview` with no value and no second `preview-voice`.
    // `previewActive` stays true here; the desktop's answer is left to clear it.
    ASSERT_EQ(menu.actions("stop-preview").size(), 1u);
    EXPECT_TRUE(menu.last("stop-preview")["value"].is_null());
    EXPECT_TRUE(menu.state->previewActive);
    EXPECT_EQ(menu.actions("preview-voice").size(), 1u);
}

TEST(MenuAgentForm, AnUnansweredPreviewEndsAfterThirtySecondsWithItsErrorAndRetry)
{
    MenuFixture menu;
    json models = json::array({MenuFixture::model("local:kokoro", {"speech"}, {{"voices", {"af_heart"}}})});
    menu.state->update(agentConfig(models), {});
    menu.state->editAgent("a1");
    // A name of spaces makes the draft incomplete, so the Retry below refuses to save and says
    // why.
    menu.state->changeAgent("name", "   "); // incomplete: Retry reports why
    menu.state->changeAgent("speechModel", "local:kokoro");
    auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
    Panel panel(&form, *menu.state);
    EXPECT_FALSE(form.errorText()->isVisible());

    click(form.previewButton());
    // After choosing kokoro the draft holds its voice `af_heart`, so the request carries it,
    // unlike the empty voice of pocket-tts above.
    EXPECT_EQ(menu.last("preview-voice")["value"], (json{{"speechModel", "local:kokoro"}, {"voice", "af_heart"}}));
    // The preview waits 30 s in the fixture's virtual time: still active at 29 s, ended at 30 s.
    // The event pass lets the form show the error.
    menu.scheduler.advance(29s);
    EXPECT_TRUE(menu.state->previewActive);
    menu.scheduler.advance(1s);
    QApplication::processEvents();
    EXPECT_FALSE(menu.state->previewActive);
    EXPECT_TRUE(form.errorText()->isVisible());
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Mirel did not respond. Try again."));
    EXPECT_TRUE(form.retryButton()->isVisible());
    // Retry repeats the agent's save, not the preview.
    EXPECT_EQ(form.retryButton()->text(), QStringLiteral("Retry saving"));
    panel.snapshot(QStringLiteral("agent-form-error"));

    // Retrying the incomplete draft reports the missing name instead, and no `save-agent` is sent.
    click(form.retryButton());
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Enter a name to save this mirel."));
    EXPECT_TRUE(menu.actions("save-agent").empty());
}

TEST(MenuAgentForm, ListsGrowARowPerChoiceUpToFiveAndAChoiceMovesTheCheckmark)
{
    struct Case {
        int chatModels;
        int height;
    };
    // A list has a row per chat model, capped at five rows (7 models still give 190). No "None"
    // row is expected here, and the agent's `chat-1` is checked at row 0.
    for (auto c : std::vector<Case>{{1, 38}, {3, 114}, {5, 190}, {7, 190}}) {
        SCOPED_TRACE(c.chatModels);
        MenuFixture menu;
        json models = json::array();
        for (int index = 1; index <= c.chatModels; ++index)
            models.push_back(MenuFixture::model("chat-" + std::to_string(index), {"chat"}));
        menu.state->update(agentConfig(models), {});
        menu.state->editAgent("a1");
        auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
        Panel panel(&form, *menu.state);
        auto* field = form.field("model");
        click(field->header());
        EXPECT_TRUE(field->expanded());
        EXPECT_TRUE(field->list()->isVisible());
        EXPECT_EQ(field->list()->height(), c.height);
        EXPECT_EQ(int(field->choiceRows().size()), c.chatModels);
        EXPECT_EQ(field->checkedRow(), 0);
    }

    // Two lists open; a choice in one closes only that one.
    MenuFixture menu;
    json models = json::array({MenuFixture::model("chat-1", {"chat"}), MenuFixture::model("chat-2", {"chat"}),
        MenuFixture::model("whisper", {"transcribe"})});
    menu.state->update(agentConfig(models), {});
    menu.state->editAgent("a1");
    auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
    Panel panel(&form, *menu.state);
    auto* chat = form.field("model");
    auto* transcribe = form.field("transcribeModel");
    click(chat->header());
    // Waits until each chevron has fully turned; `qWaitFor` returns as soon as the condition
    // holds, and the 60 s is only a ceiling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->header()->chevronRotation() == 180; }, 60'000));
    click(transcribe->header());
    EXPECT_TRUE(QTest::qWaitFor([&] { return transcribe->header()->chevronRotation() == 180; }, 60'000));
    // Two rows of 38: "None" and whisper.
    EXPECT_EQ(transcribe->list()->height(), 76); // "None" counts as a choice
    EXPECT_EQ(transcribe->checkedRow(), 0);
    EXPECT_EQ(chat->header()->accessibleDescription(), QStringLiteral("Expanded"));
    panel.snapshot(QStringLiteral("agent-form-open"));
    // Choosing `chat-2` writes the draft, closes only the chat list, moves the check to row 1 and
    // renames the header, while the transcription list stays open.
    click(chat->choiceRows().at(1));
    EXPECT_EQ(menu.state->draft.get()["model"], "chat-2");
    EXPECT_FALSE(chat->expanded());
    EXPECT_FALSE(chat->list()->isVisible());
    EXPECT_EQ(chat->header()->accessibleDescription(), QStringLiteral("Collapsed"));
    EXPECT_EQ(chat->checkedRow(), 1);
    EXPECT_EQ(chat->header()->label(), QStringLiteral("Model chat-2"));
    EXPECT_TRUE(transcribe->expanded());
    EXPECT_TRUE(transcribe->list()->isVisible());
    // The choice was handed to saving at once.
    ASSERT_EQ(menu.actions("save-agent").size(), 1u);
    EXPECT_EQ(menu.last("save-agent")["value"]["model"], "chat-2");
}

// A list opens over 0.18 s: it grows from nothing while fading in, the
// chevron turning with it, and closes the same way back. With reduce motion
// it is open, and shut, at once.
TEST(MenuSelectionField, OpeningAndClosingMove)
{
    // Three chat models give an open height of 3 × 38 = 114.
    MenuFixture menu;
    json models = json::array();
    for (int index = 1; index <= 3; ++index)
        models.push_back(MenuFixture::model("chat-" + std::to_string(index), {"chat"}));
    menu.state->update(agentConfig(models), {});
    menu.state->editAgent("a1");
    {
        // Motion is on only inside this block; the form built after it opens and shuts at once.
        testing::MotionOn motion;
        auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
        Panel panel(&form, *menu.state);
        auto* field = form.field("model");
        click(field->header());
        ASSERT_TRUE(field->listMotion().running());
        EXPECT_LT(field->header()->chevronRotation(), 180); // it turns, not jumps
        struct Frame {
            double share;
            const char* name;
        };
        std::vector<int> heights;
        // Seeking to 0, 0.5 and 1 of the motion gives heights 0, 57 and 114, since the height
        // grows in proportion (half of 114 is 57).
        for (Frame frame : {Frame{0, "select-open-start"}, {0.5, "select-open-middle"}, {1, "select-open-end"}}) {
            field->listMotion().seek(frame.share);
            // A hidden list counts as height 0, so the start of opening and the end of closing
            // read as nothing.
            heights.push_back(field->list()->isVisible() ? field->list()->height() : 0);
            panel.snapshot(QString::fromUtf8(frame.name));
        }
        EXPECT_EQ(heights, (std::vector<int>{0, 57, 114}));
        // Once open, no graphics effect is left on the list.
        EXPECT_EQ(field->list()->graphicsEffect(), nullptr); // at rest it draws plainly

        click(field->header());
        ASSERT_TRUE(field->listMotion().running());
        heights.clear();
        for (Frame frame : {Frame{0, "select-close-start"}, {0.5, "select-close-middle"}, {1, "select-close-end"}}) {
            field->listMotion().seek(frame.share);
            heights.push_back(field->list()->isVisible() ? field->list()->height() : 0);
            panel.snapshot(QString::fromUtf8(frame.name));
        }
        // Closing runs the same heights in reverse, ending hidden.
        EXPECT_EQ(heights, (std::vector<int>{114, 57, 0}));
    }
    // The panel from the block is gone, so this form shows that, with motion off, a press opens to
    // full height with the chevron already at 180 and a second press hides the list.
    auto& form = *new MenuAgentForm(*menu.state, {});
    Panel panel(&form, *menu.state);
    auto* field = form.field("model");
    click(field->header());
    EXPECT_FALSE(field->listMotion().running());
    EXPECT_EQ(field->list()->height(), 114);
    EXPECT_EQ(field->header()->chevronRotation(), 180);
    click(field->header());
    EXPECT_FALSE(field->list()->isVisible());
}

// The panel opens again on the page it showed: a list left open when the
// panel closed is closed at once, while a list whose page was left for
// another one inside the open panel stays as it was.
TEST(MenuSelectionField, AListOpenWhenThePanelClosesIsClosedWhenItOpensAgain)
{
    MenuFixture menu;
    menu.state->update(agentConfig(json::array({MenuFixture::model("chat-1", {"chat"})})), {});
    menu.state->editAgent("a1");
    testing::MotionOn motion;
    auto& form = *new MenuAgentForm(*menu.state, {}); // the panel owns it
    Panel panel(&form, *menu.state);
    auto* field = form.field("model");
    click(field->header());
    // Runs the opening motion to its end so the list is fully open before the page changes.
    field->listMotion().seek(1);

    // Hiding only the form stands for leaving the page inside an open panel; the list keeps its
    // state.
    form.hide(); // another page
    form.show();
    panel.settle();
    EXPECT_TRUE(field->expanded());
    EXPECT_TRUE(field->list()->isVisible());

    // Hiding the window stands for the panel closing. On showing again, the list is shut outright,
    // with no closing motion, the chevron at 0 and the description "Collapsed".
    panel.window.hide(); // the panel closed
    panel.window.show();
    panel.settle();
    EXPECT_FALSE(field->expanded());
    EXPECT_FALSE(field->list()->isVisible());
    EXPECT_FALSE(field->listMotion().running()); // closed, not closing
    EXPECT_EQ(field->header()->chevronRotation(), 0);
    EXPECT_EQ(field->header()->accessibleDescription(), QStringLiteral("Collapsed"));
    click(field->header());
    EXPECT_TRUE(field->expanded()); // one press opens it again
}

TEST(MenuAgentForm, SavingAndQuitAndTheLooks)
{
    MenuFixture menu;
    // Named models, so headers and pictures show names rather than ids.
    json models = json::array({MenuFixture::model("chat-1", {"chat"}, {{"name", "Qwen 3 4B"}}),
        MenuFixture::model("local:kokoro", {"speech"}, {{"name", "Kokoro"}, {"voices", {"af_heart", "bf_emma"}}}),
        MenuFixture::model("whisper", {"transcribe"}, {{"name", "Whisper Small"}})});
    menu.state->update(agentConfig(models), {});
    menu.state->editAgent("a1");
    menu.state->changeAgent("speechModel", "local:kokoro");
    // Leaves a `save-agent` request unanswered, so the form opens with "Saving…" shown until the
    // answer below.
    menu.state->flushAgent(false);
    int quits = 0;
    // The quit callback only counts presses of the quit row.
    auto& form = *new MenuAgentForm(*menu.state, [&] { ++quits; }); // the panel owns it
    Panel panel(&form, *menu.state);
    EXPECT_TRUE(form.savingText()->isVisible());
    EXPECT_EQ(form.savingText()->text(), QStringLiteral("Saving…"));
    panel.snapshot(QStringLiteral("agent-form"));
    // A null answer ends the save and hides the saving line.
    menu.answer("save-agent", json(nullptr));
    QApplication::processEvents();
    EXPECT_FALSE(form.savingText()->isVisible());
    click(form.quitRow());
    EXPECT_EQ(quits, 1);

    // The same state in the light palette, only for its picture; the window owns this form too.
    Panel light(new MenuAgentForm(*menu.state, {}), *menu.state, false);
    light.snapshot(QStringLiteral("agent-form-light"));
}

TEST(MenuServicesForm, SwitchesShowAccountsAndOneSignInAtATime)
{
    MenuFixture menu;
    auto& form = *new MenuServicesForm(*menu.state); // the panel owns it
    Panel panel(&form, *menu.state);
    for (const char* id : {"gmail", "calendar"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(form.serviceSwitch(id)->isOn());
        EXPECT_TRUE(form.serviceSwitch(id)->isEnabled());
        EXPECT_FALSE(form.waitingLine(id)->isVisible());
    }
    EXPECT_EQ(form.serviceSwitch("calendar")->accessibleName(), QStringLiteral("Google Calendar"));

    // Clicking gmail sets `connecting` and sends `connect`. The switch stays off until an answer
    // says otherwise, both switches are disabled, and only gmail's waiting line shows.
    click(form.serviceSwitch("gmail")); // the fixture's menu "closes" at once
    EXPECT_EQ(menu.state->connecting.get(), "gmail");
    EXPECT_EQ(menu.last("connect")["value"], "gmail");
    EXPECT_FALSE(form.serviceSwitch("gmail")->isOn()); // until an answer says so
    EXPECT_FALSE(form.serviceSwitch("gmail")->isEnabled());
    EXPECT_FALSE(form.serviceSwitch("calendar")->isEnabled());
    EXPECT_TRUE(form.waitingLine("gmail")->isVisible());
    EXPECT_FALSE(form.waitingLine("calendar")->isVisible());
    panel.snapshot(QStringLiteral("services-connecting"));

    // Cancel sends `cancel-connect` with no value but leaves `connecting` set; only the answer to
    // the running connect clears it.
    click(form.cancelButton("gmail"));
    ASSERT_EQ(menu.actions("cancel-connect").size(), 1u);
    EXPECT_TRUE(menu.last("cancel-connect")["value"].is_null());
    EXPECT_EQ(menu.state->connecting.get(), "gmail"); // the running connect clears it

    // The connect answer's connection list turns gmail on, re-enables calendar and shows the email
    // as gmail's subtitle.
    menu.answer("connect", json{{"connections", {{{"id", "gmail"}, {"email", "ada@example.com"}}}}});
    QApplication::processEvents();
    EXPECT_FALSE(menu.state->connecting.get().has_value());
    EXPECT_TRUE(form.serviceSwitch("gmail")->isOn());
    EXPECT_TRUE(form.serviceSwitch("calendar")->isEnabled());
    EXPECT_FALSE(form.waitingLine("gmail")->isVisible());
    EXPECT_EQ(form.serviceLabel("gmail")->subtitleText()->text(), QStringLiteral("ada@example.com"));
}

TEST(MenuServicesForm, ADisconnectHoldsBothSwitchesAndAFailureKeepsTheAccount)
{
    MenuFixture menu;
    menu.state->connections.set({json{{"id", "gmail"}, {"email", "ada@example.com"}}});
    auto& form = *new MenuServicesForm(*menu.state); // the panel owns it
    Panel panel(&form, *menu.state);
    EXPECT_TRUE(form.serviceSwitch("gmail")->isOn());

    // Clicking a switch that is on sends `disconnect` and holds both switches while it runs.
    click(form.serviceSwitch("gmail"));
    EXPECT_EQ(menu.last("disconnect")["value"], "gmail");
    EXPECT_TRUE(form.busy());
    EXPECT_FALSE(form.serviceSwitch("gmail")->isEnabled());
    EXPECT_FALSE(form.serviceSwitch("calendar")->isEnabled());

    // With no answer, the 30 s time-out counts as the failure: the switch is enabled again, still
    // on, and the error shows.
    menu.scheduler.advance(30s); // no answer: the time-out is the failure
    QApplication::processEvents();
    EXPECT_FALSE(form.busy());
    EXPECT_TRUE(form.serviceSwitch("gmail")->isEnabled());
    EXPECT_TRUE(form.serviceSwitch("gmail")->isOn());
    EXPECT_TRUE(form.errorText()->isVisible());
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Mirel did not respond. Try again."));

    // A second try that is answered with an empty list turns gmail off and clears the error.
    click(form.serviceSwitch("gmail"));
    menu.answer("disconnect", json{{"connections", json::array()}});
    QApplication::processEvents();
    EXPECT_FALSE(form.serviceSwitch("gmail")->isOn());
    EXPECT_FALSE(form.errorText()->isVisible());
}

TEST(MenuServicesForm, ASignInThatFailsWhileTheMenuIsClosedShowsWhenItOpens)
{
    MenuFixture menu;
    auto& form = *new MenuServicesForm(*menu.state); // the panel owns it
    Panel panel(&form, *menu.state);
    // Stands for opening the menu on this page: showing it, asking for the services and answering
    // with no connections.
    auto reopen = [&] {
        panel.window.show();
        menu.state->loadServices(); // as opening the menu on this page does
        menu.answer("services", json{{"connections", json::array()}});
        QApplication::processEvents();
    };

    // The sign-in fails while the panel is hidden. Its error shows on the next opening, and a
    // further opening clears it.
    click(form.serviceSwitch("gmail"));
    panel.window.hide(); // the browser gets the screen
    menu.answer("connect", std::nullopt, "Google sign-in is not available in this build.");
    menu.answer("services", json{{"connections", json::array()}});
    reopen();
    EXPECT_TRUE(form.errorText()->isVisible());
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Google sign-in is not available in this build."));
    panel.snapshot(QStringLiteral("services-sign-in-failed"));

    panel.window.hide();
    reopen();
    EXPECT_FALSE(form.errorText()->isVisible());
}

TEST(MenuServicesForm, AnAnswerAfterThePageIsGoneStillReachesTheState)
{
    MenuFixture menu;
    menu.state->connections.set({json{{"id", "calendar"}, {"email", "ada@example.com"}}});
    {
        auto& form = *new MenuServicesForm(*menu.state); // the panel owns it
        Panel panel(&form, *menu.state);
        click(form.serviceSwitch("calendar"));
    }
    // The late answer still updates `connections`, and the panel's guarded connection skips the
    // deleted form.
    menu.answer("disconnect", json{{"connections", json::array()}});
    EXPECT_TRUE(menu.state->connections.get().empty());
}

TEST(MenuPermissionsForm, SwitchesWaitForTheFirstAnswerThenFollowIt)
{
    MenuFixture menu;
    // Before any answer both switches are off and disabled, and a click sends no
    // `permission-toggle`.
    auto& form = *new MenuPermissionsForm(*menu.state); // the panel owns it
    Panel panel(&form, *menu.state);
    for (const char* key : {"microphoneEnabled", "screenEnabled"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(form.permissionSwitch(key)->isOn());
        EXPECT_FALSE(form.permissionSwitch(key)->isEnabled());
    }
    click(form.permissionSwitch("microphoneEnabled"));
    EXPECT_TRUE(menu.actions("permission-toggle").empty());
    EXPECT_EQ(form.permissionLabel("screenEnabled")->subtitleText()->text(),
        QString::fromUtf8("See what\u2019s on your screen"));
    EXPECT_EQ(form.permissionLabel("microphoneEnabled")->subtitleText()->text(), QStringLiteral("Talk to Mirel"));

    // Asks for the permissions, then answers. `micGranted` is an extra key, and the switches
    // follow the answer.
    menu.state->loadPermissions();
    menu.answer("permissions", json{{"microphoneEnabled", true}, {"micGranted", true}, {"screenEnabled", false}});
    QApplication::processEvents();
    EXPECT_TRUE(form.permissionSwitch("microphoneEnabled")->isOn());
    EXPECT_TRUE(form.permissionSwitch("screenEnabled")->isEnabled());
    // A second form built after the answer shows its switches at rest for the picture, while the
    // first one's may still be sliding.
    Panel still(new MenuPermissionsForm(*menu.state), *menu.state); // switches at rest, not sliding
    still.snapshot(QStringLiteral("permissions"));

    // Turning the on microphone off sends `enabled: false` with its key. The other switch is
    // disabled while the change runs, and a failed answer shows its text as the error.
    click(form.permissionSwitch("microphoneEnabled"));
    EXPECT_EQ(menu.last("permission-toggle")["value"], (json{{"enabled", false}, {"key", "microphoneEnabled"}}));
    EXPECT_FALSE(form.permissionSwitch("screenEnabled")->isEnabled()); // busy
    menu.answer("permission-toggle", std::nullopt, "Microphone access is off.");
    QApplication::processEvents();
    EXPECT_TRUE(form.errorText()->isVisible());
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Microphone access is off."));
}

// A fixture with one model page in a panel. `configure` rebuilds the single qwen entry with any
// overrides and replaces the state's models, which renders the page again.
struct ModelPage : MenuFixture {
    ModelPage()
    {
        configure(json::object());
        // The page is built from the first, and only, configured model.
        page = new MenuModelDetails(*state, state->models.get().at(0));
        panel = std::make_unique<Panel>(page, *state);
    }
    void configure(json extra, bool runtimeBusy = false)
    {
        json entry = model("local:qwen", {"chat"},
            {{"name", "Qwen 3 4B"}, {"size", "2.5 GB"}, {"contextSize", 8192},
                {"contextSizes", {4096, 8192, 16384, 32768}}});
        // `update` replaces top-level keys, so overrides swap whole values such as the size list.
        entry.update(extra);
        state->update({{"menuModels", json::array({entry})}, {"menuRuntimeBusy", runtimeBusy}}, {});
        QApplication::processEvents();
    }
    std::vector<std::pair<QString, bool>> sizes() const
    {
        std::vector<std::pair<QString, bool>> found;
        for (auto* button : page->sizeButtons())
            found.emplace_back(button->text(), button->highlighted());
        return found;
    }
    MenuModelDetails* page; // the panel owns it
    std::unique_ptr<Panel> panel;
};

TEST(MenuModelDetails, SizesReadInKWithTheOneInForceHighlighted)
{
    ModelPage menu;
    using Sizes = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(menu.sizes(), (Sizes{{"4K", false}, {"8K", true}, {"16K", false}, {"32K", false}}));
    EXPECT_FALSE(menu.page->confirmation()->isVisible());
    EXPECT_FALSE(menu.page->busyRow()->isVisible());
    EXPECT_EQ(menu.page->heading()->subtitleText()->text(), QString::fromUtf8("2.5 GB · Chat"));
    menu.panel->snapshot(QStringLiteral("model-details"));

    // Picking 16K sends `configure-model` with `load: false`, since `loaded` is absent.
    // "Updating…" shows, every size button is disabled, and the highlight stays on 8K until new
    // config arrives.
    click(menu.page->sizeButtons().at(2));
    EXPECT_EQ(menu.last("configure-model")["value"].dump(),
        R"({"contextSize":16384,"load":false,"model":"local:qwen"})");
    EXPECT_TRUE(menu.page->busyRow()->isVisible());
    // `findChildren` with a subclass type needs a meta-object, so all widgets are walked and
    // filtered with `dynamic_cast`.
    QStringList busyTexts; // the menu's widgets have no meta-object of their own: cast plainly
    for (auto* child : menu.page->busyRow()->findChildren<QWidget*>()) {
        if (auto* label = dynamic_cast<MenuText*>(child))
            busyTexts << label->text();
    }
    EXPECT_EQ(busyTexts, QStringList{QString::fromUtf8("Updating\u2026")});
    for (auto* button : menu.page->sizeButtons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(menu.sizes()[1].second, true); // the highlight waits for `config`

    menu.answer("configure-model", json(nullptr));
    // New config: 5000 reads "4K", the highlight moves to 16K and the busy row goes. `loaded:
    // true` makes the next request ask to load.
    menu.configure({{"contextSize", 16384}, {"contextSizes", {5000, 16384}}, {"loaded", true}});
    EXPECT_EQ(menu.sizes(), (Sizes{{"4K", false}, {"16K", true}}));
    EXPECT_FALSE(menu.page->busyRow()->isVisible());
    // Pressing the size already in force still sends a request, now with `load: true`.
    click(menu.page->sizeButtons().at(1)); // the size in force asks again
    EXPECT_EQ(menu.last("configure-model")["value"], (json{{"model", "local:qwen"}, {"contextSize", 16384}, {"load", true}}));

    // An empty size list hides the whole context section.
    menu.configure({{"contextSizes", json::array()}});
    EXPECT_FALSE(menu.page->contextSection()->isVisible());
}

TEST(MenuModelDetails, TheConfirmationWaitsForABusyRuntimeButStillCancels)
{
    ModelPage menu;
    // The delete row only opens the confirmation, with the model's name in its title.
    click(menu.page->deleteRow());
    EXPECT_TRUE(menu.page->deleting());
    EXPECT_TRUE(menu.page->confirmation()->isVisible());
    EXPECT_EQ(menu.page->confirmationTitle()->text(), QStringLiteral("Delete Qwen 3 4B?"));
    EXPECT_EQ(menu.page->confirmationText()->text(),
        QStringLiteral("Removes the downloaded files. Mirel will need another model or a new download."));
    menu.panel->snapshot(QStringLiteral("model-delete-confirmation"));
    auto* explanation = menu.page->confirmationText();
    // The explanation wraps: its height is at least what its width needs.
    EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width())); // wrapped, not cut

    // A busy runtime disables the sizes, the delete row and the confirm button, so clicking
    // confirm sends nothing, while Cancel still closes the confirmation.
    menu.configure(json::object(), true); // the desktop's runtime turns busy
    for (auto* button : menu.page->sizeButtons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(menu.page->deleteRow()->isEnabled());
    EXPECT_FALSE(menu.page->confirmButton()->isEnabled());
    click(menu.page->confirmButton());
    EXPECT_TRUE(menu.actions("delete-model").empty());
    click(menu.page->cancelButton());
    EXPECT_FALSE(menu.page->deleting());
    EXPECT_FALSE(menu.page->confirmation()->isVisible());
}

TEST(MenuModelDetails, AConfirmedRemovalKeepsTheConfirmationAndShowsAFailure)
{
    ModelPage menu;
    click(menu.page->deleteRow());
    // Confirming sends the model id and keeps the confirmation up with the busy row. A failed
    // answer enables confirm again and shows the error.
    click(menu.page->confirmButton());
    EXPECT_EQ(menu.last("delete-model")["value"], "local:qwen");
    EXPECT_TRUE(menu.page->confirmation()->isVisible());
    EXPECT_TRUE(menu.page->busyRow()->isVisible());
    EXPECT_FALSE(menu.page->deleteRow()->isEnabled());
    menu.answer("delete-model", std::nullopt, "The model is in use.");
    QApplication::processEvents();
    EXPECT_TRUE(menu.page->confirmation()->isVisible());
    EXPECT_TRUE(menu.page->confirmButton()->isEnabled());
    EXPECT_TRUE(menu.page->errorText()->isVisible());
    EXPECT_EQ(menu.page->errorText()->text(), QStringLiteral("The model is in use."));
}

TEST(MenuPanelForms, ThePanelsSettingsPagesShowTheForms)
{
    MenuFixture menu;
    json models = json::array({MenuFixture::model("chat-1", {"chat"}, {{"name", "Qwen 3 4B"}}),
        MenuFixture::model("local:kokoro", {"speech"}, {{"name", "Kokoro"}, {"voices", {"af_heart", "bf_emma"}}}),
        MenuFixture::model("local:qwen", {"chat"}, {{"name", "Qwen 3 8B"}, {"contextSizes", {4096, 8192}}})});
    menu.state->update(agentConfig(models), {{.id = "a1"}});
    int quits = 0;
    // The whole panel view, with only a quit callback that counts presses.
    MenuBarView view(*menu.state, {.openChat = {}, .quit = [&] { ++quits; }, .openURL = {}});
    view.setPalette(menuPalette(true));
    view.show();

    menu.state->editAgent("a1");
    QApplication::processEvents();
    auto* agent = dynamic_cast<MenuAgentForm*>(view.pageBody());
    ASSERT_TRUE(agent);
    // Inside the real panel, the header reads the model's name.
    EXPECT_EQ(agent->field("model")->header()->label(), QStringLiteral("Qwen 3 4B"));
    // The panel renders the form on every change of the state.
    menu.state->changeAgent("speechModel", "local:kokoro");
    QApplication::processEvents();
    ASSERT_TRUE(agent->field("voice"));
    // The voice `af_heart` reads with its underscore shown as a space.
    EXPECT_EQ(agent->field("voice")->header()->label(), QStringLiteral("af heart"));
    EXPECT_TRUE(agent->previewButton()->isVisible());
    QDir().mkpath(QStringLiteral(MIREL_SNAPSHOT_OUT));
    // Layout requests climb one parent per pass through the event loop.
    for (int pass = 0; pass < 4; ++pass)
        QApplication::processEvents();
    view.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/panel-agent-form.png"));
    click(agent->quitRow());
    EXPECT_EQ(quits, 1);

    // Each `go` swaps the page body for that page's form.
    view.go(MenuPage{.kind = MenuPage::Kind::services});
    QApplication::processEvents();
    EXPECT_TRUE(dynamic_cast<MenuServicesForm*>(view.pageBody()));
    view.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/panel-services.png"));
    view.go(MenuPage{.kind = MenuPage::Kind::permissions});
    QApplication::processEvents();
    EXPECT_TRUE(dynamic_cast<MenuPermissionsForm*>(view.pageBody()));
    view.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/panel-permissions.png"));
    // A model page is chosen by the model's id, and its details open without a confirmation.
    view.go(MenuPage::model("local:qwen"));
    QApplication::processEvents();
    auto* details = dynamic_cast<MenuModelDetails*>(view.pageBody());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->model().id, "local:qwen");
    EXPECT_FALSE(details->deleting());
    view.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/panel-model-details.png"));
}

} // namespace
} // namespace mirel::notch

// Runs the tests on the offscreen platform after pointing the menu at its resource folder, so
// icons and fonts load.
int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(
        argc, argv, [] { mirel::notch::setMenuResourceFolder(QStringLiteral(MIREL_NOTCH_RESOURCES)); });
}

