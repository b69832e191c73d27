#pragma once
// The desktop as the Google tools run in it, for their tests: the real
// channel to a fake widget program (which reports every line it reads), a
// fake Google on loopback HTTPS reached through the product's addresses, a
// Keychain in memory with both services connected, and a manual clock.

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/agent_tools/approvals.h"
#include "src/connections/connections.h"
#include "src/connections/credential.h"
#include "src/connections/google_scopes.h"
#include "src/connections/testing/test_keychain.h"
#include "src/notch/access.h"
#include "src/program/testing/test_app.h"
#include "tests/fakes/fake_google.h"

namespace mirel_desktop_lib::agent_tools::testing {

inline constexpr std::uint64_t kNow = 1'800'000'000;

class GoogleToolsTest : public ::testing::Test {
protected:
    using Event = mirel_desktop_lib::testing::RecordingPage::Event;

    void SetUp() override
    {
        mirel_desktop_lib::testing::install_fake_notch(dir_.path() / "resources");
        std::ofstream(dir_.path() / "script") << "";
        ::setenv("FAKE_NOTCH_SCRIPT", (dir_.path() / "script").c_str(), 1);
        ::setenv("FAKE_NOTCH_LOG", (dir_.path() / "notch.log").c_str(), 1);
        google_.emplace(dir_.path());
        google_->redirectHere();
        t_.emplace(dir_.path() / "resources");
        connections().keychain = &keychain_.cache;
        t_->states.approvals->clock = &clock_;
        connect("gmail", "gmail.send gmail.modify gmail.readonly");
        connect("calendar", "calendar.events calendar.readonly");
    }

    void TearDown() override
    {
        t_.reset();
        mirel::testing::FakeGoogle::stopRedirecting();
        ::unsetenv("FAKE_NOTCH_SCRIPT");
        ::unsetenv("FAKE_NOTCH_LOG");
    }

    // Stores a credential whose token is good for a day, granting the
    // named scopes (short names, space-separated).
    void connect(const std::string& service, const std::string& scopes, const std::string& email = "e@x.org")
    {
        std::string granted;
        std::size_t start = 0;
        while (start < scopes.size()) {
            auto end = scopes.find(' ', start);
            if (end == std::string::npos)
                end = scopes.size();
            granted += (granted.empty() ? "" : " ") + std::string(connections::kScopePrefix)
                + scopes.substr(start, end - start);
            start = end + 1;
        }
        ASSERT_TRUE(connections::save_credential(keychain_.cache, service,
            {.access_token = "tok-" + service, .refresh_token = "r", .expires_at = kNow + 86'400,
                .scope = granted, .email = email}));
    }

    const shell::AppHandle& app() { return t_->app; }
    GoogleRoom room() { return t_->states.google_room(); }
    connections::Connections& connections() { return *t_->states.connections; }
    mirel::testing::FakeGoogle& google() { return *google_; }

    // The next line the widget read whose "type" is `type`, parsed.
    std::optional<nlohmann::json> widget_read(const std::string& type)
    {
        auto event = t_->page->wait_for(
            [&](const Event& e) {
                if (e.payload.value("type", "") != "fake-read")
                    return false;
                auto line = nlohmann::json::parse(e.payload.value("line", ""), nullptr, false);
                return line.is_object() && line.value("type", "") == type;
            },
            read_);
        if (!event)
            return std::nullopt;
        return nlohmann::json::parse(event->payload["line"].get<std::string>());
    }
    // How many lines of `type` the widget has read so far.
    std::size_t widget_count(const std::string& type)
    {
        std::size_t count = 0;
        for (const auto& event : t_->page->events()) {
            if (event.payload.value("type", "") != "fake-read")
                continue;
            auto line = nlohmann::json::parse(event.payload.value("line", ""), nullptr, false);
            count += line.is_object() && line.value("type", "") == type;
        }
        return count;
    }

    // Requests that reached Google other than token refreshes.
    std::vector<mirel::testing::FakeGoogle::Received> api_requests()
    {
        std::vector<mirel::testing::FakeGoogle::Received> out;
        for (auto& received : google_->received())
            if (received.path != "/token")
                out.push_back(received);
        return out;
    }

    mirel::testing::TempDir dir_;
    std::optional<mirel::testing::FakeGoogle> google_;
    connections::TestKeychain keychain_;
    mirel::ManualClock clock_{mirel::Clock::Wall::time_point(std::chrono::seconds(kNow))};
    std::optional<mirel_desktop_lib::testing::TestApp> t_;
    std::size_t read_ = 0;
};

} // namespace mirel_desktop_lib::agent_tools::testing
