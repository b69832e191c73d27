// The widget's window covers no more than what it draws, on X servers
// where nothing blends it with the desktop (openbox, xfwm4 with its
// compositor off, Xvfb with no window manager at all), and, to check them
// too, with a compositing manager: a dropped file's chip, the file's
// notice, "Preparing Mirel…" and a voice error each show the window below
// wherever they draw nothing, never the black of an undrawn window, and a
// click there reaches that window. The reply's copy button copies the
// reply as it shows, without the model's leading space.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <fstream>
#include <string>

#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/ScreenPictures.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/FileDragOnX11.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

constexpr int kWidth = testing::NotchUnderAWindowManager::kWidth;
constexpr int kHeight = testing::NotchUnderAWindowManager::kHeight;
// The surface's column: 14 inside the surface on each side.
constexpr int kColumnLeft = testing::kSurfaceLeft + 14;
constexpr int kColumnRight = testing::kSurfaceRight - 14;
// Down the prompt row's left part, clear of its round corner and its icon.
constexpr int kRowProbeX = kColumnLeft + 60;
constexpr QPoint kField{kWidth / 2 - 40, 55};

// Under a window manager of the test's parameter, or "none" for none at
// all; the widget open over a window of one colour that had the keyboard.
class WhatTheWidgetCovers : public testing::NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, testing::kDesktop));
        ASSERT_TRUE(belowHasTheKeyboard()) << "the window below did not get the keyboard";
        fillTheScreenWithoutATitleBar(*desk_, kWidth, kHeight);
        ASSERT_TRUE(waitFor(
            [&] {
                QImage top = testing::capture(*desk_, QRect(kColumnLeft, 36, kColumnRight - kColumnLeft, 1));
                return drawnPixels(top, top.rect()) == 0;
            },
            10s))
            << "the window below does not reach the widget's place";
    }
    // The window below is given the keyboard: by the window manager, or
    // by X itself where none runs.
    bool belowHasTheKeyboard()
    {
        return waitFor(
            [&] {
                if (!aWindowManagerRuns()) {
                    XSetInputFocus(display_, desk_->below(), RevertToPointerRoot, CurrentTime);
                    XFlush(display_);
                } else {
                    desk_->activateBelow();
                }
                return desk_->focusIsBelow();
            },
            10s);
    }
    void TearDown() override
    {
        desk_.reset();
        NotchUnderAWindowManager::TearDown();
    }

    // The screen's top half once it holds still, saved for a reader as
    // `state`.
    QImage settledScreen(const std::string& state)
    {
        // The top of the screen, where the widget draws; the prompt row's
        // beam moves while it has the keyboard.
        auto shown = testing::settled(*desk_, QRect(0, 0, kWidth, kHeight / 2), {}, 0.005);
        std::string name = testing::windowManagerName({GetParam(), 0});
        auto folder = mirel::testing::buildDirectory() / "notch-shape";
        std::filesystem::create_directories(folder);
        if (shown)
            shown->save(QString::fromStdString((folder / (name + "-" + state + ".png")).string()));
        return shown.value_or(QImage());
    }
    // The first row, from `from` down, where the column at `x` shows
    // something other than the window below.
    static int firstDrawnRow(const QImage& screen, int x, int from = 0)
    {
        int y = from;
        while (y < screen.height() && screen.pixel(x, y) == QRgb(0xff000000u | testing::kDesktop))
            ++y;
        return y;
    }
    // The widget's first row in the column at `x`: below the window
    // manager's title bar of the window below, if any.
    static int widgetTop(const QImage& screen, int x)
    {
        return firstDrawnRow(screen, x, firstRowOfTheWindowBelow(screen, x, 0));
    }
    static int firstRowOfTheWindowBelow(const QImage& screen, int x, int from)
    {
        int y = from;
        while (y < screen.height() && screen.pixel(x, y) != QRgb(0xff000000u | testing::kDesktop))
            ++y;
        return y;
    }
    // The pixels of `area` that show the black of a window where nothing
    // is drawn: black, with no pixel of the window below beside them. The
    // widget draws nothing that dark; a rounded edge of its glass may fade
    // to black over a pixel or two where it meets the window below.
    static int blackPixels(const QImage& screen, const QRect& area)
    {
        auto dark = [&](int x, int y) {
            QColor c = QColor::fromRgb(screen.pixel(x, y));
            return std::max({c.red(), c.green(), c.blue()}) < 24;
        };
        auto besideTheWindowBelow = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (screen.valid(x + dx, y + dy)
                        && screen.pixel(x + dx, y + dy) == QRgb(0xff000000u | testing::kDesktop))
                        return true;
                }
            }
            return false;
        };
        int black = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                black += dark(x, y) && !besideTheWindowBelow(x, y);
        }
        return black;
    }
    static int drawnPixels(const QImage& screen, const QRect& area)
    {
        int drawn = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                drawn += screen.pixel(x, y) != QRgb(0xff000000u | testing::kDesktop);
        }
        return drawn;
    }
    bool clickReachesBelow(QPoint at)
    {
        desk_->belowWasClicked();
        desk_->click(at.x(), at.y());
        return waitFor([&] { return desk_->belowWasClicked(); }, 3s);
    }

    std::optional<X11Desk> desk_;
};

// A file dropped on the prompt row: its chip, above the row, shows the
// window below around it, and a click beside it reaches that window. The
// notice of a file gone when dropped shows its backing alone.
TEST_P(WhatTheWidgetCovers, ADroppedFilesChipAndItsNoticeCoverOnlyThemselves)
{
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(desk_->openPanelByDoubleTap(10s)) << "the widget did not open";
    QImage open = settledScreen("open");
    ASSERT_FALSE(open.isNull());
    const int rowTop = widgetTop(open, kRowProbeX);
    ASSERT_LT(rowTop, 120) << "no prompt row";

    mirel::testing::TempDir folder;
    const auto file = folder.path() / "note.txt";
    std::ofstream(file) << "a note\n";
    testing::FileDrag drag(server_->display(), {"file://" + file.string()});
    ASSERT_TRUE(drag.dropAt(kField.x(), kField.y(), 10s)) << "the widget did not take the dropped file";

    // The chip's tray comes in above the row, which moves down by the
    // tray's 42 and its gap of 6.
    constexpr int kTray = 42;
    ASSERT_TRUE(waitFor([&] { return firstDrawnRow(testing::capture(*desk_, QRect(kRowProbeX, 0, 1, 200)), 0, rowTop + kTray) < rowTop + kTray + 12; }, 10s));
    QImage chip = settledScreen("chip");
    ASSERT_FALSE(chip.isNull());
    const QRect tray(kColumnLeft, rowTop, kColumnRight - kColumnLeft, kTray);
    EXPECT_EQ(blackPixels(chip, tray), 0) << "the tray shows black where no chip is";
    // The chip, "note.txt ×", at the tray's left; the rest of the tray
    // shows the window below.
    EXPECT_GT(drawnPixels(chip, tray.adjusted(0, 0, -tray.width() + 120, 0)), 500) << "no chip";
    EXPECT_EQ(drawnPixels(chip, tray.adjusted(240, 0, 0, 0)), 0) << "the tray covers the window beside the chip";
    EXPECT_TRUE(clickReachesBelow({kColumnRight - 30, rowTop + kTray / 2})) << "a click beside the chip went to the widget";
    EXPECT_TRUE(clickReachesBelow({kColumnLeft + 240, rowTop + 4})) << "a click above the chip went to the widget";

    // A file that is gone by the time it is dropped: "These files are no
    // longer available." between the tray and the row, which moves down.
    // Seen by the row's right end, where no line reaches.
    constexpr int kRowRightProbeX = kColumnRight - 24;
    const int rowWithChip = firstDrawnRow(chip, kRowRightProbeX, rowTop + kTray);
    testing::FileDrag gone(server_->display(), {"file://" + (folder.path() / "gone.txt").string()});
    EXPECT_FALSE(gone.dropAt(kField.x(), rowWithChip + 20, 10s)) << "the widget took a file that is not there";
    ASSERT_TRUE(waitFor(
        [&] {
            QImage column = testing::capture(*desk_, QRect(kRowRightProbeX, 0, 1, 240));
            return firstDrawnRow(column, 0, rowTop + kTray) > rowWithChip + 8;
        },
        10s))
        << "no notice";
    QImage notice = settledScreen("notice");
    ASSERT_FALSE(notice.isNull());
    const int noticeTop = rowTop + kTray + 6;
    const QRect line(kColumnLeft, noticeTop, kColumnRight - kColumnLeft,
        firstDrawnRow(notice, kRowRightProbeX, noticeTop) - noticeTop);
    ASSERT_GT(line.height(), 8);
    EXPECT_GT(drawnPixels(notice, line), 100) << "no notice text";
    EXPECT_EQ(blackPixels(notice, line), 0) << "the notice shows black around its backing";
    EXPECT_TRUE(clickReachesBelow({kColumnRight - 10, noticeTop + line.height() / 2}))
        << "a click beside the notice went to the widget";
}

// "Preparing Mirel…" (no agent yet) and a voice error below the prompt
// row: each on its backing alone, over the window below.
TEST_P(WhatTheWidgetCovers, TheLinesOfTextShowOnlyTheirBackings)
{
    mirel::testing::TempDir home;
    {
        testing::NotchOnX11 notch(server_->display(), {{"HOME", home.path().string()}});
        ASSERT_TRUE(notch.child().started() && notch.next("screen-permission-status")) << notch.child().startError();
        using nlohmann::json;
        ASSERT_TRUE(notch.child().writeJson({{"type", "config"}, {"agents", json::array()},
            {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}}));
        ASSERT_TRUE(notch.tookInAllSent());
        ASSERT_TRUE(desk_->openPanelByDoubleTap(10s)) << "the widget did not open";
        QImage preparing = settledScreen("preparing");
        ASSERT_FALSE(preparing.isNull());
        // From the top of the window below (a window manager may keep a
        // strip above it for the status button), where no text reaches.
        const int deskTop = firstRowOfTheWindowBelow(preparing, kColumnRight - 2, 0);
        const QRect top(kColumnLeft, deskTop, kColumnRight - kColumnLeft, 120 - deskTop);
        EXPECT_GT(drawnPixels(preparing, top), 50) << "no Preparing Mirel…";
        EXPECT_EQ(blackPixels(preparing, top), 0) << "Preparing Mirel… shows on black";
        const int text = widgetTop(preparing, kColumnLeft + 20);
        EXPECT_TRUE(clickReachesBelow({kColumnRight - 20, std::min(text + 6, 119)}))
            << "a click beside Preparing Mirel… went to the widget";
        notch.child().closeInput();
        EXPECT_TRUE(notch.child().waitExit(30s).has_value());
    }
    ASSERT_TRUE(belowHasTheKeyboard());
    testing::NotchOnX11 notch(server_->display(), {{"HOME", home.path().string()}});
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(desk_->openPanelByDoubleTap(10s)) << "the widget did not open";
    QImage open = settledScreen("open-for-voice");
    const int rowTop = widgetTop(open, kRowProbeX);
    const int rowEnd = firstRowOfTheWindowBelow(open, kRowProbeX, rowTop);
    // A voice preview of a voice not downloaded says so under the row.
    // Asked again until it does: while the voice is still busy starting,
    // it passes the request over.
    const QRect below(kColumnLeft, rowEnd, kColumnRight - kColumnLeft, 40);
    ASSERT_TRUE(waitFor(
        [&] {
            notch.child().writeJson({{"type", "voice"}, {"action", "preview-agent"}, {"speechModel", "local:kokoro"},
                {"voice", "af_heart"}});
            return waitFor(
                [&] { return drawnPixels(testing::capture(*desk_, below), QRect(QPoint(), below.size())) > 50; }, 1s);
        },
        30s))
        << "no voice error" << (settledScreen("no-voice-error"), "");
    QImage error = settledScreen("voice-error");
    ASSERT_FALSE(error.isNull());
    EXPECT_EQ(blackPixels(error, below), 0) << "the voice error shows on black";
}

// The reply's copy button puts the reply on the clipboard as the card
// shows it: without the space a model starts its answer with, or the line
// break it ends it with, which a selection of the shown text never holds.
using TheReplysCopyButton = WhatTheWidgetCovers;

TEST_P(TheReplysCopyButton, CopiesTheReplyAsItShows)
{
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(desk_->openPanelByDoubleTap(10s)) << "the widget did not open";
    desk_->typeText("hello");
    desk_->type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    auto card = testing::answeredCard(*desk_, {kWidth, kHeight}, kField.y(),
        [&] { return notch.answer(*prompt, " Hello there, how can I help?\n"); });
    ASSERT_TRUE(card) << "no reply in the card";
    settledScreen("reply");
    // The copy button: the first of the row under the reply (32 wide), at
    // the card's content edge, 18 inside the card.
    const QPoint copy(card->left() + 18 + 16, card->bottom() - 18 - 16);
    desk_->movePointer(copy.x(), copy.y());
    std::optional<std::string> clipboard;
    EXPECT_TRUE(waitFor(
        [&] {
            desk_->click(copy.x(), copy.y());
            return (clipboard = desk_->clipboardText(500ms)).has_value();
        },
        10s))
        << "the copy button put nothing on the clipboard";
    EXPECT_EQ(clipboard.value_or("(nothing)"), "Hello there, how can I help?");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TheReplysCopyButton, ::testing::Values("openbox"), testing::windowManagerName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, WhatTheWidgetCovers,
    ::testing::Values("openbox", "xfwm4 --compositor=off", "none", "openbox+xcompmgr", "xfwm4"),
    testing::windowManagerName);

} // namespace
} // namespace mirel::notch
