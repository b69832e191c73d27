/*
 * Plain functions with no side effects on `MenuModel` and `MenuBarState`. They give the labels and
 * highlight of the context-length buttons, the value a choice sends, and when the page's buttons
 * take a press.
 */
#include "native/notch/menu/view/forms/ModelDetailsDecisions.h"

#include "native/notch/Sentences.h"

namespace mirel::notch {

std::string contextSizeLabel(std::int64_t tokens)
{
    // Integer division truncates: 32768 gives 32 and 1000 gives 0, each followed by the unit.
    return std::to_string(tokens / 1024) + sentences::kContextSizeUnit;
}

std::vector<ContextSizeChoice> contextSizeChoices(const MenuModel& model)
{
    std::vector<ContextSizeChoice> buttons;
    // With no list of sizes there are no buttons. A `contextSize` that matches no offered size
    // highlights none.
    if (!model.contextSizes)
        return buttons;
    for (auto size : *model.contextSizes)
        buttons.push_back({size, contextSizeLabel(size), model.contextSize == size});
    return buttons;
}

nlohmann::json configureModelValue(const MenuModel& model, std::int64_t size)
{
    // A model whose loaded state is unknown is sent as not loaded.
    return {{"model", model.id}, {"contextSize", size}, {"load", model.loaded.value_or(false)}};
}

bool modelActionsEnabled(const MenuBarState& state)
{
    return !state.modelActionBusy.get() && !state.runtimeBusy.get();
}

std::string deleteConfirmationTitle(const MenuModel& model)
{
    return sentences::kDeleteTitleStart + model.name + sentences::kDeleteTitleEnd;
}

} // namespace mirel::notch
