#include "src/shell/web/reload_backoff.h"

#include <algorithm>

namespace mirel_desktop_lib::shell::web {

ReloadBackoff::Reload ReloadBackoff::ended(TimePoint now)
{
    if (!lastLoad_ || now - *lastLoad_ >= kHealthyLife)
        endsInARow_ = 0;
    ++endsInARow_;
    Reload reload;
    reload.firstEnd = endsInARow_ == 1;
    reload.startsWaiting = endsInARow_ == 2;
    if (endsInARow_ > 1) {
        // 1 s after the second end in a row, doubling from there.
        int doublings = std::min(endsInARow_ - 2, 5);
        reload.wait = std::min(kFirstWait * (1 << doublings), kLongestWait);
    }
    return reload;
}

void ReloadBackoff::loading(TimePoint now)
{
    lastLoad_ = now;
}

} // namespace mirel_desktop_lib::shell::web
