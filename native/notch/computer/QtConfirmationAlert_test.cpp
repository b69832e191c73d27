// The confirmation alert as the user sees it, drawn on the offscreen
// platform: its picture is written beside the widget's snapshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTextEdit>

#include <cstdlib>
#include <memory>

#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/computer/QtConfirmationAlert.h"

namespace mirel::notch {
namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "notch_computer_alert_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

AlertContent content()
{
    auto click = DesktopAction::parse({{"type", "click"}, {"x", 12.9}, {"y", 40}}, 800, 600);
    auto type = DesktopAction::parse({{"type", "type"}, {"text", "héllo €"}}, 800, 600);
    std::string text = confirmationText(std::nullopt, {*click, *type}, {"Safety check: Review this action carefully."});
    return {.title = "Confirm sensitive action",
        .informative = "Review before continuing. Escape or Stop in the widget ends this task.",
        .text = text,
        .confirm = "Confirm",
        .cancel = "Cancel",
        .height = confirmationHeight(text)};
}

TEST(ConfirmationAlert, ShowsTheListAtItsHeightWithConfirmFirst)
{
    application();
    std::unique_ptr<QDialog> dialog(QtConfirmationAlert::build(content()));
    dialog->adjustSize();
    auto* text = dialog->findChild<QTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->width(), 400);
    EXPECT_EQ(text->height(), 180); // 9 lines and 146 characters: at most 180
    EXPECT_TRUE(text->isReadOnly());
    auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    QPushButton* confirm = buttons[0]->text() == "Confirm" ? buttons[0] : buttons[1];
    EXPECT_TRUE(confirm->isDefault());

    QDir().mkpath(MIREL_SNAPSHOT_OUT);
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(MIREL_SNAPSHOT_OUT "/confirmation-alert.png")));
}

TEST(ConfirmationAlert, AnswersOnceConfirmedOrAborted)
{
    application();
    QtConfirmationAlert alert;
    std::vector<bool> answers;
    alert.show(content(), [&](bool confirmed) { answers.push_back(confirmed); });
    alert.abort();
    alert.abort();
    EXPECT_EQ(answers, std::vector<bool>{false});
}

} // namespace
} // namespace mirel::notch
