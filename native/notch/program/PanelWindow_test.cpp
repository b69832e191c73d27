// The widget as the program wires it (its panel window, its controller and
// the view between them) on the offscreen platform. Answered with short
// replies as a small local model gives them, after each reply the widget
// stops laying out, resizing and repainting, its card shows the reply's
// buttons without a scroll bar, and the prompt field keeps the keyboard.
// Files dropped on the prompt's text are attachments.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QMimeData>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "common/fs/files.h"
#include "common/time/clock.h"
#include "native/notch/Controller.h"
#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/program/PanelWindow.h"
#include "native/notch/program/QtPlatform.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/view/MarkdownReplyView.h"
#include "native/notch/view/PromptEditor.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/WidgetView.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

using nlohmann::json;

// Counts what the widgets of the panel's window are asked to do: lay out,
// move or resize, and the window's repaints. A settled widget is asked for
// none of it, but for the prompt field's blinking caret.
class WindowWork final : public QObject {
public:
    explicit WindowWork(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~WindowWork() override { qApp->removeEventFilter(this); }
    std::uint64_t layouts() const { return layouts_; }
    std::uint64_t repaints() const { return repaints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Move:
            ++layouts_;
            break;
        case QEvent::UpdateRequest:
            ++repaints_;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window_;
    std::uint64_t layouts_ = 0;
    std::uint64_t repaints_ = 0;
};

// mirel-notch's widget without its pipes: what the desktop would send goes
// to `receive`, what the widget sends is kept in `sent`.
class LiveWidget {
public:
    explicit LiveWidget(double screenWidth)
        : screens_{{.frame = {0, 0, screenWidth, 900}, .primary = true}}
    {
        controller_ = std::make_unique<Controller>(ControllerPeers{
            .emit = [this](const json& message) { sent_.push_back(message); },
            .clock = &clock_,
            .scheduler = &scheduler_,
            .panel = &panel_,
            .screens = [this] { return screens_; },
            .pointer = [] { return Point{-100, -100}; },
            .leftButtonDown = [] { return false; },
            .accessibilityTrusted = [] { return true; },
            .showAbout = [](const std::string&) {},
        });
        Theme theme = Theme::standard();
        theme.family = QStringLiteral("DejaVu Sans");
        // The beam of the focused field stands still: what moves on its own
        // is not what these tests look for.
        theme.reduceMotion = true;
        panel_.attach(*controller_, theme);
        controller_->launch();
        controller_->receive({{"type", "config"}, {"agents", json::array({{{"id", "a1"}, {"name", "Mirel"}}})},
            {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}});
        controller_->open(true);
    }
    ~LiveWidget()
    {
        panel_.detach();
    }

    Controller& controller() { return *controller_; }
    PanelWindow& panel() { return panel_; }
    WidgetView& view() { return *panel_.view(); }
    QWidget* editor() { return view().composer().editor(); }

    // The content width the controller derives from the screen and a
    // width the configuration asks for.
    void askWidth(double width) { controller_->receive({{"type", "config"}, {"width", width}}); }

    // Types `text` into the prompt field and presses Return; the prompt sent.
    std::optional<json> type(const std::string& text)
    {
        QTest::keyClicks(editor(), QString::fromStdString(text));
        QTest::keyClick(editor(), Qt::Key_Return);
        for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
            if (it->value("type", "") == "prompt")
                return *it;
        }
        return std::nullopt;
    }
    void answer(const json& prompt, const std::string& text)
    {
        controller_->receive({{"type", "reply"}, {"id", prompt["id"]}, {"tabId", prompt["tabId"]}, {"text", text},
            {"failed", false}, {"media", json::array()}});
    }

private:
    mirel::ManualClock clock_;
    std::unique_ptr<DesktopPlatform> platform_ = DesktopPlatform::choose();
    PanelWindow panel_{*platform_};
    QtScheduler scheduler_{&panel_};
    std::vector<ScreenInfo> screens_;
    std::vector<json> sent_;
    std::unique_ptr<Controller> controller_;
};

// Runs the event loop until the view neither refreshes nor reports a size
// and its window is asked for no work for a number of turns in a row;
// false when it is still busy after many turns.
bool settles(LiveWidget& widget)
{
    WindowWork work(&widget.panel());
    auto busy = [&] {
        const WidgetView::Work& view = widget.view().work();
        return view.refreshes + view.sizeReports + work.layouts() + work.repaints();
    };
    int quiet = 0;
    for (int turn = 0; turn < 3000; ++turn) {
        auto before = busy();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = busy() == before ? quiet + 1 : 0;
        if (quiet == 25)
            return true;
    }
    return false;
}

// No refresh, size report, layout or resize for `periodMs` of real time,
// and no repaint but the caret's blink.
void expectRestFor(LiveWidget& widget, int periodMs)
{
    WindowWork work(&widget.panel());
    WidgetView::Work before = widget.view().work();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < periodMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(widget.view().work().refreshes, before.refreshes) << "the view refreshes at rest";
    EXPECT_EQ(widget.view().work().sizeReports, before.sizeReports) << "the view reports sizes at rest";
    EXPECT_EQ(work.layouts(), 0u) << "the widget lays itself out at rest";
    EXPECT_LE(work.repaints(), std::uint64_t(periodMs / 500 + 1)) << "the widget repaints at rest";
}

// What a user sees of the conversation card once the widget rests.
void expectCardAtRest(LiveWidget& widget)
{
    WidgetView& view = widget.view();
    auto* scroller = view.findChild<QAbstractScrollArea*>(QStringLiteral("conversationScroller"));
    auto* actions = view.findChild<QWidget*>(QStringLiteral("replyActions"));
    ASSERT_TRUE(scroller && actions);
    ASSERT_TRUE(actions->isVisibleTo(&view)) << "the reply's buttons are hidden";
    if (scroller->height() < 460) {
        EXPECT_FALSE(scroller->verticalScrollBar()->isVisibleTo(&view)) << "a card below its largest height scrolls";
        QRect shown = scroller->viewport()->rect();
        QRect buttons(actions->mapTo(scroller->viewport(), QPoint(0, 0)), actions->size());
        EXPECT_TRUE(shown.contains(buttons)) << "the reply's buttons are cut off";
    }
    // The panel shows the view at the height the view asked for.
    EXPECT_EQ(view.height(), view.naturalHeight());
    EXPECT_EQ(QApplication::focusWidget(), widget.editor()) << "the prompt field lost the keyboard";
}

struct ShortReply {
    const char* name;
    std::string text;
};

// A line exactly as wide as the card's text at `contentWidth`, in the
// reply's font: the width at which a scroll bar's room decides the wrap.
std::string lineFillingCard(const LiveWidget& widget, double contentWidth)
{
    QFontMetrics metrics(const_cast<LiveWidget&>(widget).view().theme().font(15));
    int room = int(contentWidth) - 28 - 36;
    std::string line;
    for (int word = 0;; ++word) {
        std::string longer = line + (line.empty() ? "" : " ") + (word % 2 ? "model" : "worldx");
        if (metrics.horizontalAdvance(QString::fromStdString(longer)) > room) {
            // Fill the rest with single letters.
            while (metrics.horizontalAdvance(QString::fromStdString(line + "a")) <= room)
                line += "a";
            return line;
        }
        line = longer;
    }
}

std::vector<ShortReply> shortReplies(const LiveWidget& widget, double contentWidth)
{
    return {
        {"one word", "hello"},
        {"two lines from a small model", "worldx help with andw model local hello"},
        {"a line as wide as the card", lineFillingCard(widget, contentWidth)},
        {"two paragraphs", "worldx help with andw model.\n\nLocal hello worldx help andw."},
        {"a list of three", "- worldx\n- help with andw\n- model local hello"},
        {"a paragraph of three lines",
            "worldx help with andw model local hello worldx help with andw model local hello worldx help with "
            "andw model local hello worldx help"},
    };
}

TEST(WidgetSettles, AfterEachShortReplyAtEveryWidthArrivingAtOnceOrLate)
{
    for (double width : {280.0, 320.0, 372.0, 500.0}) {
        for (bool late : {false, true}) {
            LiveWidget widget(width + 100);
            widget.askWidth(width);
            ASSERT_TRUE(settles(widget));
            for (const ShortReply& reply : shortReplies(widget, width)) {
                SCOPED_TRACE(std::string(reply.name) + " at " + std::to_string(int(width))
                    + (late ? ", after Thinking" : ", at once"));
                auto prompt = widget.type("Hello, what can you do?");
                ASSERT_TRUE(prompt);
                if (late) {
                    ASSERT_TRUE(settles(widget)) << "the widget never rests while the model thinks";
                }
                widget.answer(*prompt, reply.text);
                ASSERT_TRUE(settles(widget)) << "the widget keeps laying itself out";
                expectRestFor(widget, 500);
                expectCardAtRest(widget);
            }
        }
    }
}

TEST(WidgetSettles, AfterEveryReplyOfASeededSweep)
{
    const std::vector<std::string> words{"worldx", "help", "with", "andw", "model", "local", "hello", "a",
        "antidisestablishmentarianism", "**bold**", "`code`", "[link](https://example.org)", "-", "1.", "#", ">",
        "\n", "\n\n", "supercalifragilisticexpialidocious-and-more"};
    std::mt19937 random(37);
    LiveWidget widget(1440);
    ASSERT_TRUE(settles(widget));
    for (int round = 0; round < 300; ++round) {
        double width = std::uniform_int_distribution<int>(320, 620)(random);
        int count = std::uniform_int_distribution<int>(1, 40)(random);
        std::string text;
        for (int i = 0; i < count; ++i) {
            const std::string& word = words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
            text += (text.empty() || text.back() == '\n' || word.front() == '\n' ? "" : " ") + word;
        }
        bool late = random() % 2;
        SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(int(width)) + ": " + text);
        widget.askWidth(width);
        auto prompt = widget.type("Hello");
        ASSERT_TRUE(prompt);
        if (late) {
            ASSERT_TRUE(settles(widget));
        }
        widget.answer(*prompt, text);
        ASSERT_TRUE(settles(widget)) << "the widget keeps laying itself out";
        expectCardAtRest(widget);
        if (HasFailure())
            return;
    }
}

// Replies of one or a few huge blocks of every kind: once split, the
// widget settles with the card at its top, in its middle and at its end.
TEST(WidgetSettles, AfterEveryHugeBlockOfASeededSweep)
{
    LiveWidget widget(1440);
    ASSERT_TRUE(settles(widget));
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::string text = testing::hugeBlockSweep(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(text.size()) + " bytes");
        auto prompt = widget.type("Hello");
        ASSERT_TRUE(prompt);
        widget.answer(*prompt, text);
        auto replies = testing::widgetsOf<MarkdownReplyView>(&widget.view());
        ASSERT_EQ(replies.size(), 1u);
        // The view takes the reply on its next refresh, and splits it on a
        // pool thread, while the event loop may rest.
        MarkdownReplyView& reply = *replies.front();
        QElapsedTimer waited;
        waited.start();
        while (!(reply.source() == text && reply.complete()) && waited.elapsed() < 120'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(reply.source() == text && reply.complete());
        auto* scroller = widget.view().findChild<QAbstractScrollArea*>(QStringLiteral("conversationScroller"));
        ASSERT_TRUE(scroller);
        for (int at : {0, 1, 2}) {
            ASSERT_TRUE(settles(widget)) << "the widget keeps laying itself out, scrolled to " << at;
            QScrollBar* bar = scroller->verticalScrollBar();
            bar->setValue(bar->maximum() * (at + 1) / 2);
        }
        ASSERT_TRUE(settles(widget)) << "the widget keeps laying itself out at the end";
        expectRestFor(widget, 300);
        if (HasFailure())
            return;
    }
}

// Delivers a drag and its drop at `at` (window coordinates) as the window
// does: to the widget there that takes drops, through the application's
// event filters.
bool dragAndDrop(QWidget* window, QPoint at, const QMimeData& mime)
{
    QWidget* target = window->childAt(at);
    while (target && target != window && !target->acceptDrops())
        target = target->parentWidget();
    if (!target)
        return false;
    QPointF local = target->mapFrom(window, QPointF(at));
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(local, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST(PanelWindow, AFileDroppedOnThePromptTextIsAnAttachment)
{
    mirel::testing::TempDir folder;
    auto file = folder / "notes.txt";
    ASSERT_TRUE(mirel::writeFileAtomically(file, "notes"));
    LiveWidget widget(1440);
    ASSERT_TRUE(settles(widget));
    // The middle of the prompt field, where the text is typed.
    auto onText = [&] {
        QWidget* field = widget.editor();
        return field->mapTo(&widget.panel(), field->rect().center());
    };

    // A file manager's drag: the file's address, also as text.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    files.setText(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString());
    EXPECT_TRUE(dragAndDrop(&widget.panel(), onText(), files));
    ASSERT_TRUE(settles(widget));
    const State& state = widget.controller().state();
    EXPECT_EQ(state.files(), std::vector<std::filesystem::path>{file});
    EXPECT_EQ(state.draft(), "");

    // Text from another program is still text (the tray above the row
    // has moved the field down).
    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    EXPECT_TRUE(dragAndDrop(&widget.panel(), onText(), text));
    ASSERT_TRUE(settles(widget));
    EXPECT_EQ(state.draft(), "dropped words");
    EXPECT_EQ(state.files().size(), 1u);
}

// Wherever the keyboard went inside the widget (a reply's text, the card),
// plain typing lands in the prompt field, which takes the keyboard, and
// the field's cue says so all along; the copy keys stay with a selected
// text.
TEST(PanelWindow, PlainTypingGoesToTheFieldWhereverTheWidgetHasTheKeyboard)
{
    LiveWidget widget(1440);
    auto prompt = widget.type("hello");
    ASSERT_TRUE(prompt);
    const std::string reply = "A reply to select and copy.";
    widget.answer(*prompt, reply);
    ASSERT_TRUE(settles(widget));
    TextBlock* text = nullptr;
    for (QWidget* part : widget.view().findChildren<QWidget*>()) {
        auto* block = dynamic_cast<TextBlock*>(part); // no meta-object of its own
        if (block && block->isVisible() && block->document().toPlainText().toStdString() == reply)
            text = block;
    }
    ASSERT_TRUE(text) << "no reply text";
    auto* card = widget.view().findChild<QAbstractScrollArea*>(QStringLiteral("conversationScroller"));
    ASSERT_TRUE(card);
    const State& state = widget.controller().state();
    // Each key to whatever has the keyboard, as the display server sends it.
    auto typeText = [](const QString& typed) {
        for (QChar letter : typed)
            QTest::keyClick(QApplication::focusWidget(), letter.toLatin1());
    };
    widget.panel().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget.panel()));

    text->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), reply) << "the selection lost the copy keys";
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_TRUE(state.inputActive) << "the field's cue hides that the typing is still its own";
    typeText(QStringLiteral("ab"));
    EXPECT_EQ(state.draft(), "ab");
    EXPECT_EQ(QApplication::focusWidget(), widget.editor());

    card->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(state.inputActive);
    typeText(QStringLiteral("c d"));
    EXPECT_EQ(state.draft(), "abc d");
    EXPECT_EQ(QApplication::focusWidget(), widget.editor());
    // Keys that are not text stay where they are.
    card->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(card, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), card);
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}
