#pragma once
// What the services and permissions pages share: a column that starts with
// the page's heading (font 14 medium, inset 10 left and right), and a
// failure text under the switches (font 12, red, inset 10 on all sides)
// whose box hides while the text is empty.

#include <string>

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/Inset.h"

namespace mirel::notch {

inline QVBoxLayout* headedColumn(QWidget* page, const char* heading)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = new MenuText(
        QString::fromUtf8(heading), menuFont(MenuMetrics::rowTextSize, QFont::Medium), MenuTone::primary, page);
    column->addWidget(inset(title, {MenuMetrics::inset, 0, MenuMetrics::inset, 0}, page));
    return column;
}

struct FailureText {
    MenuText* text = nullptr;
    QWidget* box = nullptr;

    static FailureText addTo(QVBoxLayout* column, QWidget* page)
    {
        FailureText failure;
        failure.text = new MenuText({}, menuFont(MenuMetrics::fieldTextSize), MenuTone::error);
        failure.text->setMaxLines(0);
        failure.box = inset(failure.text, MenuMetrics::insetAround, page);
        column->addWidget(failure.box);
        return failure;
    }

    void show(const std::string& sentence) const
    {
        text->setText(QString::fromStdString(sentence));
        box->setVisible(!sentence.empty());
    }
};

} // namespace mirel::notch
