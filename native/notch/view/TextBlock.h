#pragma once
// One block of reply text: inline Markdown spans turned into text formats
// of a QTextDocument (never HTML), wrapped to the width it is given and as
// tall as its text. Links open only for web and mail addresses. The text
// is selectable with the mouse (double click selects a word) and copied as
// plain text with the system's copy keys; each block keeps its own
// selection, and a click elsewhere clears it.

#include <functional>
#include <string>

#include <QTextDocument>
#include <QWidget>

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

    const QTextDocument& document() const { return document_; }
    // The selection as plain text, lines joined by "\n"; empty for none.
    QString selectedText() const;
    bool hasHeightForWidth() const override { return style_.wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString linkAt(QPointF point);
    int positionAt(QPointF point);
    QTextCursor selection() const;

    QTextDocument document_;
    Style style_;
    LinkOpener opener_;
    // The selection's two ends as document positions; equal for none.
    QColor selectionFill_;
    int anchor_ = 0;
    int position_ = 0;
    bool selecting_ = false;
};

// xdg-open, started detached, for a link that may open.
void openLinkWithSystem(const std::string& url);

} // namespace mirel::notch
