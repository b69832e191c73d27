#pragma once
// What the page of one installed model shows, as plain functions: the
// context-length buttons with the size in force highlighted, what a choice
// asks the desktop for, and when the page's buttons take a press.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

// "4K" for 4096: whole kibitokens, truncated (5000 gives 4K).
std::string contextSizeLabel(std::int64_t tokens);

struct ContextSizeChoice {
    std::int64_t size = 0;
    std::string label;
    bool highlighted = false; // the size in force
    bool operator==(const ContextSizeChoice&) const = default;
};

// One button per offered size, in the model's order; none when it offers none.
std::vector<ContextSizeChoice> contextSizeChoices(const MenuModel& model);

// The "configure-model" value for `size`; "load" keeps a loaded model loaded.
nlohmann::json configureModelValue(const MenuModel& model, std::int64_t size);

// The size buttons and both Delete buttons: off while a model action runs
// or the desktop's runtime is busy.
bool modelActionsEnabled(const MenuBarState& state);

// "Delete " + the name + "?".
std::string deleteConfirmationTitle(const MenuModel& model);

} // namespace mirel::notch
