#pragma once
// The menu of a running mirel-notch as a test's X client sees it: where the
// status button and the panel sit on a screen without a tray, pictures of
// them, presses inside the panel, and waits until what shows holds still.

#include <optional>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/ScreenPictures.h"
#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

// Points inside the panel that several tests press, where the pages put
// them: the header's back chevron, the first model row of the models page
// and the Delete row of a model's page.
inline constexpr QPoint kMenuBack{30, 22};
inline constexpr QPoint kMenuFirstModelRow{120, 100};
inline constexpr QPoint kMenuDeleteRow{120, 226};

class MenuOnScreen {
public:
    MenuOnScreen(mirel::testing::X11Desk& desk, QSize screen)
        : desk_(desk)
        , screen_(QPoint(0, 0), screen)
    {
    }

    QRect button() const { return statusButtonGeometry(screen_, QSize(StatusButton::kSide, StatusButton::kSide)); }
    QRect panel() const { return popupGeometry(button(), screen_, QSize(MenuBarView::kWidth, MenuBarView::kHeight)); }

    QImage capture(const QRect& area) { return testing::capture(desk_, area); }
    std::optional<QImage> settled(const QRect& area, const QImage& before = {}, double tolerance = 0)
    {
        return testing::settled(desk_, area, before, tolerance);
    }

    // Whether the button has been drawn: its corner and centre differ.
    bool buttonShown()
    {
        QImage image = capture(button());
        return !image.isNull() && image.pixel(0, 0) != image.pixel(14, 14);
    }
    // Whether the panel shows: its corner has the panel's window colour.
    bool panelShown()
    {
        QImage corner = capture(QRect(panel().topLeft() + QPoint(2, 2), QSize(1, 1)));
        return !corner.isNull() && QColor(corner.pixel(0, 0)) != QColor(capture(QRect(2, 700, 1, 1)).pixel(0, 0));
    }

    void clickButton()
    {
        QPoint centre = button().center();
        desk_.click(centre.x(), centre.y());
    }
    void click(QPoint inPanel)
    {
        QPoint at = panel().topLeft() + inPanel;
        desk_.click(at.x(), at.y());
    }
    // Presses `at` in the panel and waits for the panel to show something else.
    std::optional<QImage> pressAndSettle(QPoint at, double tolerance = 0)
    {
        QImage before = capture(panel());
        click(at);
        return settled(panel(), before, tolerance);
    }

private:
    mirel::testing::X11Desk& desk_;
    QRect screen_;
};

} // namespace mirel::notch::testing
