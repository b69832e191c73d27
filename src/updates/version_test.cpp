#include <gtest/gtest.h>

#include "src/updates/version.h"

namespace mirel_desktop_lib::updates {
namespace {

TEST(Versions, OrderOfReleasesAndPreReleases)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"0.3.0", "0.2.0", true},
        {"0.10.0", "0.9.9", true},
        {"1", "0.2.0", true},
        {"0.3.1", "0.3.0", true},
        {"v0.3.0", "0.2.0", true},
        {"0.2", "0.2.0", false},
        {"0.2.0", "0.2", false},
        // A pre-release comes before its release and after the one before.
        {"0.3.0", "0.3.0-beta", true},
        {"0.3.0-beta", "0.3.0", false},
        {"0.3.0-beta", "0.2.9", true},
        {"0.3.0-beta", "0.3.0-alpha", true},
        {"0.3.0-alpha", "0.3.0-beta", false},
        {"0.3.0-beta.2", "0.3.0-beta", true},
        {"0.3.0-beta.11", "0.3.0-beta.2", true},
        {"0.3.0-beta.2", "0.3.0-beta.11", false},
        {"0.3.0-rc.1", "0.3.0-beta.11", true},
        {"0.3.0-alpha.beta", "0.3.0-alpha.1", true}, // words after numbers
        {"0.3.0-beta", "0.3.0-beta", false},
        // Build data does not count.
        {"0.3.0+build.9", "0.3.0+build.1", false},
        {"0.3.0+build.9", "0.3.0-beta", true},
        // Texts that are no version are never newer.
        {"x.y", "0.2.0", false},
        {"0.3.0-", "0.2.0", false},
        {"0.3.0-beta..1", "0.2.0", false},
        {"0.3.0-bet@", "0.2.0", false},
        {"", "0.2.0", false},
        {"0..3", "0.2.0", false},
        {"99999999999999999999", "0.2.0", false},
        // A current version we cannot read is replaced by any valid release.
        {"0.3.0", "unknown", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
}

} // namespace
} // namespace mirel_desktop_lib::updates
