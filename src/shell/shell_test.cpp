/*
 * Tests the shell without a display. The shell is built with a page host that records events, and
 * its loop runs queued work at once, so each dispatch can be checked on the spot. The cases cover
 * fatal setup, command permission and fallthrough, single answers, window closing and page events,
 * menu choices, activation policy and event-name checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "src/shell/fatal.h"
#include "src/shell/page_bridge.h"
#include "src/shell/shell.h"

namespace mirel_desktop_lib::shell {
namespace {

// Starts nothing and records every delivered event with its payload, in order. It keeps PageHost's
// default serve, so it serves no command.
class SilentPage final : public PageHost {
public:
    void start(ShellPort&) override {}
    bool deliver_event(std::string_view name, const nlohmann::json& payload) override
    {
        events.emplace_back(std::string(name), payload);
        return true;
    }
    std::vector<std::pair<std::string, nlohmann::json>> events;
};

AppContext context()
{
    // A context with one window labelled main, which the dispatch tests address.
    return {"com.example.test", "Test", "1.0", {{"main", "index.html", 100, 100, 10, 10, false}}, "", {}};
}

std::shared_ptr<Shell> build(Builder& builder, std::shared_ptr<SilentPage> page = std::make_shared<SilentPage>())
{
    ShellOptions options;
    options.pageHost = page;
    auto shell = builder.build(context(), options);
    EXPECT_TRUE(shell);
    (*shell)->app()->set_loop({[](std::function<void()> work) {
                                  work();
                                  return true;
                              },
        [](int) { return true; }});
    return *shell;
}

TEST(ShellDeathTest, FailedSetupIsFatal)
{
    Builder builder;
    builder.setup([](const AppHandle&) -> tl::expected<void, std::string> { return tl::make_unexpected("no menu"); });
    auto shell = build(builder);
    // The death test runs setup in a child process, then checks fatal's exit code and the single
    // line on standard error, which carries the setup failure's sentence.
    EXPECT_EXIT(shell->run_setup(), ::testing::ExitedWithCode(kFatalExitCode), "^Failed to setup app: no menu\n$");
}

TEST(ShellDeathTest, AFatalMessageIsOneLine)
{
    // fatal turns the embedded newline into a space and exits with code 101.
    EXPECT_EXIT(fatal("Unable to start Mirel: first\nsecond"), ::testing::ExitedWithCode(101),
        "^Unable to start Mirel: first second\n$");
}

TEST(Shell, WithoutPageHostTheShellCannotBeBuilt)
{
    Builder builder;
    // Empty options give no arguments and no caller's page host, so the build fails.
    auto shell = builder.build(context(), {});
    ASSERT_FALSE(shell);
    EXPECT_EQ(shell.error(), "no page host in this build; start with --page-bridge=stdio");
}

TEST(Shell, UnknownCommandIsRejectedByTheShell)
{
    Builder builder;
    // Only the exact name "known" is handled. "Known" differs in case, so the handler declines it
    // and the shell answers with its not-found sentence.
    builder.invoke_handler([](CommandCall call) {
        if (call.name != "known")
            return false;
        // Answering with the window label shows which window's call reached the handler:
        // "settings" for the second call.
        call.resolver.resolve(call.window);
        return true;
    });
    auto shell = build(builder);
    std::vector<Answer> answers;
    Resolver record([&](Answer a) { answers.push_back(a); });
    shell->dispatch_invoke({"Known", {}, "main", record});
    shell->dispatch_invoke({"known", {}, "settings", Resolver([&](Answer a) { answers.push_back(a); })});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].error(), "Command Known not found");
    EXPECT_EQ(*answers[1], "settings");
}

// A page host that keeps its listeners itself, as the web page host does.
class ListeningPage final : public PageHost {
public:
    void start(ShellPort&) override {}
    bool deliver_event(std::string_view, const nlohmann::json&) override { return true; }
    // Serves only the listen command, answering it itself; every other command falls through to
    // the command handler.
    bool serve(const InvokeRequest& request) override
    {
        if (request.command != "plugin:event|listen")
            return false;
        request.resolver.resolve("listening");
        return true;
    }
};

TEST(Shell, ShellPluginCommandsNeedTheWindowsGrantAndProgramCommandsNever)
{
    Builder builder;
    builder.invoke_handler([](CommandCall call) {
        call.resolver.resolve("handled " + call.name);
        return true;
    });
    AppContext granted = context();
    // Only listen and unlisten are granted, and only to main. Listing a manifest grants nothing,
    // as the updater case shows.
    granted.permissions.manifests = {"core:event", "updater"};
    granted.permissions.allowed = {{"plugin:event|listen", {"main"}}, {"plugin:event|unlisten", {"main"}}};
    ShellOptions options;
    options.pageHost = std::make_shared<ListeningPage>();
    auto shell = builder.build(granted, options);
    ASSERT_TRUE(shell);

    struct Case {
        const char* command;
        const char* window;
        Answer expected;
    };
    // Listen in main is served by the page host. Listen in settings is refused by window. Title
    // and emit are never granted. update_check has no "plugin:" prefix, so it passes in any
    // window.
    const Case cases[] = {
        {"plugin:event|listen", "main", "listening"},
        // Granted, not served by the page host: the command handler has it.
        {"plugin:event|unlisten", "main", "handled plugin:event|unlisten"},
        {"plugin:event|listen", "settings",
            tl::make_unexpected("Command plugin:event|listen not allowed in window settings")},
        {"plugin:updater|check", "main", tl::make_unexpected("Command plugin:updater|check not allowed in window main")},
        {"plugin:window|title", "main", tl::make_unexpected("Command plugin:window|title not allowed in window main")},
        {"plugin:event|emit", "main", tl::make_unexpected("Command plugin:event|emit not allowed in window main")},
        {"update_check", "main", "handled update_check"},
        {"update_check", "anywhere", "handled update_check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " in " + c.window);
        std::optional<Answer> answer;
        (*shell)->dispatch_invoke({c.command, {}, c.window, Resolver([&](Answer a) { answer = a; })});
        // dispatch_invoke answers on this thread, so every case must be answered before it
        // returns.
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
    }
}

TEST(Shell, ResolverAnswersOnce)
{
    int calls = 0;
    Resolver resolver([&](Answer) { ++calls; });
    // The copy shares the call, so its later rejection is dropped and the sink runs once.
    Resolver copy = resolver;
    resolver.resolve(1);
    copy.reject("late");
    EXPECT_EQ(calls, 1);
}

TEST(Shell, CloseRequestsGoThroughTheHandlers)
{
    Builder builder;
    builder.on_window_event([](const AppHandle&, const WindowState& window, WindowEvent& event) {
        if (event.kind() == WindowEvent::Kind::CloseRequested && window.label == "keep")
            event.prevent_close();
    });
    auto page = std::make_shared<SilentPage>();
    auto shell = build(builder, page);
    auto app = shell->app();
    // Both added windows are visible; main, from the context, is not, as the last check shows.
    app->create_window({"keep", "a.html", 1, 1, 1, 1, true});
    app->create_window({"other", "b.html", 1, 1, 1, 1, true});
    // The handler prevents keep from closing, other is destroyed, and missing never reaches a
    // handler.
    shell->dispatch_close("keep");
    shell->dispatch_close("other");
    shell->dispatch_close("missing");
    EXPECT_TRUE(app->window("keep"));
    EXPECT_FALSE(app->window("other"));
    EXPECT_TRUE(app->window("main"));
    EXPECT_FALSE(app->window("main")->visible);
}

TEST(Shell, APageReloadAndItsListeningReachTheHandlersForItsWindowOnly)
{
    Builder builder;
    std::vector<std::string> seen;
    builder.on_window_event([&](const AppHandle&, const WindowState& window, WindowEvent& event) {
        if (event.kind() == WindowEvent::Kind::PageReloaded)
            seen.push_back("reloaded " + window.label);
        if (event.kind() == WindowEvent::Kind::PageListens)
            seen.push_back(window.label + " listens to " + event.listened());
    });
    auto shell = build(builder, std::make_shared<SilentPage>());
    shell->dispatch_page_reloaded("main");
    // Unknown labels are dropped before the handlers, so seen ends with main's two events only.
    shell->dispatch_page_reloaded("missing");
    shell->dispatch_page_listens("main", "notch-event");
    shell->dispatch_page_listens("missing", "notch-event");
    EXPECT_EQ(seen, (std::vector<std::string>{"reloaded main", "main listens to notch-event"}));
    // A reload leaves the window in place.
    EXPECT_TRUE(shell->app()->window("main"));
}

TEST(Shell, OnlyCustomMenuItemsSendMenuEvents)
{
    Builder builder;
    auto shell = build(builder);
    auto app = shell->app();
    std::vector<std::string> chosen;
    // One submenu holds a predefined Copy, an enabled "go" and a disabled "off".
    Menu menu{{{"App", {MenuEntry::item(PredefinedItem::Copy), MenuEntry::custom("go", "Go"),
                           MenuEntry::custom("off", "Off", false)}}}};
    ASSERT_TRUE(app->set_menu(menu));
    app->on_menu_event([&](const AppHandle&, std::string_view id) { chosen.emplace_back(id); });
    // Each "go" sends an event. "copy" is predefined and not Quit, so it does nothing. "off" is
    // disabled, and "nothing" matches no entry.
    for (const char* id : {"go", "copy", "off", "nothing", "go"})
        shell->dispatch_menu_item(id);
    EXPECT_EQ(chosen, (std::vector<std::string>{"go", "go"}));

    // A duplicate id and an empty submenu without a title are both refused and never installed, so
    // the install count stays at the one menu set above.
    EXPECT_FALSE(app->set_menu({{{"App", {MenuEntry::custom("a", "A"), MenuEntry::custom("a", "B")}}}}));
    EXPECT_FALSE(app->set_menu({{{"", {}}}}));
    EXPECT_EQ(app->menu_install_count(), 1);
}

TEST(Shell, ActivationPolicyIsRecordedThenHandedToTheLoop)
{
    Builder builder;
    auto shell = build(builder);
    auto app = shell->app();
    // Before the loop runs, a new policy is recorded at once.
    app->set_activation_policy(ActivationPolicy::Prohibited);
    EXPECT_EQ(app->activation_policy(), ActivationPolicy::Prohibited);
    std::vector<std::function<void()>> queued;
    app->set_loop({[&](std::function<void()> work) {
                      queued.push_back(std::move(work));
                      return true;
                  },
        [](int) { return true; }});
    // Once the loop runs, a change is queued to it, and the old policy reads back until the queued
    // work runs.
    app->mark_loop_running();
    app->set_activation_policy(ActivationPolicy::Accessory);
    EXPECT_EQ(app->activation_policy(), ActivationPolicy::Prohibited);
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(app->activation_policy(), ActivationPolicy::Accessory);
}

TEST(Shell, EventNamesAreChecked)
{
    Builder builder;
    auto page = std::make_shared<SilentPage>();
    auto shell = build(builder, page);
    // Names of letters, digits, '-', '/', ':' and '_' pass. A space or an empty name is refused
    // and never delivered, so the page records two events.
    EXPECT_TRUE(shell->app()->emit_event("notch-event", 1));
    EXPECT_TRUE(shell->app()->emit_event("a/b:c_D9", 2));
    EXPECT_FALSE(shell->app()->emit_event("bad name", 3));
    EXPECT_FALSE(shell->app()->emit_event("", 4));
    ASSERT_EQ(page->events.size(), 2u);
    EXPECT_EQ(page->events[0].first, "notch-event");
}

} // namespace
} // namespace mirel_desktop_lib::shell
