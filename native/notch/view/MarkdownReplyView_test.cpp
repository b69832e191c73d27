// The reply view with long replies: each block's document is laid out a
// bounded number of times however long the reply, only the blocks near the
// visible part have views, and scrolling brings the others in order while
// the text being read stays in place. A block as long as the whole reply
// is shown in segments no layout of which sees more than a few kilobytes,
// and copying it whole copies all of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "common/time/clock.h"
#include "native/notch/State.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/view/BlockColumn.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/view/MarkdownReplyView.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/WidgetView.h"

namespace mirel::notch {
namespace {

using testing::widgetsOf;

std::string numberedList(int items)
{
    std::string text;
    for (int i = 1; i <= items; ++i)
        text += std::to_string(i) + ". " + std::to_string(i) + "\n";
    return text;
}

// Lets the reply's split come back from its pool thread.
void finishSplit(MarkdownReplyView& reply)
{
    // The split runs on a pool thread, which a loaded machine may hold back
    // for a while: wait for the reply to say it is whole, within a bound.
    QElapsedTimer waited;
    waited.start();
    while (!reply.complete() && waited.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(reply.complete());
}

// Items from one to many lines long at the test's width, which the
// column's estimates miss in both directions.
std::string variedList(int items)
{
    std::string text;
    for (int i = 1; i <= items; ++i) {
        text += std::to_string(i) + ". " + std::to_string(i);
        for (int word = 0; word < (i % 9) * 5; ++word)
            text += word % 3 ? " word" : " lengthier";
        text += "\n";
    }
    return text;
}

std::vector<QString> blockTexts(QWidget* root)
{
    std::vector<QString> texts;
    for (TextBlock* block : widgetsOf<TextBlock>(root))
        texts.push_back(block->document().toPlainText());
    return texts;
}

struct LaidOut {
    int mostLayouts = 0; // of any one block's document
    std::size_t views = 0; // text views made for the reply
};

// Shows a numbered list of `items` in the widget and takes it through the
// passes a shown reply goes through (measuring, layout, paints).
LaidOut layOutList(int items)
{
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    State state{[](const nlohmann::json&) {}, clock, voices.shared(), true};
    state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel"}});
    state.chooseAgent("a1");
    state.expanded.set(true);
    state.contentWidth.set(372);
    Theme theme = Theme::standard();
    theme.reduceMotion = true;
    WidgetView view(state, theme, {.now = [] { return 0.0; }, .openLink = [](const std::string&) {}});
    state.changed.connect([&] { view.refresh(); });
    view.refresh();
    view.show();

    state.editChats([&](ChatTabs& chats) {
        chats.current().sentMessage = "Count";
        chats.current().response = numberedList(items);
    });
    auto replies = widgetsOf<MarkdownReplyView>(&view);
    EXPECT_EQ(replies.size(), 1u);
    finishSplit(*replies.front());
    for (int pass = 0; pass < 3; ++pass) {
        view.refresh();
        view.resize(372, view.naturalHeight());
        QApplication::processEvents();
        (void)view.grab();
    }
    LaidOut laidOut;
    for (TextBlock* block : widgetsOf<TextBlock>(replies.front())) {
        laidOut.mostLayouts = std::max(laidOut.mostLayouts, block->layoutCount());
        ++laidOut.views;
    }
    EXPECT_EQ(replies.front()->column()->count(), std::size_t(items));
    return laidOut;
}

TEST(MarkdownReplyView, EachBlockIsLaidOutABoundedNumberOfTimes)
{
    LaidOut shortReply = layOutList(20);
    LaidOut longerThanTheCard = layOutList(200);
    LaidOut longReply = layOutList(2000);
    // A block of a 2,000-block reply is laid out no more often than one of
    // a short reply: once for each width it is measured at (its natural
    // width, its first width, its column's, and the few steps the card takes
    // while its scroll bar and its clearance settle).
    EXPECT_LE(longReply.mostLayouts, shortReply.mostLayouts)
        << "short " << shortReply.mostLayouts << ", long " << longReply.mostLayouts;
    EXPECT_LE(longReply.mostLayouts, 8);
    // Views only for what the card shows and a little around it: as many
    // for 2,000 items as for 200, no more than for 20 (a marker and a text
    // per item; the card has room for about that many).
    EXPECT_GT(longReply.views, 0u);
    EXPECT_EQ(longReply.views, longerThanTheCard.views);
    EXPECT_LE(longReply.views, shortReply.views);
}

// A reply in a scroll area of its own, as the card holds it.
struct ScrolledReply {
    Theme theme = Theme::standard();
    QScrollArea area;
    MarkdownReplyView* reply = new MarkdownReplyView(theme, [](const std::string&) {});

    ScrolledReply()
    {
        area.setWidgetResizable(true);
        area.setWidget(reply);
        area.resize(320, 300);
        area.show();
    }
    void settle()
    {
        for (int round = 0; round < 20; ++round)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QScrollBar& bar() { return *area.verticalScrollBar(); }
    struct Shown {
        QPoint at; // in the scroll area's viewport
        QString text;
    };
    // The text views that show in the scroll area, top to bottom.
    std::vector<Shown> shown()
    {
        std::vector<Shown> views;
        QRect visible = area.viewport()->rect();
        for (TextBlock* block : widgetsOf<TextBlock>(reply)) {
            QRect at(block->mapTo(area.viewport(), QPoint()), block->size());
            if (block->isVisible() && at.intersects(visible))
                views.push_back({at.topLeft(), block->document().toPlainText()});
        }
        std::sort(views.begin(), views.end(), [](const Shown& a, const Shown& b) {
            return std::pair(a.at.y(), a.at.x()) < std::pair(b.at.y(), b.at.x());
        });
        return views;
    }
    std::vector<QString> shownTexts()
    {
        std::vector<QString> texts;
        for (const Shown& view : shown())
            texts.push_back(view.text);
        return texts;
    }
};

TEST(MarkdownReplyView, ALongReplyShowsWhereItIsScrolledWithViewsOnlyNearThere)
{
    ScrolledReply scrolled;
    // Beyond the size split in place: the split comes later.
    scrolled.reply->setSource(variedList(8000));
    EXPECT_FALSE(scrolled.reply->complete());
    finishSplit(*scrolled.reply);
    scrolled.settle();
    const BlockColumn& column = *scrolled.reply->column();
    EXPECT_EQ(column.count(), 8000u);
    auto top = scrolled.shownTexts();
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(top[0], QStringLiteral("1."));
    EXPECT_TRUE(top[1].startsWith(QStringLiteral("1 lengthier word word"))) << top[1].toStdString();
    EXPECT_LT(column.viewCount(), 100u);

    // At the end: the last items show, in order, and the first views are gone.
    scrolled.bar().setValue(scrolled.bar().maximum());
    scrolled.settle();
    scrolled.bar().setValue(scrolled.bar().maximum());
    scrolled.settle();
    auto end = scrolled.shownTexts();
    ASSERT_GE(end.size(), 2u);
    EXPECT_TRUE(end.back().startsWith(QStringLiteral("8000 lengthier"))) << end.back().toStdString();
    EXPECT_EQ(end[end.size() - 2], QStringLiteral("8000."));
    EXPECT_LT(column.viewCount(), 100u);

    // In the middle, then a step up at a time: blocks above come in measured
    // (their estimate may be off) and the text at the top stays put.
    scrolled.bar().setValue(scrolled.bar().maximum() / 2);
    scrolled.settle();
    for (int step = 0; step < 12; ++step) {
        auto before = scrolled.shown();
        scrolled.bar().setValue(scrolled.bar().value() - 40);
        scrolled.settle();
        auto after = scrolled.shown();
        ASSERT_FALSE(before.empty());
        // What showed at the top of the view moved down by the step exactly.
        auto same = std::find_if(after.begin(), after.end(), [&](const auto& view) {
            return view.text == before.front().text && view.at.x() == before.front().at.x();
        });
        ASSERT_NE(same, after.end()) << "step " << step << ": " << before.front().text.toStdString();
        EXPECT_EQ(same->at.y() - before.front().at.y(), 40) << "step " << step;
    }

    // Back at the top, the first items as before.
    scrolled.bar().setValue(0);
    scrolled.settle();
    EXPECT_EQ(scrolled.shownTexts(), top);
}

TEST(MarkdownReplyView, ANewerReplyReplacesOneStillBeingSplit)
{
    ScrolledReply scrolled;
    scrolled.reply->setSource(numberedList(10'000));
    scrolled.reply->setSource("Short *answer*");
    EXPECT_TRUE(scrolled.reply->complete());
    scrolled.settle();
    finishSplit(*scrolled.reply);
    EXPECT_EQ(blockTexts(scrolled.reply), std::vector<QString>{QStringLiteral("Short answer")});
}

// The most text any one view of the reply lays out.
int longestView(QWidget* reply)
{
    int longest = 0;
    for (TextBlock* block : widgetsOf<TextBlock>(reply))
        longest = std::max(longest, block->document().characterCount());
    return longest;
}

TEST(MarkdownReplyView, ABlockAsLongAsTheReplyIsShownInBoundedSegments)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a word of 1 MB", testing::hugeWord(1024 * 1024)},
        {"30,000 links in one paragraph", testing::paragraphOfLinks(30'000)},
        {"a table of 10,000 rows", testing::tableOfRows(10'000)},
        {"30,000 lines of code", testing::codeOfLines(30'000)},
        {"a megabyte of all of them", testing::hugeMix()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledReply scrolled;
        scrolled.reply->setSource(c.text);
        finishSplit(*scrolled.reply);
        scrolled.settle();
        const BlockColumn& column = *scrolled.reply->column();
        EXPECT_GT(column.count(), 10u);
        // At the top, in the middle and at the end: a few bounded views.
        for (int at : {0, 1, 2}) {
            scrolled.bar().setValue(scrolled.bar().maximum() * at / 2);
            scrolled.settle();
            EXPECT_LE(longestView(scrolled.reply), int(kSegmentBytes) + 1) << "at " << at;
            EXPECT_LT(column.viewCount(), 40u) << "at " << at;
            EXPECT_FALSE(scrolled.shownTexts().empty()) << "at " << at;
        }
    }
}

// Code wider than the card scrolls sideways with its scroll bar below its
// last line, never over it.
TEST(MarkdownReplyView, ACodeBlocksScrollBarHasRoomBelowItsLastLine)
{
    ScrolledReply scrolled;
    scrolled.reply->setSource(testing::codeWithLongLines());
    scrolled.settle();
    int sideways = 0;
    for (QScrollArea* area : widgetsOf<QScrollArea>(scrolled.reply)) {
        if (!area->widget() || area->horizontalScrollBar()->maximum() == 0)
            continue;
        ++sideways;
        EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
        EXPECT_GE(area->viewport()->height(), area->widget()->height()) << "the bar covers the code";
        int barTop = area->horizontalScrollBar()->mapTo(area, QPoint()).y();
        EXPECT_GT(barTop, area->viewport()->geometry().bottom()) << "the bar lies over the code";
    }
    EXPECT_EQ(sideways, 2);
}

// The segments of a long code block scroll sideways together, and only its
// last segment has a scroll bar (with room of its own).
TEST(MarkdownReplyView, TheSegmentsOfALongCodeBlockScrollSidewaysTogether)
{
    ScrolledReply scrolled;
    scrolled.reply->setSource(testing::codeOfLines(400, 120));
    scrolled.settle();
    auto areas = widgetsOf<QScrollArea>(scrolled.reply);
    ASSERT_GE(areas.size(), 2u);
    areas.front()->horizontalScrollBar()->setValue(150);
    for (QScrollArea* area : areas) {
        EXPECT_EQ(area->horizontalScrollBar()->value(), 150);
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "a bar in the middle of the code";
    }
    // At the end, the last segment: its bar shows, below its lines.
    scrolled.bar().setValue(scrolled.bar().maximum());
    scrolled.settle();
    scrolled.bar().setValue(scrolled.bar().maximum());
    scrolled.settle();
    auto last = widgetsOf<QScrollArea>(scrolled.reply);
    ASSERT_FALSE(last.empty());
    QScrollArea* end = last.back();
    EXPECT_TRUE(end->horizontalScrollBar()->isVisible());
    EXPECT_EQ(end->horizontalScrollBar()->value(), 150) << "a segment made later opens where the others are";
    EXPECT_GE(end->viewport()->height(), end->widget()->height());
}

// Ctrl+A and Ctrl+C, as a user presses them in a view of the reply.
QString selectAllAndCopy(TextBlock* view)
{
    QGuiApplication::clipboard()->clear();
    view->setFocus();
    for (QKeySequence::StandardKey key : {QKeySequence::SelectAll, QKeySequence::Copy}) {
        QKeySequence sequence(key);
        QKeyEvent press(QEvent::KeyPress, sequence[0].key(), sequence[0].keyboardModifiers());
        QApplication::sendEvent(view, &press);
    }
    return QGuiApplication::clipboard()->text();
}

TEST(MarkdownReplyView, CopyingABlockInSegmentsCopiesAllOfIt)
{
    struct Case {
        const char* name;
        std::string source;
        std::string copied;
    };
    std::string code = testing::codeOfLines(3000);
    const Case cases[] = {
        {"a word of 100 KB", testing::hugeWord(100 * 1024), testing::hugeWord(100 * 1024)},
        {"a paragraph of bold words", "**" + std::string(20'000, 'b') + " tail**", std::string(20'000, 'b') + " tail"},
        {"code of 3,000 lines", code, code.substr(4, code.size() - 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledReply scrolled;
        scrolled.reply->setSource(c.source);
        finishSplit(*scrolled.reply);
        scrolled.settle();
        auto views = widgetsOf<TextBlock>(scrolled.reply);
        // The last text view made: a segment of the block's text (not the
        // code's heading).
        ASSERT_FALSE(views.empty());
        QString copied = selectAllAndCopy(views.back());
        EXPECT_EQ(copied.size(), QString::fromStdString(c.copied).size());
        EXPECT_TRUE(copied == QString::fromStdString(c.copied));
        // Every segment with a view shows itself selected.
        scrolled.bar().setValue(scrolled.bar().value() + 200);
        scrolled.settle();
        for (TextBlock* view : widgetsOf<TextBlock>(scrolled.reply)) {
            if (view->document().characterCount() > 100) {
                EXPECT_FALSE(view->selectedText().isEmpty());
            }
        }
    }
}

// A reply that fits the card: the card grows around the reply after the
// reply's column was laid out in the smaller card, and every block shows,
// the last one too (it once stayed without a view, its room left empty).
TEST(MarkdownReplyView, EveryBlockShowsOnceTheCardHasGrownAroundTheReply)
{
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    State state{[](const nlohmann::json&) {}, clock, voices.shared(), true};
    state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel"}});
    state.chooseAgent("a1");
    state.expanded.set(true);
    state.contentWidth.set(372);
    Theme theme = Theme::standard();
    theme.reduceMotion = true;
    WidgetView view(state, theme, {.now = [] { return 0.0; }, .openLink = [](const std::string&) {}});
    state.changed.connect([&] { view.refresh(); });
    view.refresh();
    view.show();

    std::string reply;
    std::vector<std::string> lines;
    for (int line = 1; line <= 8; ++line) {
        lines.push_back("Line " + std::to_string(line) + " of the answer.");
        reply += lines.back() + "\n\n";
    }
    state.editChats([&](ChatTabs& chats) {
        chats.current().sentMessage = "tell me more";
        chats.current().response = reply;
    });
    auto replies = widgetsOf<MarkdownReplyView>(&view);
    ASSERT_EQ(replies.size(), 1u);
    finishSplit(*replies.front());
    // The card grows to what the view asks for, as the panel makes it.
    for (int pass = 0; pass < 3; ++pass) {
        view.refresh();
        view.resize(372, view.naturalHeight());
        QApplication::processEvents();
        (void)view.grab();
    }
    std::vector<std::string> shown;
    for (const QString& text : blockTexts(replies.front()))
        shown.push_back(text.toStdString());
    EXPECT_EQ(shown, lines);
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}
