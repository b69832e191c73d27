#pragma once
// One block of reply text: inline Markdown spans turned into text formats
// of a QTextDocument (never HTML), wrapped to the width it is given and as
// tall as its text. Links open only for web and mail addresses. The text
// is selectable with the mouse (double click selects a word) and copied as
// plain text with the system's copy keys; each block keeps its own
// selection, and a click elsewhere clears it.
//
// A long block is shown in several segments (ReplySegments.h), each a block of
// its own that shares a `WholeBlock`: selecting all in one selects the
// whole block, and the copy keys then copy all of it, segments without a
// view included.
//
// Layout passes ask a block's height many times: the document is laid out
// once per width and the heights are kept, so a reply of many blocks costs
// each block a few layouts, however often its column is measured.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTextDocument>
#include <QWidget>

#include "native/notch/view/MarkdownInline.h"
#include "native/notch/view/Theme.h"

namespace mirel::notch {

class TextBlock final : public QWidget {
public:
    struct Style {
        QFont font;
        QColor color;
        bool inlineMarkdown = true; // false: the text is shown as it is
        bool wrap = true;
    };
    // Hands a link that may open to the system.
    using LinkOpener = std::function<void(const std::string& url)>;

    TextBlock(const std::string& text, const Style& style, const Theme& theme, LinkOpener opener,
        QWidget* parent = nullptr);
    // Spans already read from the text (a segment of a long block).
    TextBlock(const std::vector<InlineSpan>& spans, const Style& style, const Theme& theme, LinkOpener opener,
        QWidget* parent = nullptr);

    // What the segments of one long block share.
    struct WholeBlock {
        std::function<QString()> text; // all of the block, as copied
        bool selected = false; // selected all
        std::vector<QPointer<TextBlock>> segments;
    };
    void joinWholeBlock(std::shared_ptr<WholeBlock> whole);

    const QTextDocument& document() const { return document_; }
    // The selection as plain text, lines joined by "\n"; empty for none.
    QString selectedText() const;
    bool hasHeightForWidth() const override { return style_.wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How many times the document has been laid out since it was made.
    int layoutCount() const { return layouts_; }

    // A selection by the pointer, from a press at `point` (this block's
    // coordinates) as on the text: begun by a press beside a line too (in
    // the card's margin), at the line's nearest character. The block takes
    // the keyboard, for the copy keys.
    void beginSelection(QPointF point, Qt::KeyboardModifiers modifiers);
    void extendSelection(QPointF point);
    void endSelection() { selecting_ = false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void selectAll();
    // The other segments of a block selected whole let go of their selection.
    void letGoOfWholeBlock();
    QString linkAt(QPointF point);
    int positionAt(QPointF point);
    QTextCursor selection() const;
    // The document's size at `width` (-1: unwrapped), from the kept
    // heights when it was measured at that width before.
    QSizeF sizeAt(int width) const;
    // Lays the document out at the width it is drawn and hit-tested at.
    void layOutAtOwnWidth();

    // The measuring keeps the document's state, not the block's: the
    // document is mutable, const measuring lays it out.
    mutable QTextDocument document_;
    Style style_;
    LinkOpener opener_;
    // The selection's two ends as document positions; equal for none.
    QColor selectionFill_;
    int anchor_ = 0;
    int position_ = 0;
    bool selecting_ = false;
    mutable int layouts_ = 0;
    mutable int laidOutWidth_ = -2; // none yet
    // The last few widths asked for and their sizes; a few suffice, since
    // a block is measured at its natural width, its minimum and its column.
    mutable std::vector<std::pair<int, QSizeF>> measured_;
    std::shared_ptr<WholeBlock> whole_;
};

// xdg-open, started detached, for a link that may open.
void openLinkWithSystem(const std::string& url);

} // namespace mirel::notch
