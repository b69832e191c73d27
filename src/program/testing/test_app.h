#pragma once
// For unit tests: the desktop's application with its states made as the
// program makes them (and `states` to reach them), a page that records the events it receives, a main thread
// that is the caller's own, and exit requests recorded instead of obeyed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/notch/notch.h"
#include "src/program/context.h"
#include "src/program/dispatcher.h"
#include "src/program/run.h"
#include "src/shell/shell.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::testing {

class RecordingPage final : public shell::PageHost {
public:
    struct Event {
        std::string name;
        nlohmann::json payload;
    };

    void start(shell::ShellPort&) override {}
    // Recorded whether heard or not; `listening` says which it answers.
    bool deliver_event(std::string_view name, const nlohmann::json& payload) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), payload});
        changed_.notify_all();
        return listening;
    }
    // False plays a page that is gone or loads again.
    std::atomic<bool> listening = true;

    // The first event from `from` on that satisfies `match`, waiting up to
    // the time-out; its index is stored in `from` so the next search goes on.
    std::optional<Event> wait_for(const std::function<bool(const Event&)>& match, std::size_t& from,
        std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        changed_.wait_for(lock, timeout, [&] {
            for (; from < events_.size(); ++from) {
                if (match(events_[from])) {
                    found = events_[from++];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// A resource folder whose installation's widget program, beside it, is the
// fake notch of the build.
inline void install_fake_notch(const std::filesystem::path& resources)
{
    auto program = notch::installed_notch_program(resources);
    std::filesystem::create_directories(resources);
    std::filesystem::create_symlink(mirel::testing::buildDirectory() / "tests/fakes/fake-notch", program);
}

class TestApp {
public:
    explicit TestApp(std::optional<std::filesystem::path> resources = std::nullopt,
        std::filesystem::path opener = "xdg-open", notch::NotchTimings timings = {})
    {
        // As in the program: a write to a widget that has ended fails instead
        // of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
        shell::Builder builder;
        states = register_states(builder, nullptr, timings);
        builder.on_window_event(hide_main_on_close);
        builder.setup([runtime = states.runtime, notch = states.notch](const shell::AppHandle& built) {
            return setup_app(built, runtime, *notch);
        });
        builder.invoke_handler(make_invoke_handler(states));
        shell::ShellOptions options;
        options.resourceDirectory = resources ? *resources : home_.path() / "resources";
        options.opener = std::move(opener);
        options.pageHost = page;
        auto built = builder.build(*generate_context(), std::move(options));
        EXPECT_TRUE(built.has_value());
        shell = *built;
        app = shell->app();
        app->set_loop({
            [](std::function<void()> work) {
                work();
                return true;
            },
            [this](int code) {
                exitCode = code;
                return true;
            },
        });
    }

    ~TestApp()
    {
        // The child would otherwise wait for its input to end with the test.
        notch::stop_notch_helper(*states.notch);
    }

    // Calls a command as the page would, and returns its answer once given.
    [[nodiscard]] shell::Answer invoke(std::string command, nlohmann::json args, std::string window = "main")
    {
        auto answer = std::make_shared<std::optional<shell::Answer>>();
        auto mutex = std::make_shared<std::mutex>();
        auto ready = std::make_shared<std::condition_variable>();
        shell::Resolver resolver([=](shell::Answer value) {
            std::lock_guard lock(*mutex);
            *answer = std::move(value);
            ready->notify_all();
        });
        shell->dispatch_invoke({std::move(command), std::move(args), std::move(window), resolver});
        std::unique_lock lock(*mutex);
        ready->wait_for(lock, std::chrono::seconds(20), [&] { return answer->has_value(); });
        if (!answer->has_value())
            return tl::make_unexpected(std::string("no answer"));
        return **answer;
    }

    const std::filesystem::path& home() const { return home_.path(); }

    mirel::testing::TempDir home_;
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    // The desktop's states, as the command table and the channel hold them.
    DesktopStates states;
    std::shared_ptr<shell::Shell> shell;
    shell::AppHandle app;
    std::atomic<int> exitCode{-1};
};

} // namespace mirel_desktop_lib::testing
