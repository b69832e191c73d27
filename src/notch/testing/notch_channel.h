#pragma once
// For tests of the channel to the widget: the desktop's application with
// the fake widget program installed beside its resource folder, and what a
// test needs to drive it: sends, the widgets it starts and what each read,
// the watch's look on a clock the test moves, and standard error kept in a
// file.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "src/notch/notch.h"
#include "src/notch/widget_watch.h"
#include "src/program/testing/test_app.h"

namespace mirel_desktop_lib::testing {

// This process's standard error goes to a file for as long as it lives.
class StandardErrorFile {
public:
    explicit StandardErrorFile(std::filesystem::path path) : path_(std::move(path))
    {
        int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorFile()
    {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

    std::string text() const
    {
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

class NotchChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_fake_notch(resources());
        ::setenv("FAKE_NOTCH_SCRIPT", (installation_ / "script").c_str(), 1);
        script("");
        t_.emplace(resources());
    }
    void TearDown() override
    {
        t_.reset();
        ::unsetenv("FAKE_NOTCH_SCRIPT");
    }
    void script(const std::string& text) { std::ofstream(installation_ / "script") << text; }
    notch::Notch& notch() { return *t_->states.notch; }
    // The application made again with a channel of these timings; before
    // the first send.
    void restart_with(notch::NotchTimings timings)
    {
        t_.reset();
        t_.emplace(resources(), "xdg-open", timings);
    }

    [[nodiscard]] tl::expected<void, std::string> send(nlohmann::json message, bool mayFail = false)
    {
        auto sent = notch::send_to_notch(t_->app, notch(), std::move(message));
        if (!sent && !mayFail)
            ADD_FAILURE() << "send: " << sent.error();
        return sent;
    }
    // The pid of the next fake notch that announces itself.
    pid_t next_start()
    {
        auto event = t_->page->wait_for(
            [](const RecordingPage::Event& e) { return e.payload.value("type", "") == "fake-started"; }, startsSeen_);
        EXPECT_TRUE(event);
        return event ? event->payload["pid"].get<pid_t>() : -1;
    }
    // What a fake notch reports having read next, and its pid.
    std::pair<pid_t, std::string> next_read()
    {
        auto event = t_->page->wait_for(
            [](const RecordingPage::Event& e) { return e.payload.value("type", "") == "fake-read"; }, readsSeen_);
        EXPECT_TRUE(event);
        if (!event)
            return {-1, ""};
        return {event->payload["pid"].get<pid_t>(), event->payload["line"].get<std::string>()};
    }
    // What the widget `pid` reports having read next, past the reads of
    // widgets that have ended.
    std::string next_read_by(pid_t pid)
    {
        std::pair<pid_t, std::string> read;
        do {
            read = next_read();
        } while (read.first != pid && read.first > 0);
        return read.second;
    }
    // Whether a widget starts within `limit`; for what must not happen, so
    // the wait is short and can only ever let a fault pass, never fail a
    // sound program.
    bool starts_within(std::chrono::milliseconds limit)
    {
        return t_->page
            ->wait_for([](const RecordingPage::Event& e) { return e.payload.value("type", "") == "fake-started"; },
                startsSeen_, limit)
            .has_value();
    }
    bool child_recorded() { return notch().hold()->child.has_value(); }
    // The channel's clock from now on, moved by the test; set before the
    // first send. Never destroyed: a widget's reader and the watch may still
    // read it after the test.
    mirel::ManualClock& use_manual_clock()
    {
        auto* clock = new mirel::ManualClock;
        restart_with({.clock = clock});
        return *clock;
    }
    // How many widgets have been started so far.
    std::uint64_t starts() { return notch().hold()->starts; }
    // The watch's look once the clock has moved, or once `ended` has ended
    // (awaited first): what it does then is done when this returns.
    void look(pid_t ended = 0)
    {
        if (ended > 0)
            await_exit(ended);
        notch::supervise_widget(t_->app, notch());
    }
    static void await_exit(pid_t pid)
    {
        ASSERT_GT(pid, 0);
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            EXPECT_EQ(errno, ESRCH); // already reaped by the channel's watch
            return;
        }
        struct pollfd watch {fd, POLLIN, 0};
        EXPECT_EQ(::poll(&watch, 1, 20000), 1);
        ::close(fd);
    }

    // An installation of the test's own: the fake widget program beside the
    // resource folder.
    mirel::testing::TempDir installation_;
    std::filesystem::path resources() const { return installation_ / "resources"; }
    std::optional<TestApp> t_;
    std::size_t startsSeen_ = 0;
    std::size_t readsSeen_ = 0;
};

} // namespace mirel_desktop_lib::testing
