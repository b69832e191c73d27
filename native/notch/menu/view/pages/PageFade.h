#pragma once
// The page change's cross-fade: a picture of the panel as it was, laid over
// the new page and fading out over 0.14 s, ease-in-out. It takes no clicks.
// With reduce motion there is no picture and the new page shows at once.

#include <QPixmap>
#include <QWidget>

#include "native/notch/view/Transition.h"

namespace mirel::notch {

class PageFade final : public QWidget {
public:
    // Covers `panel`, whose child it is.
    explicit PageFade(QWidget* panel);

    // Takes the picture of the panel now, before its page changes.
    void begin();
    Transition& motion() { return motion_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap before_;
    Transition motion_;
};

} // namespace mirel::notch
