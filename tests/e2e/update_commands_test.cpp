// The update commands through the page bridge of a copy of mirel-desktop
// installed in a scratch folder, against a loopback HTTPS update server
// reached through the product-style address, with packages signed by the
// real minisign tool.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "common/fs/files.h"
#include "src/updates/minisign_fixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/shell_command.h"
#include "tests/support/https_fake.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;
using testing::TempDir;

constexpr const char* kHost = "updates.mirel.test";
constexpr const char* kNotchProgram = "notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch";


class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands()
        : certificates(testing::makeTestCertificates(work / "tls", {kHost}))
        , key(work.path())
        , server(certificates)
    {
    }

    void SetUp() override
    {
        std::filesystem::create_directories(bundle());
        std::filesystem::copy_file(testing::buildDirectory() / "bundle/mirel-desktop", bundle() / "mirel-desktop");
        auto notch = work / "resources" / kNotchProgram;
        std::filesystem::create_directories(notch.parent_path());
        std::filesystem::create_symlink(testing::buildDirectory() / "tests/fakes/fake-notch", notch);
        std::ofstream(work / "script") << "";

        server.routes().Get("/manifest", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++manifestRequests;
            response.set_content(manifest, "application/json");
        });
        server.routes().Get("/package.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            packageWanted.notify_all();
            ++packageRequests;
            released.wait(lock, [this] { return !holdPackage; });
            response.set_content(package, "application/gzip");
        });
        server.start();
    }

    void TearDown() override
    {
        {
            std::lock_guard lock(mutex);
            holdPackage = false;
        }
        released.notify_all();
    }

    std::filesystem::path bundle() const { return work / "bundle"; }

    void start(bool configured = true)
    {
        std::vector<std::pair<std::string, std::string>> environment = {
            {"MIREL_RESOURCE_DIR", (work / "resources").string()},
            {"HOME", (work / "home").string()},
            {"XDG_DATA_HOME", (work / "home/data").string()},
            {"XDG_CACHE_HOME", (work / "home/cache").string()},
            {"FAKE_NOTCH_SCRIPT", (work / "script").string()},
            {"FAKE_NOTCH_LOG", (work / "notch.log").string()},
            {"FAKE_NOTCH_ECHO", "0"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"MIREL_TEST_CONNECT_TO", server.connectToFor(kHost)},
            {"MIREL_TEST_CA_FILE", certificates.caFile.string()},
        };
        if (configured) {
            environment.emplace_back("MIREL_TEST_UPDATE_ENDPOINT", std::string("https://") + kHost + "/manifest");
            environment.emplace_back("MIREL_TEST_UPDATE_PUBKEY", base64Encode(key.publicKeyText()));
        }
        desktop.emplace(ChildHarness::Options{bundle() / "mirel-desktop", {"--page-bridge=stdio"}, environment});
        ASSERT_TRUE(desktop->started()) << desktop->startError();
    }

    // Offers version 0.3.0 whose package holds a mirel-desktop that
    // announces itself on the bridge, signed over `signedBytes` when given.
    void offer(std::optional<std::string> signedBytes = std::nullopt, bool tamper = false)
    {
        auto root = work / "package-root";
        std::filesystem::create_directories(root / "resources");
        std::ofstream(root / "mirel-desktop")
            << "#!/bin/sh\nprintf '{\"event\":\"restarted\",\"payload\":\"%s\"}\\n' \"$*\"\nexec cat >/dev/null\n";
        ::chmod((root / "mirel-desktop").c_str(), 0755);
        std::ofstream(root / "resources/new-version") << "0.3.0";
        ASSERT_TRUE(testing::runShell(
            "tar -czf '" + (work / "package.tar.gz").string() + "' -C '" + root.string() + "' ."));
        std::lock_guard lock(mutex);
        package = readWholeFile(work / "package.tar.gz").value_or("");
        std::string signature = key.sign(signedBytes.value_or(package));
        if (tamper)
            package.back() ^= 1;
        manifest = json{{"version", "0.3.0"}, {"notes", "Faster answers."},
            {"url", std::string("https://") + kHost + "/package.tar.gz"}, {"signature", signature}}
                       .dump();
    }

    json call(int id, const std::string& command, std::string window = "main")
    {
        send(id, command, window);
        return answer(id);
    }
    void send(int id, const std::string& command, const std::string& window = "main", json args = json::object())
    {
        EXPECT_TRUE(desktop->writeJson({{"id", id}, {"invoke", command}, {"args", args}, {"window", window}}));
    }
    json answer(int id)
    {
        for (;;) {
            auto line = desktop->readJson();
            if (!line)
                return json();
            if (line->contains("id") && (*line)["id"] == id)
                return *line;
            events.push_back(*line);
        }
    }
    static json rejection(std::string text) { return {{"reject", std::move(text)}}; }
    static json withoutId(json line)
    {
        line.erase("id");
        return line;
    }

    TempDir work;
    testing::TestCertificates certificates;
    updates::testing::MinisignKey key;
    testing::LoopbackHttpsServer server;
    std::optional<ChildHarness> desktop;
    std::vector<json> events;

    std::mutex mutex;
    std::condition_variable packageWanted;
    std::condition_variable released;
    bool holdPackage = false;
    int manifestRequests = 0;
    int packageRequests = 0;
    std::string manifest = R"({"version":"0.2.0"})";
    std::string package;
};

TEST_F(UpdateCommands, WithoutSettingsTheConfigurationErrorIsTheAnswer)
{
    start(false);
    EXPECT_EQ(withoutId(call(1, "update_check")), rejection("No update endpoint is configured."));
}

TEST_F(UpdateCommands, GatesAndOrderOfSteps)
{
    start();
    EXPECT_EQ(withoutId(call(1, "update_check", "widget")), rejection("Updates are managed in Settings."));
    EXPECT_EQ(withoutId(call(2, "update_download")), rejection("Check for updates first."));
    EXPECT_EQ(withoutId(call(3, "update_install")), rejection("Download an update first."));
    // Nothing newer: the version stays null and a download still has nothing to fetch.
    EXPECT_EQ(withoutId(call(4, "update_check")),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", nullptr}, {"ready", false}, {"version", nullptr}}}}));
    EXPECT_EQ(withoutId(call(5, "update_download", "settings")), rejection("Check for updates first."));
}

TEST_F(UpdateCommands, CheckDownloadWithProgressThenNoMoreRequests)
{
    offer();
    start();
    EXPECT_EQ(withoutId(call(1, "update_check")),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", "Faster answers."}, {"ready", false}, {"version", "0.3.0"}}}}));
    EXPECT_EQ(withoutId(call(2, "update_download")), json({{"resolve", nullptr}}));
    std::int64_t last = 0;
    int progressEvents = 0;
    for (const auto& event : events) {
        if (event.value("event", "") != "update-progress")
            continue;
        ++progressEvents;
        EXPECT_GT(event["payload"]["received"].get<std::int64_t>(), last);
        last = event["payload"]["received"];
        EXPECT_EQ(event["payload"]["total"], package.size());
    }
    EXPECT_GE(progressEvents, 1);
    EXPECT_EQ(last, static_cast<std::int64_t>(package.size()));

    int requestsBefore = manifestRequests;
    EXPECT_EQ(withoutId(call(3, "update_check")),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", "Faster answers."}, {"ready", true}, {"version", "0.3.0"}}}}));
    EXPECT_EQ(withoutId(call(4, "update_download")), json({{"resolve", nullptr}}));
    EXPECT_EQ(manifestRequests, requestsBefore);
    EXPECT_EQ(packageRequests, 1);
}

TEST_F(UpdateCommands, TamperedPackageIsRefused)
{
    offer(std::nullopt, true);
    start();
    ASSERT_TRUE(call(1, "update_check").contains("resolve"));
    EXPECT_EQ(withoutId(call(2, "update_download")),
        rejection("The update could not be downloaded or verified. The package signature is invalid."));
    EXPECT_EQ(withoutId(call(3, "update_install")), rejection("Download an update first."));
}

TEST_F(UpdateCommands, ASecondCommandDuringADownloadFailsAtOnce)
{
    offer();
    start();
    ASSERT_TRUE(call(1, "update_check").contains("resolve"));
    {
        std::unique_lock lock(mutex);
        holdPackage = true;
        send(2, "update_download");
        ASSERT_TRUE(packageWanted.wait_for(lock, std::chrono::seconds(20), [this] { return packageRequests > 0; }));
    }
    EXPECT_EQ(withoutId(call(3, "update_check")), rejection("An update operation is already running."));
    // A window that may not update is refused before the lock is tried.
    EXPECT_EQ(withoutId(call(4, "update_install", "widget")), rejection("Updates are managed in Settings."));
    {
        std::lock_guard lock(mutex);
        holdPackage = false;
    }
    released.notify_all();
    EXPECT_EQ(withoutId(answer(2)), json({{"resolve", nullptr}}));
}

TEST_F(UpdateCommands, InstallWaitsForAPendingPromptThenSwapsAndRestarts)
{
    offer();
    std::ofstream(work / "script") << "await config\nsend {\"type\":\"prompt\",\"id\":\"p1\"}\n";
    start();
    ASSERT_TRUE(call(1, "update_check").contains("resolve"));
    ASSERT_TRUE(call(2, "update_download").contains("resolve"));
    send(3, "notch_message", "main", {{"message", {{"type", "config"}}}});
    ASSERT_TRUE(answer(3).contains("resolve"));
    // The widget's prompt reaches the page as an event: from then on it is pending.
    for (;;) {
        auto line = desktop->readJson();
        ASSERT_TRUE(line);
        if (line->value("event", "") == "notch-event" && (*line)["payload"].value("type", "") == "prompt")
            break;
    }
    EXPECT_EQ(withoutId(call(4, "update_install")),
        rejection("Finish the current chat, voice session, or model download before restarting."));
    EXPECT_EQ(readWholeFile(bundle() / "mirel-desktop").value_or("").substr(0, 2), "\x7f"
                                                                                   "E");

    send(5, "notch_message", "main", {{"message", {{"type", "reply"}, {"id", "p1"}, {"text", "done"}}}});
    ASSERT_TRUE(answer(5).contains("resolve"));
    auto notchLog = readWholeFile(work / "notch.log").value_or("");
    pid_t notchPid = std::stoi(notchLog.substr(0, notchLog.find(' ')));
    ASSERT_GT(notchPid, 0);

    send(6, "update_install");
    auto restarted = desktop->readJson();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, json({{"event", "restarted"}, {"payload", "--page-bridge=stdio"}}));
    EXPECT_EQ(readWholeFile(bundle() / "resources/new-version").value_or(""), "0.3.0");
    // The widget program was killed and reaped before the restart.
    EXPECT_NE(::kill(notchPid, 0), 0);
}

} // namespace
} // namespace mirel
