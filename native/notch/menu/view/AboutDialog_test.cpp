// The About dialog on the offscreen platform: the icon, the name and the
// version, in a dialog of its content's size that its title fits, and a
// picture of it in build/notch-snapshots/ to look at.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include "native/notch/menu/view/AboutDialog.h"
#include "native/notch/menu/view/AppIcon.h"
#include "native/notch/testing/OffscreenWidgets.h"

namespace mirel::notch {
namespace {

QPixmap icon()
{
    return appIcon("/opt/mirel", MIREL_NOTCH_ICON, 64);
}

TEST(AboutDialog, ShowsTheIconTheNameAndTheVersionAtTheSizeTheyNeed)
{
    AboutDialog dialog(QStringLiteral("0.2.0"), icon());
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), "About Mirel");
    EXPECT_FALSE(dialog.isModal());
    ASSERT_FALSE(dialog.iconLabel()->pixmap().isNull());
    EXPECT_TRUE(dialog.iconLabel()->isVisible());
    EXPECT_EQ(dialog.nameLabel()->text(), "Mirel");
    EXPECT_EQ(dialog.versionLabel()->text(), "Version 0.2.0");
    EXPECT_TRUE(dialog.versionLabel()->isVisible());
    // Its content's size, and no narrower than the title needs in a title bar.
    EXPECT_EQ(dialog.size(), dialog.sizeHint());
    EXPECT_GE(dialog.width(), dialog.titleWidth());
    EXPECT_LT(dialog.width(), dialog.titleWidth() + 120) << "wider than its title and texts need";
    for (QLabel* label : {dialog.nameLabel(), dialog.versionLabel()})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " is cut";
    QDir().mkpath(QStringLiteral(MIREL_SNAPSHOT_OUT));
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/about-dialog.png")));
}

TEST(AboutDialog, WithoutAVersionHasNoVersionLineAndGoesWhenClosed)
{
    QPointer<AboutDialog> shown = showAboutDialog(QString());
    ASSERT_TRUE(shown);
    QApplication::processEvents();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->versionLabel()->isVisible());
    EXPECT_FALSE(shown->iconLabel()->pixmap().isNull());
    shown->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace mirel::notch
