// mirel-notch: the widget program. A child of mirel-desktop that talks to it
// only through its standard input and output, one JSON object per line,
// and ends when its input ends or its parent is gone.

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <csignal>
#include <malloc.h>
#include <thread>
#include <unistd.h>

#include "common/async/wake_fd.h"
#include "common/system/display_platform.h"
#include "common/time/clock.h"
#include "native/notch/Controller.h"
#include "native/notch/ExitWatch.h"
#include "native/notch/InboundQueue.h"
#include "native/notch/Reader.h"
#include "native/notch/Sentences.h"
#include "native/notch/computer/QtConfirmationAlert.h"
#include "native/notch/computer/x11/X11Desktop.h"
#include "native/notch/computer/x11/X11InputMonitor.h"
#include "native/notch/computer/x11/X11Poster.h"
#include "native/notch/menu/view/AboutDialog.h"
#include "native/notch/menu/view/SoftwareUpdateWindow.h"
#include "native/notch/menu/view/status/ApplicationMenu.h"
#include "native/notch/menu/view/status/MenuBarShell.h"
#include "native/notch/platform/session_bus/BusReadiness.h"
#include "native/notch/program/DialogStepAside.h"
#include "native/notch/program/PanelWindow.h"
#include "native/notch/platform/session_bus/PortalShortcut.h"
#include "native/notch/program/QtPlatform.h"
#include "native/notch/program/WidgetTimings.h"
#include "native/notch/platform/x11/X11GestureInput.h"
#include "native/notch/platform/x11/X11KeepAbove.h"
#include "native/notch/platform/x11/X11TaskbarHint.h"
#include "native/notch/platform/xwayland/XwaylandMenuPanel.h"
#include "native/notch/view/FrameTicks.h"
#include "native/notch/platform/x11/X11RawInputWatch.h"

namespace {

using namespace mirel::notch;
using namespace std::chrono_literals;

constexpr auto kTickInterval = 16ms; // 60 times a second
constexpr qint64 kInboundSliceMs = 8;

// The widget's own faces, shipped in the resource folder beside the
// program's bundle folder; a missing file only means that face is absent.
void registerFonts()
{
    QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Fonts"));
    for (const char* face : {"Gaegu-Light", "Gaegu-Regular", "Gaegu-Bold"})
        (void)QFontDatabase::addApplicationFont(fonts.filePath(QString::fromLatin1(face) + QStringLiteral(".ttf")));
}

// The widget's preferences: its own settings file holds the user's choices
// (the chat's voice among them); the preview and download voices keep one
// file per suite so that their choices never change the chat's.
std::shared_ptr<Preferences> preferencesStore(const std::string& name)
{
    if (auto file = preferencesFile(name))
        return settingsFilePreferences(*file);
    return std::make_shared<MemoryPreferences>();
}

VoicePeers voicePeers(QObject* context, std::shared_ptr<Preferences> standard)
{
    VoicePeers voice;
    voice.standard = std::move(standard);
    voice.previewSuite = preferencesStore("com.mirel.voice-preview");
    voice.downloadsSuite = preferencesStore("com.mirel.voice-downloads");
    voice.post = [context](std::function<void()> work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    };
    return voice;
}

void exitLater(QObject* context)
{
    QMetaObject::invokeMethod(context, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    // The parent that started us; any other parent later means it is gone.
    const pid_t parent = ::getppid();
    // A write to a desktop that has gone fails instead of killing us; the
    // end of input or the parent watch ends the program in order.
    std::signal(SIGPIPE, SIG_IGN);

    // A reply may be a megabyte, copied a few times on its way to the
    // screen. The C library serves blocks that large from mapped memory
    // and gives them back when freed, but raises that limit after each
    // one, so the next megabyte stays in the heap for good: keep it fixed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Placement, the window's shape and the double tap are X11 facilities:
    // through Xwayland in a Wayland session.
    mirel::chooseDisplayPlatformForThisProcess();
    // Every frame of the prompt row's beam draws a small part of the window
    // again. Through shared memory each such frame costs a round trip to the
    // X server before the next paint; sent in the request itself it costs
    // none, which is the cheaper way for repaints this small and this often.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Nothing of Qt's may wait for a session bus that does not answer.
    auto bus = BusReadiness::settle();
    // One name for every window of the program: the desktop names a
    // window's application after the second part of its class (WM_CLASS),
    // which Qt takes from the application's name, else from the program's
    // file ("mirel-notch").
    QCoreApplication::setApplicationName(QString::fromUtf8(sentences::kProgramName));
    QApplication app(argc, argv);
    bus.qtStarted();
    QApplication::setQuitOnLastWindowClosed(false);

    registerFonts();
    PanelWindow panel;
    // The widget is no application window of its own: no taskbar entry,
    // no place in pagers and window lists.
    keepOutOfTaskbar(panel);
    QtScheduler scheduler(&app);

    // The desktop's raw input, watched once for the double tap and for
    // computer use.
    std::unique_ptr<X11RawInputWatch> rawInput;
    // Computer use on X11: without XTest there is nothing to post with,
    // which is what a missing Accessibility grant means elsewhere.
    std::unique_ptr<X11Poster> poster;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<X11InputMonitor> monitor;
    QtConfirmationAlert alert;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        rawInput = X11RawInputWatch::start();
        poster = X11Poster::open();
        desktop = X11Desktop::open();
        if (poster && rawInput)
            monitor = X11InputMonitor::start(*rawInput, poster->ownDevices(), [](unsigned long window) {
                for (const QWidget* ours : QApplication::topLevelWidgets()) {
                    if (ours->internalWinId() == window)
                        return true;
                }
                return false;
            });
    }

    MovedPointer pointer;
    auto preferences = preferencesStore("mirel-notch");
    auto timings = WidgetTimings::fromEnvironment();
    if (timings)
        timings->watch();
    Controller controller({
        .emit =
            [timings = timings.get()](const nlohmann::json& message) {
                emitToStandardOutput(message);
                if (timings)
                    timings->lineWritten(message);
            },
        .clock = &mirel::SystemClock::shared(),
        .scheduler = &scheduler,
        .panel = &panel,
        .screens = qtScreens,
        .pointer = [&pointer] { return pointer.position(); },
        .leftButtonDown = qtLeftButtonDown,
        .parentId = [] { return ::getppid(); },
        .parentAtStart = parent,
        .accessibilityTrusted = [&poster] { return poster != nullptr; },
        .terminate = [] { QCoreApplication::exit(0); },
        .showAbout = [](const std::string& version) { showAboutDialog(QString::fromStdString(version)); },
        .computer = {.poster = poster.get(),
            .display = desktop.get(),
            .applications = desktop.get(),
            .monitor = monitor.get(),
            .alert = &alert},
        .voice = voicePeers(&app, preferences),
        .menu = {
            .makeUpdateWindow = makeSoftwareUpdateWindow,
            .skippedUpdateVersion = [preferences] { return preferences->text("skippedUpdateVersion"); },
            .storeSkippedUpdateVersion =
                [preferences](const std::string& version) { preferences->setText("skippedUpdateVersion", version); },
        },
    });
    Theme theme = Theme::standard();
    // Reduce motion stills the beam and the icon's colours; a preference of
    // the user, read once at start.
    theme.reduceMotion = preferences->flag("reduceMotion").value_or(false);
    applyMotionPreference(theme);
    FrameTicks frames;
    panel.attach(controller, theme, &frames);
    DialogStepAside dialogStepAside(panel, controller);
    controller.launch();

    // The menu: its status item, panel and controller, made once the widget
    // has launched and kept until the end.
    MenuBarShell menuBar({
        .state = controller.menuBar(),
        .scheduler = &scheduler,
        .leftButtonDown = qtLeftButtonDown,
        .voiceHold = [&controller](bool pressed) { controller.voiceHold(pressed); },
        .openChat = [&controller](const std::optional<std::string>& agentId) { controller.openFromMenu(agentId); },
        .quit = [&controller] { controller.quitMirel(); },
        .visibility = [&controller](bool shown) { controller.menuVisibility(shown); },
        .about = [&controller] { controller.showAboutMirel(); },
        .openFromApplicationMenu = [&controller] { controller.openFromApplicationMenu(); },
    });
    if (QWidget* button = menuBar.statusButton())
        keepOutOfTaskbar(*button);
    // Under Xwayland the menu panel takes the keyboard as the widget does,
    // and closes when the compositor gives it to a Wayland window.
    XwaylandMenuPanel xwaylandMenuPanel(menuBar.panel());
    // The panel and the status button float above other programs' windows.
    X11KeepAbove keepAbove;
    keepAbove.watch(panel);
    if (QWidget* button = menuBar.statusButton())
        keepAbove.watch(*button);

    // A screen added, removed or resized, or another one made the primary:
    // the widget is placed again once Qt's list of screens has settled.
    auto placeAgain = [&app, &controller] {
        QTimer::singleShot(0, &app, [&controller] { controller.position(); });
    };
    auto watchScreen = [&app, placeAgain](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &app, placeAgain);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(&app, &QGuiApplication::screenAdded, &app, [watchScreen, placeAgain](QScreen* screen) {
        watchScreen(screen);
        placeAgain();
    });
    QObject::connect(&app, &QGuiApplication::screenRemoved, &app, placeAgain);
    QObject::connect(&app, &QGuiApplication::primaryScreenChanged, &app, placeAgain);

    // The double tap, a press anywhere and the pointer's motion.
    std::shared_ptr<void> gestureListening;
    if (rawInput) {
        gestureListening = rawInput->listen([&controller, &panel, &pointer](const X11RawEvent& event) {
            if (event.kind == X11RawEvent::Kind::PointerMoved) {
                pointer.moved();
                return;
            }
            if (auto input = gestureInput(event)) {
                controller.rawInput(*input);
                if (input->kind == RawInput::Kind::ButtonDown) {
                    panel.pointerPressedAnywhere(event.time);
                    // A pointer that came without motion (Xwayland's
                    // entries) is where it is pressed: read it again.
                    pointer.moved();
                }
            }
        });
        pointer.watchMotion();
    }

    // While a Wayland window has the keyboard no key reaches us: the
    // desktop's own shortcut, where it offers one, stands in for the tap.
    PortalShortcut shortcut;
    QObject::connect(&shortcut, &PortalShortcut::activated, &app, [&controller] { controller.openByShortcut(); });
    bus.whenAnswered(&app, [&shortcut](const QDBusConnection& connection) { shortcut.start(connection); });

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&controller, &frames] {
        controller.tick();
        frames.tick();
    });
    tick.start(kTickInterval);

    // The end of input and a new parent end the program within a second,
    // even while the GUI thread is busy.
    ExitWatch exitWatch({
        .parentId = [] { return ::getppid(); },
        .parentAtStart = parent,
        .requestQuit = [&app] { exitLater(&app); },
        .forceExit =
            [] {
                std::fflush(nullptr);
                ::_exit(0);
            },
    });

    // Lines go to the GUI thread through one queue, taken a few
    // milliseconds' worth per turn of its event loop.
    InboundQueue inbound;
    std::function<void()> takeInbound = [&] {
        QElapsedTimer spent;
        spent.start();
        while (auto next = inbound.take()) {
            controller.receive(next->message);
            if (timings)
                timings->lineTakenIn(next->message, next->readAt);
            if (spent.elapsed() >= kInboundSliceMs) {
                QMetaObject::invokeMethod(&app, takeInbound, Qt::QueuedConnection);
                return;
            }
        }
    };

    auto stop = mirel::WakeFd::create();
    if (!stop)
        return 1;
    std::thread reader([&app, &inbound, &takeInbound, &exitWatch, stopFd = stop->fd()] {
        readInboundLines(STDIN_FILENO, stopFd,
            {
                .handOver =
                    [&app, &inbound, &takeInbound](nlohmann::json message) {
                        if (inbound.push({std::move(message), std::chrono::steady_clock::now()}))
                            QMetaObject::invokeMethod(&app, takeInbound, Qt::QueuedConnection);
                    },
                .atEnd = [&exitWatch] { exitWatch.exitRequested(); },
            });
    });

    int code = QApplication::exec();
    bus.stop();
    stop->wake();
    reader.join();
    panel.detach();
    exitWatch.finished();
    return code;
}
