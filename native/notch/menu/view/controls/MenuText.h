#pragma once
// A text of the menu in one font and foreground style, shown as typed
// (never as rich text). One line is elided at the end; more lines wrap at
// word boundaries and stop at `maxLines`.

#include <QFont>
#include <QWidget>

#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

class MenuText final : public QWidget {
public:
    MenuText(QString text, QFont font, MenuTone tone = MenuTone::primary, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTone(MenuTone tone);
    MenuTone tone() const { return tone_; }
    // 1 (the default): one elided line; 0: as many lines as it takes.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesFor(int width) const;

    QString text_;
    MenuTone tone_;
    int maxLines_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace mirel::notch
