#include "native/notch/menu/view/pages/MenuForms.h"

namespace mirel::notch {

// Until a form is plugged in, its page shows nothing under the header.
MenuForms standardMenuForms()
{
    auto empty = [](const MenuFormContext&) { return new MenuPageView; };
    return {
        .agent = empty,
        .services = empty,
        .permissions = empty,
        .model = [](const MenuFormContext&, const MenuModel&) { return new MenuPageView; },
    };
}

} // namespace mirel::notch
