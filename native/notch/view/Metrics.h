#pragma once
// The widget's distances that more than one view lays out with: the
// column and its cards, and the frames of its buttons. A view's own
// distances stay named in the view.

namespace mirel::notch {

struct CardMetrics {
    // The column's margins around the composer and the card; it starts
    // close under the window's top edge.
    static constexpr int columnMargin = 14;
    static constexpr int columnTop = 4;
    // Between the composer and the card.
    static constexpr int columnSpacing = 8;
    // A card's padding around its content (the conversation's and the
    // review's), and the room between the parts of its content.
    static constexpr int cardPadding = 18;
    static constexpr int cardSpacing = 14;
};

struct ControlMetrics {
    // The square an icon button takes in a row of controls (the composer's,
    // a message's), and the smaller one of a button inside a part (the
    // close button, a code block's copy button).
    static constexpr int buttonFrame = 32;
    static constexpr int smallButtonFrame = 20;
};

} // namespace mirel::notch
