#pragma once
// The home page: the Intelligence, Services, Permissions and Settings rows
// and the footer hint. What the rows do is the panel's (`choose`).

#include <functional>
#include <vector>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuPageView.h"
#include "native/notch/menu/view/pages/MenuPanelDecisions.h"

namespace mirel::notch {

class MenuListLabel;
class MenuRow;

class HomePage final : public MenuPageView {
public:
    HomePage(const MenuBarState& state, std::function<void(HomeDestination)> choose);
    void refresh() override;

    const std::vector<MenuRow*>& rows() const { return rows_; }

private:
    const MenuBarState& state_;
    std::vector<MenuRow*> rows_;
    std::vector<MenuListLabel*> labels_;
};

} // namespace mirel::notch
