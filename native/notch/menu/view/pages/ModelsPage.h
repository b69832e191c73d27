#pragma once
// The models page: the installed models (each opens its own page), the
// models recommended for this computer with their download state, and the
// download and action failures in red. The rows are made again when the
// lists change; a download's progress only updates its row.

#include <functional>
#include <vector>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuPageView.h"
#include "native/notch/menu/view/pages/MenuPanelDecisions.h"

class QVBoxLayout;

namespace mirel::notch {

class MenuText;
class RecommendedModelRow;

class ModelsPage final : public MenuPageView {
public:
    ModelsPage(MenuBarState& state, std::function<void(const MenuPage&)> go);
    void refresh() override;

    const std::vector<RecommendedModelRow*>& recommendedRows() const { return recommended_; }

private:
    void rebuild();

    MenuBarState& state_;
    std::function<void(const MenuPage&)> go_;
    QVBoxLayout* column_;
    std::vector<MenuModel> shownModels_;
    std::vector<MenuModel> shownRecommended_;
    std::vector<RecommendedModelRow*> recommended_;
    MenuText* downloadError_ = nullptr;
    MenuText* error_ = nullptr;
};

} // namespace mirel::notch
