/*
 * Gives a widget marked through setHiddenFromAccessibility an accessible object that, while the
 * mark is true, reports the widget invisible and unfocusable and offers no children, child indexes
 * or hit-test results. The mark is a dynamic property. The factory is installed on the first call
 * and answers only for widgets that carry the property, so the property must be set before Qt
 * first asks for the widget's accessible object. Each real change of the mark is announced with a
 * state-change event so assistive tools read the widget again.
 */
#include "native/notch/view/AccessibilityHiding.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace mirel::notch {
namespace {

// Set on every widget that can be hidden, so the factory below knows it.
constexpr const char* kHiddenProperty = "mirelHiddenFromAccessibility";

class HideableWidgetAccessible final : public QAccessibleWidget {
public:
    explicit HideableWidgetAccessible(QWidget* widget)
        : QAccessibleWidget(widget)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }
    int childCount() const override { return hidden() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return hidden() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return hidden() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return hidden() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

private:
    bool hidden() const { return widget()->property(kHiddenProperty).toBool(); }
};

QAccessibleInterface* hideableFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Returning null leaves every unmarked widget to Qt's other factories and its default
    // accessible object.
    if (!widget || !widget->property(kHiddenProperty).isValid())
        return nullptr;
    return new HideableWidgetAccessible(widget);
}

} // namespace

void setHiddenFromAccessibility(QWidget* widget, bool hidden)
{
    // Installed once, on the first call, whichever widget that call is for.
    static const bool installed = [] {
        QAccessible::installFactory(hideableFactory);
        return true;
    }();
    (void)installed;
    QVariant before = widget->property(kHiddenProperty);
    widget->setProperty(kHiddenProperty, hidden);
    // A first call always sends the event, because the property was not valid before; a repeat
    // with the same value sends nothing.
    if (before.isValid() && before.toBool() == hidden)
        return;
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace mirel::notch
