// mirel-screencapture: writes a PNG picture of one X11 screen. mirel-desktop
// runs it for the agent's screenshots and the widget's screen-capture
// requests:
//     mirel-screencapture -x -t png -D <1-based screen> <output.png>
// Exit status 0 once the file is complete; 1 when the screen cannot be read
// or the file cannot be written; 2 for a command line we do not understand.

#include <cstdio>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>

#include "native/screencapture/CaptureArguments.h"
#include "native/screencapture/DisplayCheck.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = mirel::screencapture::parseCaptureArguments(arguments);
    if (!parsed) {
        std::fprintf(stderr, "mirel-screencapture: %s\n", parsed.error().c_str());
        return 2;
    }

    if (!mirel::screencapture::displayReachable()) {
        std::fprintf(stderr, "mirel-screencapture: cannot open the X display\n");
        return 1;
    }

    // The picture must come from the real X server: a platform chosen for
    // the caller's own windows (offscreen, in tests) has no screen to read.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    // The primary screen comes first, so display 1 is the main screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (parsed->display > static_cast<std::uint64_t>(screens.size())) {
        std::fprintf(stderr, "mirel-screencapture: there is no screen %llu\n",
            static_cast<unsigned long long>(parsed->display));
        return 1;
    }
    QScreen* screen = screens[static_cast<qsizetype>(parsed->display - 1)];
    QImage picture = screen->grabWindow(0).toImage();
    if (picture.isNull()) {
        std::fprintf(stderr, "mirel-screencapture: could not read the screen\n");
        return 1;
    }

    // Written beside the target and renamed over it, so a reader never sees
    // half a picture under the final name.
    QSaveFile file(QString::fromLocal8Bit(parsed->outputPath.c_str()));
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "mirel-screencapture: could not write %s: %s\n", parsed->outputPath.c_str(),
            file.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
