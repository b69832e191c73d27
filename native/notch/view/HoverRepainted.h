#pragma once
// A widget whose look follows the pointer over it at once, not animated:
// it knows whether the pointer is in and repaints as it comes and goes.
// The hover fills of the widget's and the menu's buttons draw from it.

// Declared, not included: the events are only handed on, and QEnterEvent's
// header brings QUrl, whose names clash with Xlib's macros in files that
// include both.
class QEnterEvent;
class QEvent;

namespace mirel::notch {

template <class Base>
class HoverRepainted : public Base {
public:
    using Base::Base;

    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        hovered_ = true;
        this->update();
        Base::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        hovered_ = false;
        this->update();
        Base::leaveEvent(event);
    }

private:
    bool hovered_ = false;
};

} // namespace mirel::notch
