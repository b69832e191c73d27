// The update commands through the page bridge of a copy of mirel-desktop
// installed in a scratch folder, against a loopback HTTPS update server
// reached through the product-style address, with packages signed by the
// real minisign tool.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "common/fs/files.h"
#include "src/updates/testing/minisign_fixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/https_fake.h"
#include "tests/support/libcrypto_refused.h"
#include "tests/support/shell_command.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::TempDir;

// The name the program is given in URLs. startDesktop points it at the loopback server through
// MIREL_TEST_CONNECT_TO, and the test certificates are made for this name, so TLS checks pass
// against the fake server.
constexpr const char* kHost = "updates.mirel.test";


// Each test runs a copy of the program against a fake HTTPS server that serves the manifest and
// package set by offer(). The mutex guards state shared between the route handlers and the test.
class UpdateCommands : public testing::DesktopBridge {
protected:
    // Members are built in declaration order: work, then certificates (written under work/tls),
    // key, then server, which needs certificates. Reordering the fields below would break these
    // initialisers.
    UpdateCommands()
        : certificates(testing::makeTestCertificates(work / "tls", {kHost}))
        , key(work.path())
        , server(certificates)
    {
    }

    void SetUp() override
    {
        // Runs before the copy below, which reads program_.
        DesktopBridge::SetUp();
        // A copy of the program in a folder of its own: installing replaces that folder.
        std::filesystem::create_directories(bundle());
        std::filesystem::copy_file(program_, bundle() / "mirel-desktop");
        // Every later start launches this copy, so an install replaces bundle() and never the
        // built program.
        program_ = bundle() / "mirel-desktop";

        // The manifest route counts its requests so a test can show that a later check reuses an
        // earlier answer. It serves whatever manifest offer() last stored, or the default 0.2.0
        // one.
        server.routes().Get("/manifest", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++manifestRequests;
            response.set_content(manifest, "application/json");
        });
        // The package route first wakes a test waiting on packageWanted. While holdPackage is true
        // it then blocks the server thread on released, so a test can keep a download in flight.
        server.routes().Get("/package.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            packageWanted.notify_all();
            ++packageRequests;
            // wait gives up the mutex while blocked, so the test can take it to clear holdPackage.
            released.wait(lock, [this] { return !holdPackage; });
            response.set_content(package, "application/gzip");
        });
        server.start();
    }

    // Clears holdPackage and wakes any blocked package request, so its server thread can finish.
    void TearDown() override
    {
        {
            std::lock_guard lock(mutex);
            holdPackage = false;
        }
        released.notify_all();
    }

    std::filesystem::path bundle() const { return work / "bundle"; }
    // Where a downloaded package waits to be installed.
    std::filesystem::path packages() const { return home_ / "cache/com.mirel.desktop/updates"; }
    std::size_t packageFiles() const
    {
        std::error_code ignored;
        // When the cache folder is missing, the error code is set and the iterator equals the end
        // iterator, giving 0 instead of throwing.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(packages(), ignored), {}));
    }

    // configured=false leaves out the endpoint and public key, which is the state the first test
    // checks. Extra variables go after the connection ones.
    void startDesktop(bool configured = true, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        std::vector<std::pair<std::string, std::string>> environment = {
            {"FAKE_NOTCH_ECHO", "0"},
            {"MIREL_TEST_CONNECT_TO", server.connectToFor(kHost)},
            {"MIREL_TEST_CA_FILE", certificates.caFile.string()},
        };
        environment.insert(environment.end(), extra.begin(), extra.end());
        if (configured) {
            environment.emplace_back("MIREL_TEST_UPDATE_ENDPOINT", std::string("https://") + kHost + "/manifest");
            // The key text travels base64-encoded in an environment variable.
            environment.emplace_back("MIREL_TEST_UPDATE_PUBKEY", base64Encode(key.public_key_text()));
        }
        start(environment);
    }

    // Offers version 0.3.0 whose package holds a mirel-desktop that
    // announces itself on the bridge; `tamper` changes the package after signing.
    void offer(bool tamper = false)
    {
        // The package tree holds a shell script named mirel-desktop, which prints a restarted
        // event with its arguments and then reads stdin until it closes, plus a version file that
        // is checked after an install.
        auto root = work / "package-root";
        std::filesystem::create_directories(root / "resources");
        std::ofstream(root / "mirel-desktop")
            << "#!/bin/sh\nprintf '{\"event\":\"restarted\",\"payload\":\"%s\"}\\n' \"$*\"\nexec cat >/dev/null\n";
        ::chmod((root / "mirel-desktop").c_str(), 0755);
        std::ofstream(root / "resources/new-version") << "0.3.0";
        // A failed ASSERT here returns from offer only; the calling test goes on.
        ASSERT_TRUE(testing::runShell(
            "tar -czf '" + (work / "package.tar.gz").string() + "' -C '" + root.string() + "' ."));
        std::lock_guard lock(mutex);
        package = readWholeFile(work / "package.tar.gz").value_or("");
        // The signature covers the untouched bytes. Flipping the low bit of the last byte
        // afterwards keeps the size but makes verification fail.
        std::string signature = key.sign(package);
        if (tamper)
            package.back() ^= 1;
        // Version 0.3.0 is newer than the 0.2.0 the program reports, so a check finds an update.
        manifest = json{{"version", "0.3.0"}, {"notes", "Faster answers."},
            {"url", std::string("https://") + kHost + "/package.tar.gz"}, {"signature", signature}}
                       .dump();
    }

    // The id is dropped so that answers compare against bare resolve or reject objects.
    json update(int id, const std::string& command, const std::string& window = "main")
    {
        return withoutId(call(id, command, json::object(), window));
    }
    // Writes the call without waiting for its answer, for commands a test leaves running.
    void invokeOnly(int id, const std::string& command, json args = json::object())
    {
        EXPECT_TRUE(desktop_->writeJson({{"id", id}, {"invoke", command}, {"args", std::move(args)}}));
    }
    static json rejection(std::string text) { return {{"reject", std::move(text)}}; }
    static json withoutId(json line)
    {
        line.erase("id");
        return line;
    }

    TempDir work;
    testing::TestCertificates certificates;
    mirel_desktop_lib::updates::testing::MinisignKey key;
    testing::LoopbackHttpsServer server;

    // Guards the fields below, which server threads and the test both touch.
    std::mutex mutex;
    std::condition_variable packageWanted;
    std::condition_variable released;
    bool holdPackage = false;
    int manifestRequests = 0;
    int packageRequests = 0;
    // With this default, a check finds nothing newer unless offer() has run.
    std::string manifest = R"({"version":"0.2.0"})";
    std::string package;
};

TEST_F(UpdateCommands, WithoutSettingsTheConfigurationErrorIsTheAnswer)
{
    startDesktop(false);
    EXPECT_EQ(update(1, "update_check"), rejection("No update endpoint is configured."));
}

TEST_F(UpdateCommands, GatesAndOrderOfSteps)
{
    startDesktop();
    // The window gate comes first: a widget is refused before any ordering rule is applied.
    EXPECT_EQ(update(1, "update_check", "widget"), rejection("Updates are managed in Settings."));
    EXPECT_EQ(update(2, "update_download"), rejection("Check for updates first."));
    EXPECT_EQ(update(3, "update_install"), rejection("Download an update first."));
    // Nothing newer: the version stays null and a download still has nothing to fetch.
    EXPECT_EQ(update(4, "update_check"),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", nullptr}, {"ready", false}, {"version", nullptr}}}}));
    // Even after a check has run, a download is refused when that check found nothing newer.
    EXPECT_EQ(update(5, "update_download", "settings"), rejection("Check for updates first."));
}

TEST_F(UpdateCommands, CheckDownloadWithProgressThenNoMoreRequests)
{
    offer();
    startDesktop();
    EXPECT_EQ(update(1, "update_check"),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", "Faster answers."}, {"ready", false}, {"version", "0.3.0"}}}}));
    EXPECT_EQ(update(2, "update_download"), json({{"resolve", nullptr}}));
    std::int64_t last = 0;
    int progressEvents = 0;
    // pending_ holds the events that arrived while waiting for answer 2. Each received count must
    // grow strictly and total must equal the package size, so a package of N bytes ends with
    // received == N.
    for (const auto& event : pending_) {
        if (event.value("event", "") != "update-progress")
            continue;
        ++progressEvents;
        EXPECT_GT(event["payload"]["received"].get<std::int64_t>(), last);
        last = event["payload"]["received"];
        EXPECT_EQ(event["payload"]["total"], package.size());
    }
    EXPECT_GE(progressEvents, 1);
    EXPECT_EQ(last, static_cast<std::int64_t>(package.size()));
    ASSERT_EQ(packageFiles(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(packages()))
        EXPECT_EQ(readWholeFile(entry.path()).value_or(""), package);

    // A check after a download answers ready:true without a new manifest request, and a second
    // download fetches nothing.
    int requestsBefore = manifestRequests;
    EXPECT_EQ(update(3, "update_check"),
        json({{"resolve", {{"currentVersion", "0.2.0"}, {"notes", "Faster answers."}, {"ready", true}, {"version", "0.3.0"}}}}));
    EXPECT_EQ(update(4, "update_download"), json({{"resolve", nullptr}}));
    EXPECT_EQ(manifestRequests, requestsBefore);
    EXPECT_EQ(packageRequests, 1);
}

TEST_F(UpdateCommands, TamperedPackageIsRefused)
{
    offer(true);
    startDesktop();
    ASSERT_TRUE(update(1, "update_check").contains("resolve"));
    EXPECT_EQ(update(2, "update_download"),
        rejection("The update could not be downloaded or verified. The package signature is invalid."));
    // A refused package leaves the cache empty, so install still asks for a download.
    EXPECT_EQ(packageFiles(), 0u);
    EXPECT_EQ(update(3, "update_install"), rejection("Download an update first."));
}

// An installation whose libcrypto.so.3 cannot be loaded downloads the
// package (minisign's prehashed "ED" form) but cannot check it: the download
// fails with the library named, keeps nothing, and the program goes on.
TEST_F(UpdateCommands, WithoutLibcryptoNoPackageCountsAsVerified)
{
    offer();
    // The signature line of the file names its algorithm first.
    std::istringstream signatureFile(json::parse(manifest)["signature"].get<std::string>());
    std::string comment, signatureLine;
    std::getline(signatureFile, comment);
    std::getline(signatureFile, signatureLine);
    auto signature = base64DecodeStrict(signatureLine);
    ASSERT_TRUE(signature && signature->size() > 2);
    ASSERT_EQ(std::string(signature->begin(), signature->begin() + 2), "ED");
    // The extra variable keeps libcrypto from loading in the started program.
    startDesktop(true, {testing::libcryptoRefused()});
    ASSERT_TRUE(update(1, "update_check").contains("resolve"));
    EXPECT_EQ(update(2, "update_download"),
        rejection(std::string("The update could not be downloaded or verified. ") + testing::kLibcryptoMissing));
    EXPECT_EQ(packageFiles(), 0u);
    EXPECT_EQ(update(3, "update_install"), rejection("Download an update first."));
}

TEST_F(UpdateCommands, ASecondCommandDuringADownloadFailsAtOnce)
{
    offer();
    startDesktop();
    ASSERT_TRUE(update(1, "update_check").contains("resolve"));
    {
        // holdPackage is set under the lock before the download is sent, so the server thread is
        // sure to block. wait_for releases the lock until the package request arrives, for up to
        // 20 s.
        std::unique_lock lock(mutex);
        holdPackage = true;
        invokeOnly(2, "update_download");
        ASSERT_TRUE(packageWanted.wait_for(lock, std::chrono::seconds(20), [this] { return packageRequests > 0; }));
    }
    // While the download is held, another command is refused at once instead of waiting.
    EXPECT_EQ(update(3, "update_check"), rejection("An update operation is already running."));
    // A window that may not update is refused before the lock is tried.
    EXPECT_EQ(update(4, "update_install", "widget"), rejection("Updates are managed in Settings."));
    {
        std::lock_guard lock(mutex);
        holdPackage = false;
    }
    released.notify_all();
    // Once the package is released, the first download's answer arrives and resolves.
    EXPECT_EQ(withoutId(answer(2)), json({{"resolve", nullptr}}));
}

TEST_F(UpdateCommands, InstallWaitsForAPendingPromptThenSwapsAndRestarts)
{
    offer();
    // Once the fake widget gets a config, it sends prompt p1, which stays pending until it is
    // replied to.
    script("await config\nsend {\"type\":\"prompt\",\"id\":\"p1\"}\n");
    startDesktop();
    ASSERT_TRUE(update(1, "update_check").contains("resolve"));
    ASSERT_TRUE(update(2, "update_download").contains("resolve"));
    ASSERT_TRUE(send(3, {{"type", "config"}}).contains("resolve"));
    // The widget's prompt reaches the page as an event: from then on it is pending.
    ASSERT_EQ(next("prompt").value("event", ""), "notch-event");
    EXPECT_EQ(update(4, "update_install"),
        rejection("Finish the current chat, voice session, or model download before restarting."));
    // The bundle still starts with the ELF bytes, so the refused install replaced nothing. The
    // literal is split because "\x7fE" would be read as a single hex escape.
    EXPECT_EQ(readWholeFile(bundle() / "mirel-desktop").value_or("").substr(0, 2), "\x7f"
                                                                                   "E");

    ASSERT_TRUE(send(5, {{"type", "reply"}, {"id", "p1"}, {"text", "done"}}).contains("resolve"));
    auto notchLog = readWholeFile(home_ / "notch.log").value_or("");
    // Each notch.log line begins with the widget's pid and a space.
    pid_t notchPid = std::stoi(notchLog.substr(0, notchLog.find(' ')));
    ASSERT_GT(notchPid, 0);

    invokeOnly(6, "update_install");
    // The next bridge line comes from the installed script, which was started with the same
    // --page-bridge=stdio argument.
    auto restarted = desktop_->readJson();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, json({{"event", "restarted"}, {"payload", "--page-bridge=stdio"}}));
    EXPECT_EQ(readWholeFile(bundle() / "resources/new-version").value_or(""), "0.3.0");
    EXPECT_EQ(packageFiles(), 0u) << "an installed package leaves the cache";
    // The widget program was killed and reaped before the restart.
    EXPECT_NE(::kill(notchPid, 0), 0);
}

// An installation the user may not change, as one for all users is (here
// a read-only mount of its folder, or of the folder that holds it, in a
// mount namespace of the program's own): the download is refused before a
// package is fetched, saying that Mirel is updated as it was installed.
TEST_F(UpdateCommands, AnInstallationForAllUsersIsUpdatedAsItWasInstalled)
{
    // A mount namespace needs rights that this machine may not grant; without them the test is
    // skipped.
    if (!testing::runShell("unshare -m true", std::nullopt, true))
        GTEST_SKIP() << "no file system can be mounted here";
    struct Case {
        const char* name;
        std::filesystem::path readOnly;
    };
    const std::vector<Case> cases = {
        {"its folder", bundle()},
        {"the folder that holds it", work.path()},
    };
    offer();
    // Keeps the copy's path, because program_ becomes unshare for each case.
    const std::filesystem::path copy = program_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_ = "/usr/bin/unshare";
        // The shell gets the folder to protect as $0 and the program with its argument as $@. It
        // bind-mounts the folder on itself, remounts it read-only and execs the program inside
        // that namespace.
        arguments_ = {"-m", "/bin/sh", "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", c.readOnly.string(),
            copy.string(), "--page-bridge=stdio"};
        startDesktop();
        ASSERT_TRUE(update(1, "update_check").contains("resolve"));
        EXPECT_EQ(update(2, "update_download"),
            rejection("This Mirel (in " + bundle().string()
                + ") is installed for all users, and you may not change it: update it the way it was installed."));
        EXPECT_EQ(update(3, "update_install"), rejection("Download an update first."));
        // The refusal comes before any fetch, so no package request reaches the server.
        EXPECT_EQ(packageRequests, 0);
        EXPECT_EQ(packageFiles(), 0u);
        // Closing input ends the program, so the next case starts a fresh one.
        desktop_->closeInput();
        EXPECT_TRUE(desktop_->waitExit());
    }
}

} // namespace
} // namespace mirel
