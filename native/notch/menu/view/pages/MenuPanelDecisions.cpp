/*
 * Turns the menu's state into plain values that the panel's widgets draw: the header for a page,
 * the four home rows, which titles the models page shows, and each recommended model's row with
 * its download indicator. Each function only reads `MenuBarState` or a page and builds a fresh
 * value. `recommendedRow` uses `downloadPercent` to label the bar.
 */
#include "native/notch/menu/view/pages/MenuPanelDecisions.h"

#include <algorithm>
#include <cmath>

#include "native/notch/Sentences.h"

namespace mirel::notch {

MenuHeader menuHeader(const MenuPage& page, bool hasChatModel)
{
    using Kind = MenuPage::Kind;
    // Only the home and model pages get a header of their own. Every other page goes back to home
    // under the menu's title.
    switch (page.kind) {
    case Kind::home:
        // Without a chat model, the home header shows the download hint and "Open" is disabled.
        return {.home = true, .downloadHint = !hasChatModel, .openEnabled = hasChatModel};
    case Kind::model:
        // A model's page leads back to the models list, not to home.
        return {.home = false, .backTitle = sentences::kMenuIntelligence, .backTo = {Kind::models, ""}};
    default:
        return {.home = false, .backTitle = sentences::kMenuTitle, .backTo = {Kind::home, ""}};
    }
}

std::vector<HomeRow> homeRows(const MenuBarState& state)
{
    // The first row is always enabled. Services and permissions need a chat model, and settings
    // needs at least one agent.
    const bool chat = state.hasChatModel();
    // The first row's subtitle is the installed count as digits followed by the suffix, so three
    // models give "3" and then `kMenuInstalledSuffix`.
    return {
        {sentences::kMenuIntelligence, std::to_string(state.models.get().size()) + sentences::kMenuInstalledSuffix,
            "cpu", true, HomeDestination::models},
        {sentences::kMenuServices, sentences::kMenuServicesSubtitle, "globe", chat, HomeDestination::services},
        {sentences::kMenuPermissions, sentences::kMenuPermissionsSubtitle, "hand.raised", chat,
            HomeDestination::permissions},
        {sentences::kMenuSettings, sentences::kMenuSettingsSubtitle, "cog", !state.agents.get().empty(),
            HomeDestination::settings},
    };
}

ModelsPageLayout modelsPageLayout(const MenuBarState& state)
{
    const bool installed = !state.models.get().empty();
    const bool recommended = !state.recommendedModels.get().empty();
    // The 12 inset separates the recommended title only when an installed section stands above it.
    // With no installed models the title sits at the top with no gap.
    return {.installedTitle = installed, .recommendedTitle = recommended,
        .recommendedTopInset = recommended && installed ? 12 : 0};
}

RecommendedRow recommendedRow(const MenuBarState& state, const MenuModel& model)
{
    RecommendedRow row;
    // The comparison is against false, so only an explicit "cannot download" counts as no room.
    const bool noRoom = model.canDownload == false;
    // The row is disabled while the runtime or another model action is busy, or when the model
    // does not fit.
    row.enabled = !state.runtimeBusy.get() && !state.modelActionBusy.get() && !noRoom;
    row.help = noRoom ? std::string(sentences::kMenuNotEnoughStorage) : sentences::kMenuDownloadPrefix + model.name;
    // Only the model being downloaded gets an indicator other than the default arrow. An unknown
    // fraction gives the spinner, and a known one gives the bar with its per cent.
    if (state.downloadingModel.get() == model.id) {
        const auto& fraction = state.downloadFraction.get();
        if (!fraction) {
            row.indicator = RecommendedRow::Indicator::spinner;
        } else {
            row.indicator = RecommendedRow::Indicator::bar;
            row.fraction = fraction;
            row.percent = downloadPercent(*fraction);
        }
    }
    return row;
}

std::string downloadPercent(double fraction)
{
    double percent = fraction * 100;
    // NaN or infinity becomes 0, so the label reads "0%" instead of converting an unrepresentable
    // value.
    if (!std::isfinite(percent))
        percent = 0;
    percent = std::clamp(percent, -1e12, 1e12); // the desktop's value, kept convertible
    // Truncation, not rounding: 0.429 gives 42.9 and then "42%", 0.999 gives "99%", and -0.005
    // gives "0%".
    return std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
}

} // namespace mirel::notch
