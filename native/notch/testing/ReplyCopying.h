#pragma once
// Copying a reply as users do, one way per case: a selection made by
// dragging across its one line or by its menu's Select All, then Copy chosen
// in its menu or typed. A long reply's menu, opened at the far end of its
// first line, reaches beyond the card.
// Xlib's macros come with it: include it after Qt's headers.

#include <string>
#include <vector>

#include <QPoint>
#include <QRect>

#include "native/notch/testing/PopUpMenuOnX11.h"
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

// Selects and copies the reply shown in `card`, whose first glyph is at
// `text`, as `how` says: `input` clicks and types, `display` sees the
// menus. A failure names the step that went wrong.
inline ::testing::AssertionResult copyTheReply(
    mirel::testing::X11Desk& input, Display* display, const QRect& card, QPoint text, const ReplyCopying& how)
{
    // The reply's menu has Copy, then Select All.
    const bool dragged = how.select == ReplyCopying::Select::Drag;
    const QPoint menuAt = dragged ? text : QPoint(card.right() - 70, text.y());
    if (dragged) {
        // From the line's far end to beyond its start, which no glyph's
        // width can put after the first character.
        const int end = card.right() - 25;
        input.press(end, text.y());
        for (int x = end; x > text.x() - 12; x -= 20)
            input.movePointer(x, text.y());
        input.movePointer(text.x() - 12, text.y());
        input.release();
    } else {
        input.click(menuAt.x(), menuAt.y(), 3);
        if (!chooseMenuItem(display, input, 1, 2))
            return ::testing::AssertionFailure() << "no menu, or Select All did not close it";
    }
    if (how.copy == ReplyCopying::Copy::Keys) {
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
