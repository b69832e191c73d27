#pragma once
// The update found by the last check and the package downloaded for it,
// waiting to be installed. The update commands fill it; it starts empty.
// The lock is only ever tried: a second update command fails at once
// instead of waiting behind a long download.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/updates/updater.h"

namespace mirel_desktop_lib::updates {

struct Updates {
    std::mutex mutex;
    // The newer release of the last successful check; none after a check
    // that found nothing.
    std::optional<updates::UpdateRelease> update;
    // The verified package of `update`, a file in the cache folder; once
    // present, neither changes again.
    std::optional<updates::PackageFile> package;
};

} // namespace mirel_desktop_lib::updates
