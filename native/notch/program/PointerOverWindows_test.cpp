// What the program's windows hear of the pointer, told as crossings of the
// program's edge: into its first window and out of its last, whatever order
// two windows hear their entry and exit in, and a window that hides with
// the pointer in it left. The widgets' own entries and exits are theirs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

#include "native/notch/program/PointerOverWindows.h"
#include "native/notch/testing/OffscreenWidgets.h"

namespace mirel::notch {
namespace {

struct Heard {
    std::vector<std::string> told;
    PointerOverWindows watch{{
        .crossed = [this](bool over) { told.push_back(over ? "in" : "out"); },
        .moved = [this] { told.push_back("moved"); },
    }};
};

void enter(QObject* target)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(target, &event);
}

void send(QObject* target, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(target, &event);
}

TEST(PointerOverWindows, TellsTheCrossingsOfTheProgramsEdgeAndTheMotionWithin)
{
    QWindow panel;
    QWindow closeButton;
    Heard heard;

    enter(&panel);
    QMouseEvent motion(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(&panel, &motion);
    // Onto the close button's window, its entry first, then the panel's exit.
    enter(&closeButton);
    send(&panel, QEvent::Leave);
    // Back, the other way round.
    send(&closeButton, QEvent::Leave);
    enter(&panel);
    send(&panel, QEvent::Leave);
    EXPECT_EQ(heard.told, (std::vector<std::string>{"in", "moved", "out", "in", "out"}));

    // A window hidden with the pointer in it: left. Hidden again, or one
    // the pointer was not in: nothing.
    heard.told.clear();
    enter(&panel);
    send(&panel, QEvent::Hide);
    send(&panel, QEvent::Hide);
    send(&closeButton, QEvent::Hide);
    EXPECT_EQ(heard.told, (std::vector<std::string>{"in", "out"}));

    // A widget's own entry and exit are the widget's.
    heard.told.clear();
    QWidget widget;
    enter(&widget);
    send(&widget, QEvent::Leave);
    EXPECT_TRUE(heard.told.empty());
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}
