#include "src/shell/screen_access.h"

#include <cstdlib>
#include <string_view>

#include "common/test_hooks.h"
#include "native/screencapture/DisplayCheck.h"

namespace mirel_desktop_lib::shell {

bool screen_capture_allowed()
{
    // Tests on a machine with a display still need to see a refusal.
    if (const char* forced = mirel::test_hooks::read(mirel::test_hooks::kScreenAccess); forced && std::string_view(forced) == "denied")
        return false;
    // Asked every two seconds for as long as the widget runs.
    static mirel::screencapture::KeptDisplay display;
    return display.reachable();
}

bool request_screen_capture_access()
{
    return screen_capture_allowed();
}

} // namespace mirel_desktop_lib::shell
