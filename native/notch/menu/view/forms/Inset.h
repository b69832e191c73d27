#pragma once
// Places a widget inside empty margins, as the forms inset their headings,
// failure texts and rows by a few points.

#include <QHBoxLayout>
#include <QMargins>
#include <QWidget>

namespace mirel::notch {

inline QWidget* inset(QWidget* child, QMargins margins, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(child);
    return frame;
}

} // namespace mirel::notch
