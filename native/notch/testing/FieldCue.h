#pragma once
// What the prompt field shows of where the typing goes, read off the
// screen as a user sees it: while the field has the keyboard, its icon and
// the light beam around its row are in the brand's colours and its caret
// blinks; while the typing goes to it from a selected reply's text, the
// colours show without the caret; without the typing, both are grey and no
// caret shows.

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <QRect>

#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

struct FieldCue {
    // Pixels of the brand's purple and pink: red and blue both well above
    // green, which neither a grey, the caret's blue nor a blue desktop is.
    int brandPixels = 0;
    // Pixels of the caret's blue (10, 132, 255), drawn opaque.
    int caretPixels = 0;

    // From pixels as 0xRRGGBB.
    static FieldCue of(const std::vector<unsigned long>& pixels)
    {
        FieldCue cue;
        for (unsigned long pixel : pixels) {
            const int red = int(pixel >> 16 & 0xff), green = int(pixel >> 8 & 0xff), blue = int(pixel & 0xff);
            cue.brandPixels += red - green > 40 && blue - green > 40;
            cue.caretPixels += red < 60 && green > 100 && green < 170 && blue > 220;
        }
        return cue;
    }
};

// One look at the field's cue, as often as it is asked.
using CueLook = std::function<FieldCue()>;

// The prompt row of a widget nobody has moved, on a screen `width` wide:
// centred at the top, below the space left for a notch.
inline QRect promptRowOnAScreen(int width)
{
    return {width / 2 - 186, 32, 372, 56};
}

// The cue as `screen` shows it in `row`.
inline CueLook cueOnScreen(mirel::testing::X11Desk& screen, QRect row)
{
    return [&screen, row] { return FieldCue::of(screen.pixels(row.x(), row.y(), row.width(), row.height())); };
}

// The caret blinks about once a second: what a user sees over one blink.
inline constexpr std::chrono::milliseconds kCaretBlink{1200};

// Whether the field shows that it has the typing: the brand's colours
// within `limit`, and then in every look over a whole blink, with the caret
// in one of them unless `caretToo` is false (a selected reply's text keeps
// the keyboard for the copy keys and hands the typing to the field, whose
// caret shows once the first letter has moved the keyboard there).
inline bool showsItHasTheTyping(const CueLook& look, std::chrono::milliseconds limit, bool caretToo = true)
{
    if (!mirel::testing::waitFor([&] { return look().brandPixels >= 20; }, limit))
        return false;
    bool caret = false;
    const auto until = std::chrono::steady_clock::now() + kCaretBlink;
    while (std::chrono::steady_clock::now() < until) {
        FieldCue cue = look();
        if (cue.brandPixels < 20)
            return false;
        caret = caret || cue.caretPixels >= 8;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return caret || !caretToo;
}

// Whether the field shows that the typing goes elsewhere: grey within
// `limit`, and then neither a colour nor the caret over a whole blink.
inline bool showsItHasNoTyping(const CueLook& look, std::chrono::milliseconds limit)
{
    auto grey = [&] {
        FieldCue cue = look();
        return cue.brandPixels == 0 && cue.caretPixels == 0;
    };
    if (!mirel::testing::waitFor(grey, limit))
        return false;
    const auto until = std::chrono::steady_clock::now() + kCaretBlink;
    while (std::chrono::steady_clock::now() < until) {
        if (!grey())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace mirel::notch::testing
