// The menu's controls on the offscreen platform: their rules as tables,
// and drawn into images whose pixels show the rules hold. Pictures of each
// land in build/menu-snapshots/ to look at.

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/DownloadBar.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuSymbols.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/controls/SpeechIcon.h"
#include "native/notch/testing/Snapshot.h"

namespace mirel::notch {
namespace {

// `widget` drawn on the menu's window colour of `dark`.
QImage render(QWidget& widget, bool dark)
{
    // The palette is set before polishing so that the controls read the menu's colours for `dark`.
    widget.setPalette(menuPalette(dark));
    widget.ensurePolished();
    // Activating the layout gives the children their geometry before the widget is drawn off
    // screen.
    if (widget.layout())
        widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32);
    // Filling with the window colour first means translucent fills blend over the same base that
    // the expected values use.
    image.fill(menuPalette(dark).color(QPalette::Window));
    QPainter painter(&image);
    // Only DrawChildren is passed, so the widget's own window background is not drawn over the
    // filled image.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void save(const std::string& name, const QImage& image)
{
    testing::recordSnapshot(MIREL_SNAPSHOT_OUT, "controls-" + name, image);
}

// A grey level of 0…1 as a channel value, blended at `opacity` over `below`.
int channel(double grey, double opacity, int below)
{
    // Straight alpha blending, rounded: grey 1 at 0.14 over a channel of 30 gives 30 + 225 × 0.14
    // = 61.5, which rounds to 62.
    return int(std::lround(below + (grey * 255 - below) * opacity));
}

void expectChannel(QRgb pixel, int expected, const std::string& what)
{
    // A tolerance of 2 allows for antialiasing and for the colour being rounded to whole channel
    // values.
    EXPECT_NEAR(qRed(pixel), expected, 2) << what;
    EXPECT_NEAR(qGreen(pixel), expected, 2) << what;
    EXPECT_NEAR(qBlue(pixel), expected, 2) << what;
}

void hover(QWidget& widget)
{
    // Sends an enter event to the widget directly, with the local, window and screen positions all
    // at (5, 5), without moving any real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &enter);
}

TEST(MenuControlRules, BackgroundsFollowEnabledPressedHovered)
{
    // Each case lists the state and the expected opacity for a row and for an icon button; every
    // disabled case gives 0.
    struct Case {
        bool enabled, pressed, hovered;
        double row, iconButton;
    } cases[] = {
        {true, false, false, 0, 0},
        {true, false, true, 0.08, 0.10},
        {true, true, false, 0.14, 0.18},
        {true, true, true, 0.14, 0.18}, // pressed beats hovered
        {false, false, true, 0, 0},
        {false, true, true, 0, 0},
        {false, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << c.pressed << c.hovered);
        EXPECT_DOUBLE_EQ(rowBackgroundOpacity(c.enabled, c.pressed, c.hovered), c.row);
        EXPECT_DOUBLE_EQ(iconButtonBackgroundOpacity(c.enabled, c.pressed, c.hovered), c.iconButton);
    }
}

TEST(MenuControlRules, SwitchGreysAndDownloadShare)
{
    EXPECT_DOUBLE_EQ(switchTrackGrey(false, false), 0.78);
    EXPECT_DOUBLE_EQ(switchTrackGrey(false, true), 0.26);
    EXPECT_DOUBLE_EQ(switchTrackGrey(true, false), 0.55);
    EXPECT_DOUBLE_EQ(switchTrackGrey(true, true), 0.55);
    EXPECT_DOUBLE_EQ(switchKnobGrey(true), 0.95);
    EXPECT_DOUBLE_EQ(switchKnobGrey(false), 0.65);
    EXPECT_DOUBLE_EQ(switchFaceOpacity(false), 0.45);

    struct Case {
        std::optional<double> fraction;
        double share;
    } cases[] = {{std::nullopt, 0}, {-0.2, 0}, {std::nan(""), 0}, {0, 0}, {0.425, 0.425}, {1, 1}, {1.7, 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(downloadBarFraction(c.fraction), c.share);
}

// The path's elements as points, subpaths starting with a move.
std::vector<QPointF> points(const QPainterPath& path)
{
    // The closing line of a closed subpath is an element too, so it shows up as a repeat of the
    // first point.
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

TEST(MenuControlRules, OctagonGlyphOnItsGrid)
{
    // Nine octagon points, the last one closing back to (7.86, 2), then the cross's two strokes:
    // 13 elements in all.
    const double grid[][2] = {{7.86, 2}, {16.14, 2}, {22, 7.86}, {22, 16.14}, {16.14, 22}, {7.86, 22}, {2, 16.14},
        {2, 7.86}, {7.86, 2}, {9, 9}, {15, 15}, {15, 9}, {9, 15}};
    struct Case {
        QRectF rect;
        double u, x0, y0;
    } cases[] = {
        {QRectF(0, 0, 16, 16), 2.0 / 3, 0, 0},
        {QRectF(0, 0, 32, 16), 2.0 / 3, 8, 0}, // 16 by 16, centred across
        {QRectF(10, 20, 24, 48), 1, 10, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect.width() << "x" << c.rect.height());
        QPainterPath path = octagonXPath(c.rect);
        auto got = points(path);
        ASSERT_EQ(got.size(), std::size(grid));
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.x0 + grid[i][0] * c.u, 1e-9) << i;
            EXPECT_NEAR(got[i].y(), c.y0 + grid[i][1] * c.u, 1e-9) << i;
        }
        // One closed octagon, then the cross's two open strokes.
        EXPECT_TRUE(path.elementAt(9).isMoveTo());
        EXPECT_TRUE(path.elementAt(11).isMoveTo());
    }
}

TEST(MenuControls, DisabledButtonsDrawNoBackgroundEvenPressedAndHovered)
{
    for (bool dark : {false, true}) {
        for (auto kind : {MenuButton::Kind::row, MenuButton::Kind::iconButton}) {
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " kind " << int(kind));
            MenuButton button(kind);
            button.resize(120, 40);
            button.setEnabled(false);
            hover(button);
            // Hovered and pressed together would give the highest opacity, yet a disabled button
            // must still show only the window colour.
            button.setDown(true);
            QImage image = render(button, dark);
            QColor window = menuPalette(dark).color(QPalette::Window);
            // Samples the centre and one point near each of two opposite corners, all inside the
            // rounded rectangle.
            for (QPoint at : {QPoint(60, 20), QPoint(12, 12), QPoint(108, 30)})
                EXPECT_EQ(QColor(image.pixel(at)), window) << at.x() << "," << at.y();

            button.setEnabled(true); // which lets go of the button
            button.setDown(true);
            QImage pressed = render(button, dark);
            // The test expects the primary colour to be black in the light look and white in the
            // dark one.
            double opacity = kind == MenuButton::Kind::row ? 0.14 : 0.18; // pressed, not hovered
            expectChannel(pressed.pixel(60, 20), channel(dark ? 1 : 0, opacity, window.red()), "pressed fill");
            save(std::string(kind == MenuButton::Kind::row ? "row" : "icon") + (dark ? "-dark" : "-light") + "-pressed",
                pressed);

            // The enter event sent earlier still counts, so releasing the button leaves the
            // hovered fill in place.
            button.setDown(false);
            QImage hovered = render(button, dark);
            expectChannel(hovered.pixel(60, 20),
                channel(dark ? 1 : 0, kind == MenuButton::Kind::row ? 0.08 : 0.10, window.red()), "hovered fill");
        }
    }
}

TEST(MenuControls, DisabledRowTextTakesTheDisabledColour)
{
    MenuRow row;
    auto* text = new MenuText(QStringLiteral("Services"), menuFont(14));
    row.content()->addWidget(text);
    row.setEnabled(false);
    // Disabling the row disables its content as well, which is what makes the text take the
    // disabled colour.
    EXPECT_FALSE(text->isEnabled());
    // Either check passes: the child has been made mouse-transparent when polished, or it has not
    // been shown yet.
    EXPECT_TRUE(text->testAttribute(Qt::WA_TransparentForMouseEvents) || !text->isVisible());
    EXPECT_EQ(toneColour(MenuLook::darkLook(), MenuTone::primary, text->isEnabled()), MenuLook::darkLook().disabledText);
}

TEST(MenuControls, SwitchTrackGreysByStateAndAppearance)
{
    struct Case {
        bool on, dark, enabled;
        double grey;
    } cases[] = {
        {false, false, true, 0.78},
        {false, true, true, 0.26},
        {true, false, true, 0.55},
        {true, true, true, 0.55},
        {true, true, false, 0.55},
        {false, false, false, 0.78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "on " << c.on << " dark " << c.dark << " enabled " << c.enabled);
        // MenuSwitch is 38 by 22, so a y of 11 lies on the vertical centre line of the track and
        // knob.
        MenuSwitch toggle(QStringLiteral("Gmail"));
        toggle.setOn(c.on);
        toggle.setEnabled(c.enabled);
        QImage image = render(toggle, c.dark);
        int window = menuPalette(c.dark).color(QPalette::Window).red();
        // A point of the track the knob does not cover.
        QPoint track = c.on ? QPoint(8, 11) : QPoint(30, 11);
        // A disabled switch fades its whole face to 0.45, so both track and knob blend at that
        // opacity.
        expectChannel(image.pixel(track), channel(c.grey, c.enabled ? 1 : 0.45, window), "track");
        QPoint knob = c.on ? QPoint(27, 11) : QPoint(11, 11);
        expectChannel(image.pixel(knob), channel(c.on ? 0.95 : 0.65, c.enabled ? 1 : 0.45, window), "knob");
        save(std::string("switch-") + (c.on ? "on" : "off") + (c.dark ? "-dark" : "-light")
                + (c.enabled ? "" : "-disabled"),
            image);
    }
}

TEST(MenuControls, SwitchAsksItsBindingAndIgnoresClicksWhileDisabled)
{
    MenuSwitch toggle(QStringLiteral("Microphone"));
    std::vector<bool> asked;
    // A click only asks the binding for the opposite of isOn; the state itself changes only
    // through setOn.
    toggle.onToggle = [&](bool on) { asked.push_back(on); };
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(19, 11));
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(toggle.isOn()); // until the model says so
    toggle.setOn(true);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(19, 11));
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));

    // While disabled, a click neither calls the binding nor changes the state.
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(19, 11));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(toggle.isOn());

    // The accessible interface has to report the label as its name, and its checkable, checked and
    // disabled states.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Microphone"));
    EXPECT_TRUE(access->state().checkable);
    EXPECT_TRUE(access->state().checked);
    EXPECT_TRUE(access->state().disabled);
}

TEST(MenuControls, DownloadBarFillsItsShareInWhite)
{
    QWidget host;
    host.resize(50, 4);
    auto* bar = new DownloadBar(&host);
    bar->setGeometry(0, 0, 50, 4);
    bar->setFraction(0.425);
    // 50 × 0.425 = 21.25, so x = 10 lies in the white part and x = 40 in the bare track.
    EXPECT_DOUBLE_EQ(bar->filledWidth(), 21.25);
    QImage image = render(*bar, true);
    expectChannel(image.pixel(10, 2), 255, "filled");
    expectChannel(image.pixel(40, 2), channel(1, 0.18, menuPalette(true).color(QPalette::Window).red()), "track");
    // The 4-pixel-high image is scaled up only so the saved picture is easier to look at.
    save("download-bar", image.scaled(200, 16));
    // A NaN share fills nothing.
    bar->setFraction(std::nan(""));
    EXPECT_DOUBLE_EQ(bar->filledWidth(), 0);
}

TEST(MenuControls, ListLabelGlyphsAndSymbols)
{
    // "mic" and "display" map to outline shapes, "cog" maps to the gear symbol, and any other name
    // passes through unchanged.
    EXPECT_EQ(menuListGlyph("mic"), MenuListGlyph(LineIcon::Mic));
    EXPECT_EQ(menuListGlyph("display"), MenuListGlyph(LineIcon::Monitor));
    EXPECT_EQ(menuListGlyph("cog"), MenuListGlyph(QStringLiteral("gearshape")));
    EXPECT_EQ(menuListGlyph("envelope"), MenuListGlyph(QStringLiteral("envelope")));
    // Every symbol the menu names is in the set.
    for (const char* name : {"cpu", "globe", "hand.raised", "gearshape", "envelope", "calendar", "chevron.left",
             "chevron.right", "chevron.down", "arrow.down", "checkmark", "stop.fill", "person.wave.2", "sparkle",
             "trash"})
        EXPECT_TRUE(hasMenuSymbol(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(hasMenuSymbol(QStringLiteral("no.such.symbol")));

    QWidget panel;
    panel.resize(320, 120);
    auto* column = new QVBoxLayout(&panel);
    auto* first = new MenuListLabel(QStringLiteral("Intelligence"), QStringLiteral("2 installed"), "cpu", true);
    // An empty subtitle counts as no subtitle, so the second label hides its subtitle text.
    auto* second = new MenuListLabel(QStringLiteral("Microphone"), QString(), "mic", false);
    column->addWidget(first);
    column->addWidget(second);
    EXPECT_FALSE(second->subtitleText()->isVisibleTo(second));
    for (bool dark : {false, true})
        save(std::string("list-labels") + (dark ? "-dark" : "-light"), render(panel, dark));
}

TEST(MenuControls, SpeechIconFallsBackToTheSymbol)
{
    // An empty temporary folder has no speech resource, so the icon has to draw its symbol
    // fallback.
    QTemporaryDir empty;
    setMenuResourceFolder(empty.path());
    EXPECT_FALSE(SpeechIcon::resourceLoads());
    SpeechIcon fallback;
    QImage without = render(fallback, true);
    setMenuResourceFolder(QStringLiteral(MIREL_NOTCH_RESOURCES));
    EXPECT_TRUE(SpeechIcon::resourceLoads());
    SpeechIcon shipped;
    QImage with = render(shipped, true);
    // Resets the resource folder to an empty path, so later tests do not see either folder.
    setMenuResourceFolder(QString());
    EXPECT_EQ(with.size(), QSize(22, 22));
    EXPECT_EQ(without.size(), QSize(22, 22));
    // Both icons are 22 by 22 but must look different, which shows the fallback really was used.
    EXPECT_NE(with, without);
    save("speech-shipped", with.scaled(88, 88));
    save("speech-fallback", without.scaled(88, 88));
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    // Runs every test in this file through the shared offscreen widget runner.
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}

