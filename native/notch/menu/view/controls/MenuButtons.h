#pragma once
// The menu's two button looks around any content: `MenuRow`, the
// full-width list row, and `MenuIconButton`, the compact icon button. The
// content sits in `content()`; it never takes the pointer, so a click
// anywhere in the rounded rectangle is the button's. A disabled button
// disables its content, whose primary texts and symbols then take the
// disabled-control text colour.

#include <QAbstractButton>
#include <QHBoxLayout>

#include "native/notch/view/HoverRepainted.h"

namespace mirel::notch {

class MenuButton : public HoverRepainted<QAbstractButton> {
public:
    enum class Kind { row, iconButton };

    explicit MenuButton(Kind kind, QWidget* parent = nullptr);

    QHBoxLayout* content() const { return content_; }
    // The primary colour's opacity behind the content now.
    double backgroundOpacity() const;
    double cornerRadius() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    Kind kind_;
    QHBoxLayout* content_;
};

class MenuRow final : public MenuButton {
public:
    explicit MenuRow(QWidget* parent = nullptr)
        : MenuButton(Kind::row, parent)
    {
    }
};

class MenuIconButton final : public MenuButton {
public:
    explicit MenuIconButton(QWidget* parent = nullptr)
        : MenuButton(Kind::iconButton, parent)
    {
    }
};

} // namespace mirel::notch
