#pragma once
// One symbol of the menu's set in a fixed frame and a foreground style;
// `setRotation` turns it about its centre (the drop-down chevron).

#include <QWidget>

#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

class MenuSymbolView final : public QWidget {
public:
    MenuSymbolView(QString name, QSizeF frame, MenuTone tone = MenuTone::primary, QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return name_; }
    void setTone(MenuTone tone);
    void setRotation(double degrees);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QSizeF frame_;
    MenuTone tone_;
    double rotation_ = 0;
};

} // namespace mirel::notch
