#pragma once
// The start of a widget test program: Qt's offscreen platform and the fonts
// the pictures pin (DejaVu Sans from the Debian package), so that a view
// drawn here looks the same on every machine.

#include <functional>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "native/notch/view/Transition.h"

namespace mirel::notch::testing {

// The views have no meta-objects of their own, so Qt's typed child lookup
// cannot tell them apart: they are found by their C++ type.
template <typename T>
std::vector<T*> widgetsOf(QWidget* root)
{
    std::vector<T*> out;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child))
            out.push_back(typed);
    }
    return out;
}

inline void pinSnapshotFonts()
{
    for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(face));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// Views move only in the tests that look at their frames; elsewhere every
// transition ends at once, so a test sees each change's end state.
struct MotionOn {
    MotionOn() { setMotionReduced(false); }
    ~MotionOn() { setMotionReduced(true); }
    MotionOn(const MotionOn&) = delete;
    MotionOn& operator=(const MotionOn&) = delete;
};

// Runs the program's tests inside a QApplication on the offscreen platform;
// `setUp` runs once the application exists.
inline int runOffscreenWidgetTests(int argc, char** argv, const std::function<void()>& setUp = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pinSnapshotFonts();
    setMotionReduced(true);
    if (setUp)
        setUp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace mirel::notch::testing
