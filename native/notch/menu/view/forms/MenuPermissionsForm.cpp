/*
 * Builds the permissions page as one line per entry of `permissionRows(state_)`, each a label and
 * a switch stored by the permission's key. `refresh` runs the same function again and sets each
 * switch's position and whether it takes a press. It looks switches up with `at()`, so it depends
 * on `permissionRows` giving back the keys built here; a key not built here throws
 * `std::out_of_range`.
 */
#include "native/notch/menu/view/forms/MenuPermissionsForm.h"

#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/AccessFormDecisions.h"
#include "native/notch/menu/view/forms/AccessFormParts.h"
#include "native/notch/menu/view/forms/Inset.h"

namespace mirel::notch {

MenuPermissionsForm::MenuPermissionsForm(MenuBarState& state, QWidget* parent)
    : MenuPageView(parent)
    , state_(state)
{
    auto* column = headedColumn(this, sentences::kFormPermissions);

    for (const auto& permission : permissionRows(state_)) {
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(MenuMetrics::insetAround);
        lineLayout->setSpacing(12);
        auto* label = new MenuListLabel(QString::fromStdString(permission.title),
            QString::fromStdString(permission.subtitle), QString::fromStdString(permission.icon), false, line);
        auto* toggle = new MenuSwitch(QString::fromStdString(permission.title), line);
        lineLayout->addWidget(label, 1);
        lineLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addWidget(line);
        // The key is captured by value, so each switch reports its own permission. The turn only
        // asks the state; the switch's position comes back through `refresh`.
        toggle->onToggle = [this, key = permission.key](bool on) { state_.togglePermission(key, on); };
        switches_[permission.key] = toggle;
        labels_[permission.key] = label;
    }

    failure_ = FailureText::addTo(column, this);
    column->addStretch(1);

    // Sets the switches and the failure line from the state before the page is first shown.
    refresh();
}

void MenuPermissionsForm::refresh()
{
    for (const auto& permission : permissionRows(state_)) {
        // `setOn` follows the state's answer, not the user's last flip, so a turn the state
        // refuses snaps back on the next refresh.
        switches_.at(permission.key)->setOn(permission.on);
        switches_.at(permission.key)->setEnabled(permission.enabled);
    }
    // The failure line is fed from the shared `state_.error`, not an error of this page's own.
    failure_.show(state_.error.get());
}

} // namespace mirel::notch
