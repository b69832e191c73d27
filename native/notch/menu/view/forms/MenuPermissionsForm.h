#pragma once
// The page of permissions: a switch each for the microphone and for screen
// capture. A turn goes to the state, which asks the system where needed;
// the switches show only what the last "permissions" answer said.

#include <map>
#include <string>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/forms/AccessFormParts.h"
#include "native/notch/menu/view/pages/MenuPageView.h"

namespace mirel::notch {

class MenuListLabel;
class MenuSwitch;
class MenuText;

class MenuPermissionsForm final : public MenuPageView {
public:
    explicit MenuPermissionsForm(MenuBarState& state, QWidget* parent = nullptr);

    void refresh() override;

    MenuSwitch* permissionSwitch(const std::string& key) const { return switches_.at(key); }
    MenuListLabel* permissionLabel(const std::string& key) const { return labels_.at(key); }
    MenuText* errorText() const { return failure_.text; }

private:
    MenuBarState& state_;
    std::map<std::string, MenuSwitch*> switches_;
    std::map<std::string, MenuListLabel*> labels_;
    FailureText failure_;
};

} // namespace mirel::notch
