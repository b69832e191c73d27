#pragma once
// The menu of a running mirel-notch as a test's X client sees it: where the
// status button and the panel sit on a screen without a tray, pictures of
// them, presses inside the panel, and waits until what shows holds still.

#include <chrono>
#include <optional>
#include <thread>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/Snapshot.h"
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

    QImage capture(const QRect& area)
    {
        auto rgb = desk_.pixels(area.x(), area.y(), area.width(), area.height());
        QImage image(area.size(), QImage::Format_RGB32);
        if (rgb.size() != std::size_t(area.width()) * std::size_t(area.height()))
            return {};
        for (int row = 0; row < area.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int column = 0; column < area.width(); ++column)
                line[column] = QRgb(rgb[std::size_t(row * area.width() + column)] | 0xff000000u);
        }
        return image;
    }

    // Waits until `area` differs from `before` (when given) and then holds
    // still for a few frames; the picture it settled on. A `tolerance`
    // lets a small share of pixels move (a spinner) while it holds still.
    std::optional<QImage> settled(const QRect& area, const QImage& before = {}, double tolerance = 0)
    {
        using namespace std::chrono_literals;
        QImage last;
        int still = 0;
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            QImage now = capture(area);
            if (!before.isNull() && now == before) {
                std::this_thread::sleep_for(30ms);
                continue;
            }
            bool same = now == last || (tolerance > 0 && !last.isNull() && snapshotDifference(now, last) < tolerance);
            still = same ? still + 1 : 0;
            if (still >= 3)
                return now;
            last = now;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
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
