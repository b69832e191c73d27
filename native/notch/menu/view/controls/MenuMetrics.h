#pragma once
// The menu's text sizes and the distances its pages share, beside the
// look that gives their colours. A control's own distances stay named in
// the control.

#include <QMargins>

namespace mirel::notch {

struct MenuMetrics {
    // Text sizes in points: the menu's title; rows and headings; buttons,
    // choices and the selection's header; field titles and failures;
    // subtitles, hints and notes.
    static constexpr double titleTextSize = 16;
    static constexpr double rowTextSize = 14;
    static constexpr double controlTextSize = 13;
    static constexpr double fieldTextSize = 12;
    static constexpr double noteTextSize = 11;
    // The menu's standard inset: a page's sides, and the padding of the
    // boxes and lines laid on it.
    static constexpr int inset = 10;
    static constexpr QMargins insetAround{inset, inset, inset, inset};
    // A row's padding, which a form's column and a service's line share so
    // their texts line up with the rows'.
    static constexpr QMargins rowPadding{8, 6, 8, 6};
    // Between the rows of a list, and between the sections of a form.
    static constexpr int rowGap = 4;
    static constexpr int sectionGap = 14;
};

} // namespace mirel::notch
