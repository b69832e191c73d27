/*
 * Supplies the forms the panel normally shows. Each slot builds a new form from the context's
 * state, and only the agent form also receives the quit action. None of the slots uses `openURL`.
 */
#include "native/notch/menu/view/pages/MenuForms.h"

#include "native/notch/menu/view/forms/MenuAgentForm.h"
#include "native/notch/menu/view/forms/MenuModelDetails.h"
#include "native/notch/menu/view/forms/MenuPermissionsForm.h"
#include "native/notch/menu/view/forms/MenuServicesForm.h"

namespace mirel::notch {

MenuForms standardMenuForms()
{
    // Designated initializers must follow the order in which `MenuForms` declares its members.
    return {
        .agent = [](const MenuFormContext& context) { return new MenuAgentForm(context.state, context.quit); },
        .services = [](const MenuFormContext& context) { return new MenuServicesForm(context.state); },
        .permissions = [](const MenuFormContext& context) { return new MenuPermissionsForm(context.state); },
        .model = [](const MenuFormContext& context,
                     const MenuModel& model) { return new MenuModelDetails(context.state, model); },
    };
}

} // namespace mirel::notch
