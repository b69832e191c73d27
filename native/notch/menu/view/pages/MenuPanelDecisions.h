#pragma once
// What the menu panel shows for a state: its header, the home rows, the
// models page's sections and each recommended model's row. Plain functions
// over `MenuBarState`, tested as tables; the widgets only draw the answers.

#include <optional>
#include <string>
#include <vector>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

struct MenuHeader {
    bool home = true;
    // The home header: the hint under the title, and whether "Open" works.
    bool downloadHint = false;
    bool openEnabled = false;
    // Any other page: a back button with this title to that page.
    std::string backTitle;
    MenuPage backTo;
};
MenuHeader menuHeader(const MenuPage& page, bool hasChatModel);

enum class HomeDestination { models, services, permissions, settings };

struct HomeRow {
    std::string title;
    std::string subtitle;
    std::string icon;
    bool enabled = true;
    HomeDestination destination = HomeDestination::models;
    bool operator==(const HomeRow&) const = default;
};
std::vector<HomeRow> homeRows(const MenuBarState& state);

struct ModelsPageLayout {
    bool installedTitle = false;
    bool recommendedTitle = false;
    int recommendedTopInset = 0;
    bool operator==(const ModelsPageLayout&) const = default;
};
ModelsPageLayout modelsPageLayout(const MenuBarState& state);

struct RecommendedRow {
    enum class Indicator { download, spinner, bar };
    bool enabled = true;
    std::string help;
    Indicator indicator = Indicator::download;
    std::optional<double> fraction; // the bar's value while it shows
    std::string percent; // "42%" under the bar
    bool operator==(const RecommendedRow&) const = default;
};
RecommendedRow recommendedRow(const MenuBarState& state, const MenuModel& model);

// The fraction in whole per cent, truncated, followed by "%".
std::string downloadPercent(double fraction);

} // namespace mirel::notch
