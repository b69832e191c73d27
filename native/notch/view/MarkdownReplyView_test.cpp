// The reply view with long replies: each block's document is laid out a
// bounded number of times however long the reply, and a long reply comes
// in slices that end with every block shown in order.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "common/time/clock.h"
#include "native/notch/State.h"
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

// Lets the slices run until the reply is whole (each slice is a posted
// call, so a bounded number of rounds suffices).
void finishSlices(MarkdownReplyView& reply)
{
    // The split runs on a pool thread, which a loaded machine may hold back
    // for a while: wait for the reply to say it is whole, within a bound.
    QElapsedTimer waited;
    waited.start();
    while (!reply.complete() && waited.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(reply.complete());
}

std::vector<QString> blockTexts(QWidget* root)
{
    std::vector<QString> texts;
    for (TextBlock* block : widgetsOf<TextBlock>(root))
        texts.push_back(block->document().toPlainText());
    return texts;
}

// Shows a numbered list of `items` in the widget, takes it through the
// passes a shown reply goes through (measuring, layout, paints), and
// answers the most layouts any one block's document had.
int mostLayoutsOfABlock(int items)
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
    finishSlices(*replies.front());
    for (int pass = 0; pass < 3; ++pass) {
        view.refresh();
        view.resize(372, view.naturalHeight());
        QApplication::processEvents();
        (void)view.grab();
    }
    auto blocks = widgetsOf<TextBlock>(replies.front());
    EXPECT_EQ(blocks.size(), std::size_t(2 * items)); // a marker and a text per item
    int most = 0;
    for (TextBlock* block : blocks)
        most = std::max(most, block->layoutCount());
    return most;
}

TEST(MarkdownReplyView, EachBlockIsLaidOutABoundedNumberOfTimes)
{
    int shortReply = mostLayoutsOfABlock(20);
    int longReply = mostLayoutsOfABlock(2000);
    // A block of a 2,000-block reply is laid out no more often than one of
    // a short reply: once for each width it is measured at (its natural
    // width, its first width, its column's, and the few steps the card takes
    // while its scroll bar and its clearance settle).
    EXPECT_LE(longReply, shortReply) << "short " << shortReply << ", long " << longReply;
    EXPECT_LE(longReply, 8);
}

TEST(MarkdownReplyView, ALongReplyComesInSlicesAndEndsWhole)
{
    Theme theme = Theme::standard();
    MarkdownReplyView reply(theme, [](const std::string&) {});
    reply.resize(300, 100);
    int grown = 0;
    reply.onGrown([&] { ++grown; });

    // Beyond the size split in place: the split and the views come later.
    std::string text = numberedList(8000);
    reply.setSource(text);
    EXPECT_FALSE(reply.complete());
    finishSlices(reply);
    EXPECT_GT(grown, 0);
    auto texts = blockTexts(&reply);
    ASSERT_EQ(texts.size(), 16'000u);
    EXPECT_EQ(texts[0], QStringLiteral("1."));
    EXPECT_EQ(texts[1], QStringLiteral("1"));
    EXPECT_EQ(texts.back(), QStringLiteral("8000"));

    // A newer reply replaces one still coming in; nothing of the old one stays.
    reply.setSource(numberedList(10'000));
    reply.setSource("Short *answer*");
    EXPECT_TRUE(reply.complete());
    finishSlices(reply);
    for (int round = 0; round < 20; ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(blockTexts(&reply), std::vector<QString>{QStringLiteral("Short answer")});
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}
