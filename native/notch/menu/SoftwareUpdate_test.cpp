// The update offer: when the window opens by itself, and installing.

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MenuFixture;

// A config offering `version` with notes "Faster.". `extra` is merged in at the top level and
// overrides any key it shares, such as "menuUpdate".
json offer(json version, json extra = json::object())
{
    json config = {{"type", "config"}, {"menuUpdate", {{"version", version}, {"notes", "Faster."}}}};
    config.update(extra);
    return config;
}

TEST(MenuSoftwareUpdate, AnOfferOpensTheWindowOncePerVersion)
{
    MenuFixture menu;
    // Applying the offer opens the window by itself: it is created through the fixture, shown and
    // raised once.
    menu.state->update(offer("2.0"), {});
    ASSERT_TRUE(menu.window);
    EXPECT_EQ(menu.window->shows, 1);
    EXPECT_EQ(menu.window->raises, 1);
    // announcedUpdate records the version that has been shown, which blocks any later automatic
    // reopening.
    EXPECT_EQ(menu.state->announcedUpdate, "2.0");
    menu.state->dismissSoftwareUpdate();
    EXPECT_FALSE(menu.window->visible);
    // The same version again does not reopen the window, even after it was dismissed.
    menu.state->update(offer("2.0"), {});
    menu.state->update({{"type", "config"}}, {}); // the offer stays, already announced
    EXPECT_EQ(menu.window->shows, 1);
    menu.state->update(offer("2.1"), {});
    // A new version opens the window again, reusing the window already created.
    EXPECT_EQ(menu.window->shows, 2);
    EXPECT_EQ(menu.windowsMade, 1); // made once, then reused
}

TEST(MenuSoftwareUpdate, WhenTheWindowStaysClosed)
{
    struct Case {
        const char* name;
        json config;
        std::optional<std::string> skipped;
    };
    const std::vector<Case> cases = {
        {"skipped version", offer("2.0"), "2.0"},
        {"runtime busy", offer("2.0", {{"menuRuntimeBusy", true}}), std::nullopt},
        {"no version", offer(nullptr), std::nullopt},
        {"version not a text", offer(2), std::nullopt},
        {"offer not an object", {{"menuUpdate", "2.0"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        // The skipped version that the fixture reports as stored in preferences.
        menu.skipped = c.skipped;
        menu.state->update(c.config, {});
        EXPECT_EQ(menu.windowsMade, 0);
        // The offer was never shown, so nothing is recorded as announced.
        EXPECT_FALSE(menu.state->announcedUpdate);
    }
    // Another skipped version does not hold this one back; once the runtime
    // is free the same offer opens it.
    MenuFixture menu;
    menu.skipped = "1.9";
    menu.state->update(offer("2.0", {{"menuRuntimeBusy", true}}), {});
    EXPECT_EQ(menu.windowsMade, 0);
    // Because announcedUpdate was left unset while the runtime was busy, the same offer opens the
    // window once the runtime is free.
    menu.state->update(offer("2.0"), {});
    EXPECT_EQ(menu.windowsMade, 1);
}

TEST(MenuSoftwareUpdate, SkipStoresTheVersionAndHides)
{
    MenuFixture menu;
    menu.state->update(offer("2.0"), {});
    // Skipping stores the offered version through the fixture and hides the window.
    menu.state->skipSoftwareUpdate();
    EXPECT_EQ(menu.skipped, "2.0");
    EXPECT_FALSE(menu.window->visible);
    // A new run (a fresh state, the same preferences) never opens it again.
    auto skipped = menu.skipped;
    MenuFixture next;
    next.skipped = skipped;
    next.state->update(offer("2.0"), {});
    EXPECT_EQ(next.windowsMade, 0);
    // While an unskipped version shows again after a restart.
    MenuFixture other;
    other.state->update(offer("2.0"), {});
    EXPECT_EQ(other.windowsMade, 1);
}

TEST(MenuSoftwareUpdate, InstallingAsksOnceAndShowsAFailure)
{
    MenuFixture menu;
    menu.state->update(offer("2.0"), {});
    // A stale error from an earlier attempt is cleared when a new install starts.
    menu.state->updateError.set("old");
    menu.state->installSoftwareUpdate();
    EXPECT_TRUE(menu.state->installingUpdate);
    EXPECT_EQ(menu.state->updateError.get(), "");
    menu.state->installSoftwareUpdate(); // already installing
    // The second call, made while installing, sent nothing; the single action carries a null
    // value.
    ASSERT_EQ(menu.actions("install-update").size(), 1u);
    EXPECT_TRUE(menu.last("install-update")["value"].is_null());
    // A failure text ends the install: the flag is cleared and the text becomes the error.
    menu.answer("install-update", std::nullopt, "The update could not be verified.");
    EXPECT_FALSE(menu.state->installingUpdate);
    EXPECT_EQ(menu.state->updateError.get(), "The update could not be verified.");

    menu.state->update(offer("2.0", {{"menuRuntimeBusy", true}}), {});
    // The install is refused before anything changes, so no action is sent and the flag stays
    // false.
    menu.state->installSoftwareUpdate(); // refused while the runtime is busy
    EXPECT_EQ(menu.actions("install-update").size(), 1u);
    EXPECT_FALSE(menu.state->installingUpdate);
}

TEST(MenuSoftwareUpdate, AnUnansweredInstallEndsAfterTenMinutes)
{
    MenuFixture menu;
    menu.state->update(offer("2.0"), {});
    menu.state->installSoftwareUpdate();
    // Install waits the long limit of 600 s: still installing at 599 s. At 600 s the time-out
    // error runs the callback, which clears the flag and sets the error.
    menu.scheduler.advance(599s);
    EXPECT_TRUE(menu.state->installingUpdate);
    menu.scheduler.advance(1s);
    EXPECT_FALSE(menu.state->installingUpdate);
    EXPECT_EQ(menu.state->updateError.get(), "Mirel did not respond. Try again.");
}

} // namespace
} // namespace mirel::notch
