// The "Software Update" window on the offscreen platform: its content,
// its keys and buttons driving the real menu state, and a picture of it in
// build/notch-snapshots/ to look at.

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/AppIcon.h"
#include "native/notch/menu/view/SoftwareUpdateWindow.h"

namespace mirel::notch {
namespace {

using nlohmann::json;
using testing::MenuFixture;

// A menu state whose update window is the real one.
struct WindowFixture : MenuFixture {
    // A real MenuBarState whose peers are test doubles. Sent messages collect in sent, the skipped
    // version lives in skipped, and the made window is kept in real.
    WindowFixture()
    {
        state = std::make_unique<MenuBarState>(MenuPeers{
            .send = [this](const json& message) { sent.push_back(message); },
            .scheduler = &scheduler,
            .makeUpdateWindow =
                [this](MenuBarState& menu) {
                    // "/opt/mirel" has no ".app" above it, so the icon is always the drawn tile,
                    // wherever the test runs.
                    auto made = std::make_unique<SoftwareUpdateWindow>(menu,
                        appIcon("/opt/mirel", MIREL_NOTCH_ICON, 72));
                    // real stays valid while state exists, because the state owns the unique_ptr
                    // returned here.
                    real = made.get();
                    return made;
                },
            .skippedUpdateVersion = [this] { return skipped; },
            .storeSkippedUpdateVersion = [this](const std::string& version) { skipped = version; },
        });
    }
    // Builds a config message for installed version 0.2.0 with the offer under "menuUpdate". Keys
    // in extra, such as "menuRuntimeBusy", are merged at the top level.
    void offer(json update, json extra = json::object())
    {
        json config = {{"type", "config"}, {"appVersion", "0.2.0"}, {"menuUpdate", std::move(update)}};
        config.update(extra);
        state->update(config, {});
        // Lets the window show and lay out before the test inspects it.
        QApplication::processEvents();
    }
    void snapshot(const QString& name)
    {
        QDir().mkpath(QStringLiteral(MIREL_SNAPSHOT_OUT));
        EXPECT_TRUE(real->grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/") + name + QStringLiteral(".png")));
    }
    SoftwareUpdateWindow* real = nullptr;
};

TEST(SoftwareUpdateWindow, ShowsTheOfferInAFixedCentredWindow)
{
    WindowFixture menu;
    // Empty notes, so the notes label must fall back to the default sentence.
    menu.offer({{"version", "2.0"}, {"notes", ""}});
    ASSERT_TRUE(menu.real);
    EXPECT_TRUE(menu.real->isVisible());
    EXPECT_EQ(menu.real->windowTitle(), QStringLiteral("Software Update"));
    EXPECT_EQ(menu.real->size(), QSize(590, 390));
    EXPECT_EQ(menu.real->minimumSize(), menu.real->maximumSize()); // not resizable
    EXPECT_FALSE(menu.real->windowFlags() & Qt::WindowMaximizeButtonHint);
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring halves the width and height, so rounding may leave the centre a pixel or two off.
    EXPECT_LE((menu.real->frameGeometry().center() - area.center()).manhattanLength(), 2);
    auto* view = menu.real->view();
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Mirel 2.0 is available—you have 0.2.0."));
    EXPECT_EQ(view->notesLabel()->text(), QStringLiteral("This update includes improvements and fixes."));
    EXPECT_FALSE(view->errorLabel()->isVisible());
    EXPECT_FALSE(view->busyRow()->isVisible());
    EXPECT_TRUE(view->installButton()->isDefault());
    menu.snapshot(QStringLiteral("software-update"));

    // The notes follow the state; a withdrawn offer leaves an empty version.
    menu.offer({{"notes", "Faster replies.\nFewer crashes."}});
    EXPECT_EQ(view->notesLabel()->text(), QStringLiteral("Faster replies.\nFewer crashes."));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Mirel  is available—you have 0.2.0."));
}

TEST(SoftwareUpdateWindow, ReturnInstallsAndAFailureShowsInRed)
{
    WindowFixture menu;
    menu.offer({{"version", "2.0"}, {"notes", "Faster."}});
    auto* view = menu.real->view();
    // Only Install is a default button, so Return installs even with focus on Later.
    view->laterButton()->setFocus(); // Return still means install
    QTest::keyClick(menu.real, Qt::Key_Return);
    ASSERT_EQ(menu.actions("install-update").size(), 1u);
    EXPECT_TRUE(view->busyRow()->isVisible());
    EXPECT_FALSE(view->installButton()->isEnabled());
    EXPECT_FALSE(view->laterButton()->isEnabled());
    EXPECT_FALSE(view->skipButton()->isEnabled());
    menu.snapshot(QStringLiteral("software-update-installing"));
    // Escape is accepted but Later is disabled, so nothing is dismissed.
    QTest::keyClick(menu.real, Qt::Key_Escape); // "Later" is off while installing
    EXPECT_TRUE(menu.real->isVisible());

    // The install fails with this message, which ends it. The buttons come back on and the message
    // shows.
    menu.answer("install-update", std::nullopt, "The update could not be verified.");
    QApplication::processEvents();
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("The update could not be verified."));
    // 215 is the red channel of the view's failure colour.
    EXPECT_EQ(view->errorLabel()->palette().color(QPalette::WindowText).red(), 215);
    EXPECT_TRUE(view->installButton()->isEnabled());
    EXPECT_TRUE(view->laterButton()->isEnabled());
    menu.snapshot(QStringLiteral("software-update-error"));

    // Later is enabled again, so Escape clicks it and the dismissal hides the window.
    QTest::keyClick(menu.real, Qt::Key_Escape);
    EXPECT_FALSE(menu.real->isVisible());
}

TEST(SoftwareUpdateWindow, ABusyRuntimeDisablesInstalling)
{
    WindowFixture menu;
    menu.offer({{"version", "2.0"}, {"notes", "Faster."}});
    // The same offer again, now with the runtime marked busy.
    menu.offer({{"version", "2.0"}, {"notes", "Faster."}}, {{"menuRuntimeBusy", true}});
    auto* view = menu.real->view();
    EXPECT_TRUE(view->runtimeBusyLabel()->isVisible());
    EXPECT_FALSE(view->installButton()->isEnabled());
    EXPECT_TRUE(view->laterButton()->isEnabled());
    // The default button is disabled, so Return sends nothing.
    QTest::keyClick(menu.real, Qt::Key_Return);
    EXPECT_TRUE(menu.actions("install-update").empty());
    menu.snapshot(QStringLiteral("software-update-busy"));
}

TEST(SoftwareUpdateWindow, SkipAndCloseOnlyHide)
{
    WindowFixture menu;
    menu.offer({{"version", "2.0"}});
    SoftwareUpdateWindow* first = menu.real;
    // Closing goes through reject, which only hides. The next offer must reuse this window.
    menu.real->close();
    EXPECT_FALSE(first->isVisible());
    menu.offer({{"version", "2.1"}});
    // makeUpdateWindow was not called again, since real still points at the first window.
    EXPECT_EQ(menu.real, first); // the same window, shown again
    EXPECT_TRUE(first->isVisible());
    menu.real->view()->skipButton()->click();
    // Skip stores the version on offer at the time, 2.1, not the first offer's 2.0.
    EXPECT_EQ(menu.skipped, "2.1");
    EXPECT_FALSE(first->isVisible());
}

TEST(SoftwareUpdateWindow, LongNotesScrollInsideTheirBox)
{
    WindowFixture menu;
    std::string notes;
    // Forty long lines, far more than the notes box can show.
    for (int line = 1; line <= 40; ++line)
        notes += "• Change number " + std::to_string(line) + " makes Mirel a little better than before.\n";
    menu.offer({{"version", "2.0"}, {"notes", notes}});
    // The window keeps its fixed size because the notes scroll inside their box.
    EXPECT_EQ(menu.real->size(), QSize(590, 390));
    menu.snapshot(QStringLiteral("software-update-long-notes"));
}

TEST(AppIcon, TheEnclosingApplicationIsTheFirstAppFolderAbove)
{
    struct Case {
        const char* bundle;
        std::optional<std::filesystem::path> found;
    };
    // The folder itself is never a match. "/a/Outer.app/b/Inner.app/c/Quick.app" gives Inner.app,
    // "/Quick.app" stops at "/", and relative "Quick.app" reaches an empty parent.
    const std::vector<Case> cases = {
        {"/opt/mirel", std::nullopt},
        {"/Applications/Mirel.app/mirel", "/Applications/Mirel.app"},
        {"/a/Outer.app/b/Inner.app/c/Quick.app", "/a/Outer.app/b/Inner.app"},
        {"/Quick.app", std::nullopt},
        {"/opt/mirel/Quick.app/", std::nullopt},
        {"Quick.app", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(enclosingApplication(c.bundle), c.found);
    }
    QPixmap icon = appIcon("/opt/mirel", MIREL_NOTCH_ICON, 72);
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(72, 72));
    QImage pixels = icon.toImage();
    // The pixmap is 144 device pixels at ratio 2. Row 10 is 5 points down, below the tile's
    // 2.25-point margin and above the shape's 14.4-point inset, so it must be the opaque gradient.
    EXPECT_GT(qAlpha(pixels.pixel(pixels.width() / 2, 10)), 200); // the tile, not a white shape on nothing
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    // Runs every test above on the offscreen widget platform.
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}

