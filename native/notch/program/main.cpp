// mirel-notch: the widget program. A child of mirel-desktop that talks to it
// only through its standard input and output, one JSON object per line,
// and ends when its input ends or its parent is gone.

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <csignal>
#include <malloc.h>
#include <unistd.h>

#include "common/process/parent_watch.h"
#include "common/system/display_platform.h"
#include "common/time/clock.h"
#include "native/notch/Controller.h"
#include "native/notch/ExitWatch.h"
#include "native/notch/Sentences.h"
#include "native/notch/WidgetResources.h"
#include "native/notch/computer/QtConfirmationAlert.h"
#include "native/notch/menu/view/AboutDialog.h"
#include "native/notch/menu/view/AppIcon.h"
#include "native/notch/menu/view/SoftwareUpdateWindow.h"
#include "native/notch/menu/view/status/ApplicationMenu.h"
#include "native/notch/menu/view/status/MenuBarShell.h"
#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/platform/session_bus/BusReadiness.h"
#include "native/notch/platform/session_bus/PortalShortcut.h"
#include "native/notch/program/DialogStepAside.h"
#include "native/notch/program/FrameClock.h"
#include "native/notch/program/InboundChannel.h"
#include "native/notch/program/PanelWindow.h"
#include "native/notch/program/PointerOverWindows.h"
#include "native/notch/program/QtPlatform.h"
#include "native/notch/program/WidgetInstruments.h"
#include "native/notch/view/FrameListeners.h"

namespace {

using namespace mirel::notch;
using namespace std::chrono_literals;

// What the process sets before anything of Qt's starts.
void prepareProcess()
{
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
}

// The widget's own faces, shipped in its resource folder; a missing file
// only means that face is absent.
void registerFonts()
{
    auto folder = widgetResourceFolder(QCoreApplication::applicationDirPath().toStdString()) / "Fonts";
    QDir fonts(QString::fromStdString(folder.string()));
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

// The desktop's raw input, watched once for the double tap and for computer
// use, and computer use with the program's own alert: without a poster
// there is nothing to post with, which is what a missing Accessibility
// grant means elsewhere.
struct ProgramInput {
    std::unique_ptr<DesktopInput> desktop;
    QtConfirmationAlert alert;

    explicit ProgramInput(DesktopPlatform& platform) : desktop(platform.openInput()) {}

    ComputerPlatform computer()
    {
        ComputerPlatform computer = desktop->computer();
        computer.alert = &alert;
        return computer;
    }
};

// What the controller reaches of the program: the desktop's channel, the
// window, the screens and the pointer, computer use, voice and
// the menu's stores.
struct ProgramParts {
    QApplication& app;
    QtScheduler& scheduler;
    PanelWindow& panel;
    MovedPointer& pointer;
    ProgramInput& input;
    std::shared_ptr<Preferences> preferences;
    FrameClock& frames;
    WidgetInstruments* timings = nullptr;
};

ControllerPeers controllerPeers(const ProgramParts& parts)
{
    auto preferences = parts.preferences;
    return {
        .emit =
            [timings = parts.timings](const nlohmann::json& message) {
                emitToStandardOutput(message);
                if (timings)
                    timings->lineWritten(message);
            },
        .clock = &mirel::SystemClock::shared(),
        .scheduler = &parts.scheduler,
        .panel = &parts.panel,
        .screens = qtScreens,
        .pointer = [&pointer = parts.pointer] { return pointer.position(); },
        .leftButtonDown = qtLeftButtonDown,
        .keysDown = parts.input.desktop->keysDown(),
        .accessibilityTrusted = [poster = parts.input.desktop->computer().poster] { return poster != nullptr; },
        .showAbout = [](const std::string& version) { showAboutDialog(QString::fromStdString(version)); },
        .computer = parts.input.computer(),
        .voice = voicePeers(&parts.app, preferences),
        .menu = {
            .makeUpdateWindow = makeSoftwareUpdateWindow,
            .skippedUpdateVersion = [preferences] { return preferences->text("skippedUpdateVersion"); },
            .storeSkippedUpdateVersion =
                [preferences](const std::string& version) { preferences->setText("skippedUpdateVersion", version); },
        },
        .frameWanted = [&frames = parts.frames] { frames.wake(); },
    };
}

// The widget's look, with the user's Reduce motion, which stills the beam
// and the icon's colours; a preference read once at start.
Theme widgetTheme(const Preferences& preferences)
{
    Theme theme = Theme::standard();
    theme.reduceMotion = preferences.flag("reduceMotion").value_or(false);
    applyMotionPreference(theme);
    return theme;
}

MenuBarShellPeers menuPeers(Controller& controller, QtScheduler& scheduler)
{
    return {
        .menuBar = {
            .state = controller.menuBar(),
            .scheduler = &scheduler,
            .leftButtonDown = qtLeftButtonDown,
            .voiceHold = [&controller](bool pressed) { controller.voiceHold(pressed); },
            .openChat = [&controller](const std::optional<std::string>& agentId) { controller.openFromMenu(agentId); },
            .quit = [&controller] { controller.quitMirel(); },
            .visibility = [&controller](bool shown) { controller.menuVisibility(shown); },
            .closedWithNothingChosen = [&controller] { controller.menuClosedWithNothingChosen(); },
        },
        .about = [&controller] { controller.showAboutMirel(); },
        .openFromApplicationMenu = [&controller] { controller.openFromApplicationMenu(); },
    };
}

// A screen added, removed or resized, or another one made the primary: the
// widget is placed again once Qt's list of screens has settled.
void placeAgainWhenScreensChange(QApplication& app, Controller& controller)
{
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
}

// The double tap, a press anywhere and the pointer's motion; heard for as
// long as the answer is kept, nothing without the desktop's raw input.
std::shared_ptr<void> listenForGestures(
    DesktopPlatform& platform, DesktopInput& desktop, Controller& controller, PanelWindow& panel, MovedPointer& pointer)
{
    auto moved = [&controller, &pointer] {
        pointer.moved();
        controller.pointerMoved();
    };
    auto listening = desktop.listen({
        .pointerMoved = moved,
        .input =
            [&controller, &panel, moved](const RawInput& input, unsigned long time) {
                controller.rawInput(input);
                panel.secondTapUnderway(controller.secondTapUnderway());
                if (input.kind == RawInput::Kind::ButtonDown) {
                    panel.pointerPressedAnywhere(time);
                    // A pointer that came without motion (Xwayland's
                    // entries) is where it is pressed: read it again.
                    moved();
                }
            },
    });
    // Told of every motion, the pointer is asked for only after one, and
    // the hover waits for it instead of looking on every frame.
    if (listening && platform.tellsPointerMotion()) {
        pointer.watchMotion();
        controller.followPointerMotion();
    }
    return listening;
}

// The desktop hears each hold of the keyboard from the double tap's second
// press on (the X server keeps every key meanwhile), and replaces a widget
// that cannot end one at once, so that nobody's typing waits on a widget
// that stopped.
void tellTheDesktopOfHolds(PanelWindow& panel)
{
    panel.keyboard().tellHolds(
        [](bool held) { emitToStandardOutput({{"type", "keyboard-hold"}, {"held", held}}); });
}

// Where the raw input does not tell the pointer's motion but the program's
// windows hear it (Xwayland), the hover follows what they hear instead of
// asking where the pointer is on every frame; none elsewhere.
std::unique_ptr<PointerOverWindows> followPointerOverWindows(DesktopPlatform& platform, Controller& controller)
{
    if (platform.tellsPointerMotion() || !platform.windowsHearThePointer())
        return nullptr;
    return std::make_unique<PointerOverWindows>(PointerOverWindowsListener{
        .crossed = [&controller](bool over) { controller.pointerOverWindows(over); },
        .moved = [&controller] { controller.pointerMoved(); },
    });
}

// The controller's and the moving views' frames, while they need them.
FrameClockParts frameWork(Controller& controller, FrameListeners& frames)
{
    return {
        .frame =
            [&controller, &frames](int passed) {
                controller.runFrame();
                frames.runFrame(passed);
            },
        .needed = [&controller] { return controller.needsFrames(); },
        .listeners = &frames,
    };
}

// The end of input, or of the parent, ends the program within a second, even
// while the GUI thread is busy.
ExitWatchOptions exitWatchOptions(QApplication& app)
{
    return {
        .requestQuit = [&app] { exitLater(&app); },
        .forceExit =
            [] {
                std::fflush(nullptr);
                ::_exit(0);
            },
    };
}

} // namespace

int main(int argc, char** argv)
{
    // The parent that started us; any other parent later means it is gone.
    const pid_t parent = ::getppid();
    prepareProcess();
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
    // Mirel's icon on every window of the program (`_NET_WM_ICON`), for the
    // desktop's switcher and top bar.
    QApplication::setWindowIcon(programWindowIcon());

    registerFonts();
    // X11, Xwayland under a Wayland compositor, or none: asked, never
    // told apart, from here on.
    auto platform = DesktopPlatform::choose();
    PanelWindow panel(*platform);
    // The widget is no application window of its own: no taskbar entry,
    // no place in pagers and window lists.
    platform->keepOutOfTaskbar(panel);
    QtScheduler scheduler(&app);
    ProgramInput input(*platform);

    MovedPointer pointer;
    auto preferences = preferencesStore("mirel-notch");
    auto timings = startWidgetInstruments();
    FrameClock clock;
    Controller controller(controllerPeers({.app = app,
        .scheduler = scheduler,
        .panel = panel,
        .pointer = pointer,
        .input = input,
        .preferences = preferences,
        .frames = clock,
        .timings = timings.get()}));
    Theme theme = widgetTheme(*preferences);
    FrameListeners frames([&clock] { clock.wake(); });
    clock.drive(frameWork(controller, frames));
    panel.attach(controller, theme, &frames);
    DialogStepAside dialogStepAside(panel, controller, mirel::SystemClock::shared());
    controller.launch();

    // The menu: its status item, panel and controller, made once the widget
    // has launched and kept until the end.
    MenuBarShell menuBar(menuPeers(controller, scheduler));
    controller.showMenuWith([&menuBar] { menuBar.controller().showMenu(); });
    if (QWidget* button = menuBar.statusButton()) {
        platform->keepOutOfTaskbar(*button);
        // No other window's title bar or buttons lie under it.
        platform->reserveStripAbove(*button);
    }
    // Under Xwayland the menu panel takes the keyboard as the widget does,
    // and closes when the compositor gives it to a Wayland window.
    auto menuPanelKeys = platform->holdKeyboardForMenu(menuBar.panel(), false);
    // So does the status item's right-click menu, unless it opens over the
    // widget that has the keyboard.
    auto applicationMenuKeys = platform->holdKeyboardForMenu(*menuBar.applicationMenu(), true);
    // The panel and the status button float above other programs' windows.
    platform->keepAbove(panel);
    if (QWidget* button = menuBar.statusButton())
        platform->keepAbove(*button);

    placeAgainWhenScreensChange(app, controller);
    tellTheDesktopOfHolds(panel);
    auto gestureListening = listenForGestures(*platform, *input.desktop, controller, panel, pointer);
    auto pointerOverWindows = followPointerOverWindows(*platform, controller);

    // While a Wayland window has the keyboard no key reaches us: the
    // desktop's own shortcut, where it offers one, stands in for the tap.
    PortalShortcut shortcut;
    QObject::connect(&shortcut, &PortalShortcut::activated, &app, [&controller] { controller.openByShortcut(); });
    shortcut.startWhenAnswered(bus, &app);

    ExitWatch exitWatch(exitWatchOptions(app));
    auto parentWatch = mirel::ParentWatch::start(parent, [&exitWatch] { exitWatch.exitRequested(); });
    if (!parentWatch)
        return 1;

    // The desktop's lines, read on a thread of their own and taken in on
    // the GUI thread.
    auto channel = InboundChannel::open({
        .context = &app,
        .receive =
            [&controller, timings = timings.get()](const InboundMessage& next) {
                controller.receive(next.message);
                if (timings)
                    timings->lineTakenIn(next.message, next.readAt);
            },
        .atEnd = [&exitWatch] { exitWatch.exitRequested(); },
    });
    if (!channel)
        return 1;

    int code = QApplication::exec();
    bus.stop();
    channel->stop();
    panel.detach();
    exitWatch.finished();
    return code;
}
