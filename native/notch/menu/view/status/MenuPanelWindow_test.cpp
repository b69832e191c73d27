// The panel window on the offscreen platform with the real controller: its
// showing and hiding run the opening and closing steps, and a press in the
// panel outside the text fields ends the editing.

#include <deque>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/status/ApplicationMenu.h"
#include "native/notch/menu/view/status/EditingFocus.h"
#include "native/notch/menu/view/status/MenuBarShell.h"

namespace mirel::notch {
namespace {

using nlohmann::json;

TEST(MenuEditingFocus, WhichPressesEndEditing)
{
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* field = new QLineEdit;
    auto* other = new QLineEdit;
    auto* row = new MenuRow;
    auto* inside = new QWidget(field); // a part of a field counts as the field
    layout->addWidget(field);
    layout->addWidget(other);
    layout->addWidget(row);
    struct Case {
        const char* name;
        const QWidget* focus;
        const QWidget* hit;
        bool ends;
    } cases[] = {
        {"a row", field, row, true},
        {"the panel", field, &panel, true},
        {"another field", field, other, false},
        {"inside the field", field, inside, false},
        {"no field has the focus", row, &panel, false},
        {"no focus", nullptr, row, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clickEndsEditing(c.focus, c.hit), c.ends) << c.name;
}

// The shell's peers for a menu that nobody holds, opens chat from or quits.
MenuBarShellPeers peersOf(testing::MenuFixture& menu, std::function<void(bool)> visibility = [](bool) {})
{
    return MenuBarShellPeers{.menuBar = testing::idleMenuBarPeers(menu, std::move(visibility))};
}

// A services form with a text field, to edit in.
struct FieldForm final : MenuPageView {
    FieldForm()
    {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit;
        row = new MenuRow;
        row->setFixedHeight(30);
        layout->addWidget(field);
        layout->addWidget(row);
    }
    QLineEdit* field;
    MenuRow* row;
};

TEST(MenuPanelWindow, OpeningClosingAndEditing)
{
    testing::MenuFixture menu;
    std::vector<bool> visibility;
    FieldForm* form = nullptr;
    MenuForms forms = standardMenuForms();
    forms.services = [&](const MenuFormContext&) { return form = new FieldForm; };
    MenuBarShell shell(peersOf(menu, [&](bool shown) { visibility.push_back(shown); }), forms);
    ASSERT_NE(shell.statusButton(), nullptr); // no tray on this platform

    menu.state->page.set({MenuPage::Kind::services, ""});
    QTest::mouseClick(shell.statusButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(shell.panel().isVisible());
    EXPECT_EQ(visibility, std::vector<bool>{true});
    EXPECT_EQ(menu.actions("services").size(), 1u);
    ASSERT_NE(form, nullptr);

    form->field->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(form->field->hasFocus());
    QTest::mouseClick(form->field, Qt::LeftButton);
    EXPECT_TRUE(form->field->hasFocus());
    QTest::mouseClick(form->row, Qt::LeftButton);
    EXPECT_FALSE(form->field->hasFocus());

    shell.panel().hide(); // as an outside click or Escape hides a popup
    EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
    EXPECT_FALSE(shell.controller().isOpen());
}

// A model's summary that wraps gets its second line in the shown panel too,
// whatever width the layout first weighed it at.
TEST(MenuPanelWindow, AWrappedSummaryGetsItsSecondLine)
{
    testing::MenuFixture menu;
    json model = testing::MenuFixture::model("rec-1", {"chat", "vision", "speech", "transcribe"},
        {{"name", "LFM3 Omni 2B"}, {"size", "1.9 GB"}, {"bestMatch", true}});
    menu.state->update({{"type", "config"}, {"menuModels", json::array()}, {"menuRecommendedModels", {model}}}, {});
    MenuBarShell shell(peersOf(menu), standardMenuForms());
    ASSERT_NE(shell.statusButton(), nullptr);
    QTest::mouseClick(shell.statusButton(), Qt::LeftButton);
    QApplication::processEvents();
    menu.state->page.set({MenuPage::Kind::models, ""});
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    auto labels = testing::widgetsOf<MenuListLabel>(&shell.panel());
    ASSERT_EQ(labels.size(), 1u);
    MenuText* subtitle = labels[0]->subtitleText();
    QFontMetrics metrics(subtitle->font());
    ASSERT_GT(metrics.horizontalAdvance(subtitle->text()), subtitle->width());
    EXPECT_GE(subtitle->height(), metrics.height() + metrics.lineSpacing());
    shell.panel().hide();
}

// The application menu rides on the status item: a right click on the
// status button shows "About Mirel", "Open chat" and "Quit Mirel", each
// reaching its operation, and never opens the panel.
TEST(MenuBarShell, RightClickShowsTheApplicationMenu)
{
    testing::MenuFixture menu;
    std::vector<std::string> called;
    MenuBarShellPeers peers = peersOf(menu);
    peers.menuBar.quit = [&] { called.push_back("quit"); };
    peers.about = [&] { called.push_back("about"); };
    peers.openFromApplicationMenu = [&] { called.push_back("open"); };
    MenuBarShell shell(peers, standardMenuForms());
    ASSERT_NE(shell.statusButton(), nullptr);

    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), shell.statusButton()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(shell.statusButton(), &click);
    QMenu* applicationMenu = shell.applicationMenu();
    ASSERT_NE(applicationMenu, nullptr);
    EXPECT_TRUE(applicationMenu->isVisible());
    EXPECT_FALSE(shell.panel().isVisible());

    std::vector<QString> titles;
    for (QAction* action : applicationMenu->actions()) {
        if (action->isSeparator())
            continue;
        titles.push_back(action->text());
        action->trigger();
    }
    applicationMenu->hide();
    EXPECT_EQ(titles, (std::vector<QString>{"About Mirel", "Open chat", "Quit Mirel"}));
    EXPECT_EQ(called, (std::vector<std::string>{"about", "open", "quit"}));
}

TEST(StatusIcon, TheBundleImageElseTheSparkleSymbol)
{
    QTemporaryDir empty;
    setMenuResourceFolder(empty.path());
    QImage fallback = statusIconImage(Qt::black, 18, 1);
    setMenuResourceFolder(QStringLiteral(MIREL_NOTCH_RESOURCES));
    QImage shipped = statusIconImage(Qt::black, 18, 1);
    setMenuResourceFolder(QString());
    ASSERT_FALSE(fallback.isNull());
    ASSERT_FALSE(shipped.isNull());
    EXPECT_NE(fallback, shipped);
    // Both are templates: only the colour asked for, in some coverage.
    for (const QImage& image : {fallback, shipped}) {
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QRgb pixel = image.pixel(x, y);
                covered += qAlpha(pixel) > 128;
                EXPECT_EQ(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
            }
        }
        EXPECT_GT(covered, 20);
    }
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}

