#pragma once
// Copying a reply as users do, one way per case: a selection made by
// dragging across its one line or by its menu's Select All, then Copy chosen
// in its menu or typed. A long reply's menu, opened at the far end of its
// first line, reaches beyond the card. And the drags that select a line,
// from either of its ends, with what the user then sees and copies.
// Xlib's macros come with it: include it after Qt's headers.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>

#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/PopUpMenuOnX11.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

struct ReplyCopying {
    enum class Select { Drag, MenusSelectAll };
    enum class Copy { MenusCopy, Keys };
    const char* reply;
    Select select;
    Copy copy;
};

inline const std::vector<ReplyCopying>& replyCopyings()
{
    using Select = ReplyCopying::Select;
    using Copy = ReplyCopying::Copy;
    static const std::vector<ReplyCopying> cases{
        {"Dragged-then-menu", Select::Drag, Copy::MenusCopy},
        {"All, then the copy keys: a reply long enough to run over more than one line of the card",
            Select::MenusSelectAll, Copy::Keys},
        {"All, then Copy: a reply long enough to run over more than one line of the card, again",
            Select::MenusSelectAll, Copy::MenusCopy},
        {"Dragged-then-keys", Select::Drag, Copy::Keys},
    };
    return cases;
}

// Drags across the first line of the reply shown in `card`, whose first
// glyph is at `text`: from the line's far end to the card's margin just
// left of the text, which no glyph's width can put after the first
// character, or the other way round, starting in that margin.
inline void dragAcrossTheFirstLine(mirel::testing::X11Desk& input, const QRect& card, QPoint text, bool fromTheMargin)
{
    const int end = card.right() - 25;
    const int margin = text.x() - 12;
    const int step = fromTheMargin ? 20 : -20;
    int x = fromTheMargin ? margin : end;
    input.press(x, text.y());
    for (; fromTheMargin ? x < end : x > margin; x += step)
        input.movePointer(x, text.y());
    input.movePointer(fromTheMargin ? end : margin, text.y());
    input.release();
}

// The two ways a drag selects a reply's line, by where it starts.
struct ReplyDrag {
    const char* where;
    bool fromTheMargin;
};
inline const std::vector<ReplyDrag>& replyDrags()
{
    static const std::vector<ReplyDrag> drags{
        {"from the line's far end across the text", false},
        {"from the card's margin just left of the text", true},
    };
    return drags;
}

// Selects the first line of the reply shown in `card` (whose first glyph is
// at `text`, and which reads `line`) by `drag`, then checks what the user
// sees and gets: the field's cue shows the typing as the field's, where it
// goes while the line stays selected for the copy keys, and the copy keys
// put the line on the clipboard, as `reader` reads it. A failure names
// what went wrong.
inline ::testing::AssertionResult selectingTheFirstLine(mirel::testing::X11Desk& input, const QRect& card,
    QPoint text, const ReplyDrag& drag, const CueLook& cue, mirel::testing::X11Desk& reader, const std::string& line)
{
    using namespace std::chrono_literals;
    dragAcrossTheFirstLine(input, card, text, drag.fromTheMargin);
    std::string wrong;
    if (!showsItHasTheTyping(cue, 5s, false))
        wrong += "with a reply's text selected, the cue hides that the typing is the field's; ";
    input.type(XK_c, input.code(XK_Control_L));
    std::optional<std::string> clipboard;
    if (!mirel::testing::waitFor([&] { return (clipboard = reader.clipboardText(500ms)) == line; }, 5s))
        wrong += "the clipboard holds: " + clipboard.value_or("(nothing)");
    if (wrong.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong;
}

// Selects and copies the reply shown in `card`, whose first glyph is at
// `text`, as `how` says: `input` clicks and types, `display` sees the
// menus. Before the copy keys, `keyboardIsTheWidgets` (when given) waits as
// a user's eye does until the keyboard is back with the widget: a desktop
// may hand it back from the menu a moment after the menu has gone. A
// failure names the step that went wrong.
inline ::testing::AssertionResult copyTheReply(mirel::testing::X11Desk& input, Display* display, const QRect& card,
    QPoint text, const ReplyCopying& how, const std::function<bool()>& keyboardIsTheWidgets = {})
{
    // The reply's menu has Copy, then Select All.
    const bool dragged = how.select == ReplyCopying::Select::Drag;
    const QPoint menuAt = dragged ? text : QPoint(card.right() - 70, text.y());
    if (dragged) {
        dragAcrossTheFirstLine(input, card, text, false);
    } else {
        input.click(menuAt.x(), menuAt.y(), 3);
        if (!chooseMenuItem(display, input, 1, 2))
            return ::testing::AssertionFailure() << "no menu, or Select All did not close it";
    }
    if (how.copy == ReplyCopying::Copy::Keys) {
        if (keyboardIsTheWidgets && !keyboardIsTheWidgets())
            return ::testing::AssertionFailure() << "the keyboard did not come back to the widget";
        input.type(XK_c, input.code(XK_Control_L));
        return ::testing::AssertionSuccess();
    }
    input.click(menuAt.x(), menuAt.y(), 3);
    // Copy, greyed without a selection, leaves the menu open.
    if (!chooseMenuItem(display, input, 0, 2))
        return ::testing::AssertionFailure() << "no menu, or its Copy was greyed: the selection was lost";
    return ::testing::AssertionSuccess();
}

} // namespace mirel::notch::testing
