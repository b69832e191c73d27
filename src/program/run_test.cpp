/*
 * Checks the desktop's start-up: which plug-in register_states adds, that the application handle
 * alone keeps the notch channel alive, the generated context's one hidden main window, the menu
 * that setup_app installs and that closing main only hides it. Most tests build a
 * testing::TestApp, which makes the states as the program does, runs the loop's work inline on the
 * caller's thread and records exit codes instead of exiting.
 */
#include <gtest/gtest.h>

#include "src/activity/activity.h"
#include "src/agent_tools/approvals.h"
#include "src/attachments/sessions.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/runtime.h"
#include "src/notch/access.h"
#include "src/plugins/downloads.h"
#include "src/program/app_menu.h"
#include "src/program/testing/test_app.h"
#include "src/screen_tool/capture_ready.h"
#include "src/updates/updates.h"

namespace mirel_desktop_lib {
namespace {

using shell::MenuEntry;
using shell::PredefinedItem;

TEST(Startup, RegistersTheUpdater)
{
    shell::Builder builder;
    // A bare builder with no widget place and default timings; the updater must be the only
    // plug-in this adds.
    register_states(builder);
    EXPECT_EQ(builder.plugin_names(), std::vector<std::string>{"updater"});
}

// A task a handler of the channel started holds the application, not the
// desktop's states: the channel it was handed lives as long as the
// application does.
TEST(Startup, TheApplicationKeepsTheChannel)
{
    std::weak_ptr<notch::Notch> channel;
    shell::AppHandle app;
    {
        testing::TestApp t;
        channel = t.states.notch;
        app = t.app;
    }
    // The TestApp, its states and its shell are gone past the brace, so only `app` can still be
    // holding the channel; resetting that last handle frees it.
    EXPECT_FALSE(channel.expired());
    app.reset();
    EXPECT_TRUE(channel.expired());
}

TEST(Startup, EveryStateIsMadeAndAccessStartsClosed)
{
    testing::TestApp t;
    auto& app = *t.app;
    // Each of these ten states must be made; access is checked on its own below because its flags
    // are read.
    for (const void* state : {static_cast<const void*>(t.states.updates.get()), static_cast<const void*>(t.states.runtime.get()),
             static_cast<const void*>(t.states.activity.get()), static_cast<const void*>(t.states.notch.get()),
             static_cast<const void*>(t.states.sessions.get()), static_cast<const void*>(t.states.downloads.get()),
             static_cast<const void*>(t.states.capture_ready.get()),
             static_cast<const void*>(t.states.closed_conversations.get()),
             static_cast<const void*>(t.states.connections.get()), static_cast<const void*>(t.states.approvals.get())})
        EXPECT_NE(state, nullptr);
    ASSERT_NE(t.states.access, nullptr);
    auto& access = *t.states.access;
    // All three access flags begin closed until something opens them.
    EXPECT_FALSE(access.screen);
    EXPECT_FALSE(access.gmail);
    EXPECT_FALSE(access.calendar);
    EXPECT_EQ(app.identifier(), "com.mirel.desktop");
    EXPECT_EQ(app.version(), "0.2.0");
}

TEST(Startup, ContextIsGeneratedOnTheStartupThread)
{
    // The call waits for the start-up thread, so the context is complete when it returns.
    auto context = generate_context_on_startup_thread();
    EXPECT_EQ(context.identifier, "com.mirel.desktop");
    // Exactly one window, "main", which starts hidden and is shown later.
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
    EXPECT_EQ(context.windows[0].url, "index.html");
    EXPECT_FALSE(context.windows[0].visible);
    EXPECT_EQ(context.windows[0].width, 1180);
    EXPECT_EQ(context.windows[0].minHeight, 560);
}

TEST(Startup, SetupMakesAnAccessoryAppAndInstallsTheMenuOnce)
{
    testing::TestApp t;
    EXPECT_EQ(t.app->menu_install_count(), 0);
    // run_setup calls the setup callback TestApp registered, which runs setup_app; the count goes
    // from 0 to 1, so the menu is not installed a second time.
    t.shell->run_setup();
    EXPECT_EQ(t.app->activation_policy(), shell::ActivationPolicy::Accessory);
    EXPECT_EQ(t.app->menu_install_count(), 1);

    auto menu = t.app->menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->submenus.size(), 2u);
    EXPECT_EQ(menu->submenus[0].title, "Mirel");
    EXPECT_EQ(menu->submenus[1].title, "Edit");
    // Turns each entry into one comparable string: a custom item as "id:title", a separator as
    // "---", any other predefined item as its id.
    auto kinds = [](const shell::Submenu& submenu) {
        std::vector<std::string> names;
        for (const auto& entry : submenu.items) {
            names.push_back(entry.kind == MenuEntry::Kind::Custom
                    ? entry.id + ":" + entry.title
                    : (entry.predefined == PredefinedItem::Separator
                              ? std::string("---")
                              : std::string(shell::predefined_item_id(entry.predefined))));
        }
        return names;
    };
    EXPECT_EQ(kinds(menu->submenus[0]),
        (std::vector<std::string>{"about", "---", "mirel-open:Open chat", "---", "hide", "hide-others", "show-all",
            "---", "quit"}));
    EXPECT_EQ(kinds(menu->submenus[1]),
        (std::vector<std::string>{"undo", "redo", "---", "cut", "copy", "paste", "select-all"}));
    // items[2] is the custom "mirel-open" entry: enabled, with no keyboard accelerator.
    EXPECT_TRUE(menu->submenus[0].items[2].enabled);
    EXPECT_FALSE(menu->submenus[0].items[2].accelerator);
}

TEST(Startup, ClosingMainOnlyHidesIt)
{
    testing::TestApp t;
    // The close goes through hide_main_on_close, which TestApp registered; the window must still
    // exist, only invisible.
    t.shell->dispatch_close("main");
    auto main = t.app->window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->visible);
}

} // namespace
} // namespace mirel_desktop_lib
