#pragma once
// The closed face of a selection field: the chosen entry's label, a
// spacer and a chevron that turns over while the list is open, on a
// tinted rounded rectangle. No button chrome; the whole face is the button.

#include <QAbstractButton>
#include <QVariantAnimation>

namespace mirel::notch {

class MenuSymbolView;
class MenuText;

class SelectionHeader final : public QAbstractButton {
public:
    explicit SelectionHeader(const QString& title, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    // While shown, the chevron turns over 0.18 s, easing in and out.
    void setExpanded(bool expanded, bool animated = false);
    bool expanded() const { return expanded_; }
    MenuSymbolView* chevron() const { return chevron_; }
    double chevronRotation() const { return rotation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuText* label_;
    MenuSymbolView* chevron_;
    bool expanded_ = false;
    QVariantAnimation turn_;
    double rotation_ = 0;
};

} // namespace mirel::notch
