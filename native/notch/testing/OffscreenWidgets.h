#pragma once
// The start of a widget test program: Qt's offscreen platform and the fonts
// the pictures pin (DejaVu Sans from the Debian package), so that a view
// drawn here looks the same on every machine.

#include <functional>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

#include <gtest/gtest.h>

namespace mirel::notch::testing {

inline void pinSnapshotFonts()
{
    for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(face));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// Runs the program's tests inside a QApplication on the offscreen platform;
// `setUp` runs once the application exists.
inline int runOffscreenWidgetTests(int argc, char** argv, const std::function<void()>& setUp = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pinSnapshotFonts();
    if (setUp)
        setUp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace mirel::notch::testing
