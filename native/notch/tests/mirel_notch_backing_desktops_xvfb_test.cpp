// What the widget draws reads the same over whatever window lies below it.
// Over a white window full of dark text, where nothing blurs behind the
// widget (openbox beside a compositing manager, xfwm4 with its own, the
// Wayland sessions of KDE and GNOME, and openbox alone, where nothing
// blends at all), the card (the sent prompt's bubble and the reply), the
// prompt row, the close button and the dictation hint that a hold of the
// status button shows without a transcription model keep every pixel when
// the text below moves, and the hint reads at 4.5:1 or better. Pictures of
// each over that page and over black are kept for a reader in
// <build folder>/notch-backing/.

#include <gtest/gtest.h>

#include <QImage>
#include <QLibraryInfo>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/TextContrast.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "native/notch/view/Metrics.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/OverAPageOfText.h"
#include "native/notch/testing/PanelOnX11.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::NestedDesktop;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr QSize kScreen{kWidth, kHeight};
// The open widget's prompt field, in its row at the top of the screen.
constexpr QPoint kField{kWidth / 2 - 40, 55};
constexpr const char* kReply = "Here is what I found, in a few lines:\n\n- the first point\n- the second point";
// The page's text moves this far sideways between the two pictures.
constexpr int kShift = 5;

// The widget's preferences with Reduce motion on, in `config`: the prompt
// row's beam rests, so that the row's pixels move only with what is below.
std::vector<std::pair<std::string, std::string>> withReduceMotion(const std::filesystem::path& config)
{
    std::filesystem::create_directories(config / "Mirel");
    std::ofstream(config / "Mirel/mirel-notch.conf") << "[General]\nreduceMotion=true\n";
    return {{"XDG_CONFIG_HOME", config.string()}};
}

// The steps every desktop takes the widget through: `screen` is read and
// typed at (the outer server of a nested session), `below` is the window
// under the widget, `display` the widget's own X display.
class OverAPage {
public:
    OverAPage(X11Desk& screen, X11Desk& below, Display* display, std::function<void(const std::string&)> keep)
        : screen_(screen)
        , below_(below)
        , display_(display)
        , keep_(std::move(keep))
    {
    }

    // The card with a reply, the prompt row and the close button, over the
    // page. `opened` opens the widget with the keyboard.
    void cardRowAndCloseButton(testing::NotchOnX11& notch, const std::function<bool()>& opened)
    {
        below_.colourBelow(testing::kDesktop);
        ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
        ASSERT_TRUE(opened()) << "the widget did not open with the keyboard";
        screen_.typeText("hello");
        screen_.type(XK_Return);
        auto prompt = notch.next("prompt");
        ASSERT_TRUE(prompt) << "the typing did not reach the field";
        auto card = testing::answeredCard(screen_, kScreen, kField.y(), [&] { return notch.answer(*prompt, kReply); });
        if (!card)
            keep_("no-card");
        ASSERT_TRUE(card) << "no reply in the card";
        auto row = testing::drawnAround(screen_, kScreen, kField);
        ASSERT_TRUE(row) << "no prompt row";
        // The pointer on the card shows the close button, which reaches
        // beyond the row's top left corner.
        const int side = ControlMetrics::smallButtonFrame;
        const QRect corner(row->left() - side, row->top() - side, 2 * side, 2 * side);
        const QRect area = (*card | *row | corner).adjusted(-4, -4, 4, 4);
        const QImage without = testing::capture(screen_, area);
        screen_.movePointer(card->center().x(), card->center().y());
        ASSERT_TRUE(testing::settled(screen_, area, without)) << "the close button did not show";
        auto drawn = testing::drawnIn(screen_, corner, testing::kDesktop);
        ASSERT_TRUE(drawn && drawn->left() < row->left()) << "no close button beside the row's corner";
        const QRect close(drawn->topLeft(), QSize(side, side));
        keep_("card-over-one-colour");

        const std::vector<testing::DrawnPart> parts{
            {"the card", testing::insideRounded(*card, 28)},
            {"the prompt row", testing::insideRounded(*row, 20)},
            {"the close button", testing::insideRounded(close, ControlMetrics::smallButtonFrame / 2.0)},
        };
        expectHidesThePage(area, parts, "card");
    }

    // The hint that a hold of the status button shows without a
    // transcription model, below the prompt row, over the page.
    void dictationHint(testing::NotchOnX11& notch)
    {
        below_.colourBelow(testing::kDesktop);
        ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
        std::optional<QRect> button;
        ASSERT_TRUE(waitFor([&] { return (button = testing::statusButtonWindow(display_)).has_value(); }, 15s))
            << "no status button";
        screen_.press(button->center().x(), button->center().y());
        std::optional<QRect> row, hint;
        const bool shown = waitFor(
            [&] {
                row = testing::drawnAround(screen_, kScreen, kField);
                if (!row)
                    return false;
                hint = testing::drawnIn(screen_, QRect(row->left(), row->bottom() + 1, row->width(), 40),
                    testing::kDesktop);
                return hint.has_value();
            },
            10s);
        screen_.release();
        if (!shown)
            keep_("no-hint");
        ASSERT_TRUE(shown) << "holding the status button showed no hint below the prompt row";
        const QRect area = hint->adjusted(-20, -8, 20, 8);
        ASSERT_TRUE(testing::settled(screen_, area));
        hint = testing::drawnIn(screen_, QRect(row->left(), row->bottom() + 1, row->width(), 40), testing::kDesktop);
        ASSERT_TRUE(hint);
        keep_("hint-over-one-colour");

        // Whatever stands behind the hint's text: its corners may be round.
        const QRegion inside = testing::insideRounded(*hint, hint->height() / 2.0);
        const QImage page = expectHidesThePage(area, {{"the dictation hint", inside}}, "hint");
        if (page.isNull())
            return;
        const double contrast
            = testing::textContrast(page, inside.boundingRect().translated(-area.topLeft()).adjusted(2, 0, -2, 0));
        EXPECT_GE(contrast, 4.5) << "the dictation hint reads at " << contrast << ":1 over a page of text";
    }

private:
    // Shows the page below the widget, then the page with its text moved:
    // none of `parts` may change. Keeps pictures over the page and over
    // black; the picture of `area` over the page, null when the screen did
    // not settle.
    QImage expectHidesThePage(const QRect& area, const std::vector<testing::DrawnPart>& parts, const std::string& name)
    {
        const QImage before = testing::capture(screen_, area);
        below_.textBelow(0);
        auto page = testing::settled(screen_, area, before);
        EXPECT_TRUE(page) << "the page did not show below the widget";
        if (!page)
            return {};
        keep_(name + "-over-text");
        below_.textBelow(kShift);
        auto moved = testing::settled(screen_, area, *page);
        EXPECT_TRUE(moved) << "the page's text did not move";
        if (!moved)
            return *page;
        const std::string showing = testing::partsShowingThePage(testing::showThrough(*page, *moved, area.topLeft(), parts));
        EXPECT_EQ(showing, "") << "the window below shows through";
        below_.colourBelow(0x000000);
        if (testing::settled(screen_, area, *moved))
            keep_(name + "-over-black");
        return *page;
    }

    X11Desk& screen_;
    X11Desk& below_;
    Display* display_;
    std::function<void(const std::string&)> keep_;
};

// ---------------------------------------------------------------------------
// The X11 window managers, with and without a compositing manager.

class BackingUnderAWindowManager : public testing::NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, testing::kDesktop));
        fillTheScreenWithoutATitleBar(*desk_, kWidth, kHeight);
        ASSERT_TRUE(desk_->giveBelowTheKeyboard(10s)) << "the window below did not get the keyboard";
    }
    void TearDown() override
    {
        desk_.reset();
        NotchUnderAWindowManager::TearDown();
    }
    OverAPage steps()
    {
        return OverAPage(*desk_, *desk_, display_, [this](const std::string& name) {
            auto folder = mirel::testing::buildDirectory() / "notch-backing";
            std::filesystem::create_directories(folder);
            desk_->saveScreenshot(folder / (testing::windowManagerName({GetParam(), 0}) + "-" + name + ".png"));
        });
    }

    mirel::testing::TempDir config_;
    std::optional<X11Desk> desk_;
};

TEST_P(BackingUnderAWindowManager, TheCardThePromptRowAndTheCloseButtonHideTheWindowBelow)
{
    testing::NotchOnX11 notch(server_->display(), withReduceMotion(config_.path()));
    steps().cardRowAndCloseButton(notch, [&] { return desk_->openPanelByDoubleTap(30s); });
}

TEST_P(BackingUnderAWindowManager, TheDictationHintStandsOnABackingOfItsOwn)
{
    testing::NotchOnX11 notch(server_->display(), withReduceMotion(config_.path()));
    steps().dictationHint(notch);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, BackingUnderAWindowManager,
    ::testing::Values("openbox+xcompmgr", "xfwm4", "openbox"), testing::windowManagerName);

// ---------------------------------------------------------------------------
// The Wayland sessions of KDE and GNOME, which composite every window and
// blur none behind an X window here.

class BackingInAWaylandSession : public testing::FromTheSessionsXClient {
protected:
    testing::NotchOnX11 startStillNotch() { return startNotch(withReduceMotion(config_.path())); }
    OverAPage steps()
    {
        return OverAPage(*keyboard_, *desk_, display_, [this](const std::string& name) {
            mirel::testing::keepPicture(*keyboard_, "notch-backing", GetParam(), name);
        });
    }

    mirel::testing::TempDir config_;
};

TEST_P(BackingInAWaylandSession, TheCardThePromptRowAndTheCloseButtonHideTheWindowBelow)
{
    auto notch = startStillNotch();
    steps().cardRowAndCloseButton(notch, [&] {
        if (!openByDoubleTap(notch))
            return false;
        // GNOME Shell hands Xwayland the keys a moment after.
        std::this_thread::sleep_for(400ms);
        return true;
    });
}

TEST_P(BackingInAWaylandSession, TheDictationHintStandsOnABackingOfItsOwn)
{
    auto notch = startStillNotch();
    steps().dictationHint(notch);
}

INSTANTIATE_TEST_SUITE_P(Compositors, BackingInAWaylandSession,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), mirel::testing::desktopName);

} // namespace
} // namespace mirel::notch
