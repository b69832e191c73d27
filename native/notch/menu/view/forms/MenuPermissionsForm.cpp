#include "native/notch/menu/view/forms/MenuPermissionsForm.h"

#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/AccessFormDecisions.h"
#include "native/notch/menu/view/forms/Inset.h"

namespace mirel::notch {

MenuPermissionsForm::MenuPermissionsForm(MenuBarState& state, QWidget* parent)
    : MenuPageView(parent)
    , state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new MenuText(QString::fromUtf8(sentences::kFormPermissions), menuFont(14, QFont::Medium),
        MenuTone::primary, this);
    column->addWidget(inset(heading, {10, 0, 10, 0}, this));

    for (const auto& permission : permissionRows(state_)) {
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(10, 10, 10, 10);
        lineLayout->setSpacing(12);
        auto* label = new MenuListLabel(QString::fromStdString(permission.title),
            QString::fromStdString(permission.subtitle), QString::fromStdString(permission.icon), false, line);
        auto* toggle = new MenuSwitch(QString::fromStdString(permission.title), line);
        lineLayout->addWidget(label, 1);
        lineLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addWidget(line);
        toggle->onToggle = [this, key = permission.key](bool on) { state_.togglePermission(key, on); };
        switches_[permission.key] = toggle;
        labels_[permission.key] = label;
    }

    error_ = new MenuText({}, menuFont(12), MenuTone::error);
    error_->setMaxLines(0);
    errorBox_ = inset(error_, {10, 10, 10, 10}, this);
    column->addWidget(errorBox_);
    column->addStretch(1);

    refresh();
}

void MenuPermissionsForm::refresh()
{
    for (const auto& permission : permissionRows(state_)) {
        switches_.at(permission.key)->setOn(permission.on);
        switches_.at(permission.key)->setEnabled(permission.enabled);
    }
    const auto& failure = state_.error.get();
    error_->setText(QString::fromStdString(failure));
    errorBox_->setVisible(!failure.empty());
}

} // namespace mirel::notch
