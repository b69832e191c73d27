// "download" through the whole program against a fake model hub on
// loopback, reached through the hub's real address with TLS verified.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/https_fake.h"
#include "tests/support/shell_command.h"

namespace mirel::llama {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Every resolve address is built on this revision, and a finished download writes it into
// `.installed`, which the first test reads back.
constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kCdnHost = "cdn-lfs.hf.co";

// The hub: files by address path, and what to do instead for some of them.
class FakeHub {
public:
    // `server_` is built from `certificates_`, so `certificates_` must stay declared before
    // `server_`; members are initialised in declaration order, not in the order of this list.
    explicit FakeHub(const std::filesystem::path& folder)
        : certificates_(mirel::testing::makeTestCertificates(folder, {"huggingface.co", kCdnHost}))
        , server_(certificates_)
    {
        // One handler takes every path, and the checks below run in a fixed order: a set failure
        // first, then a redirect, oversized filler, a cut transfer, a held transfer, a 404, and
        // last the plain content. A path that is both failed and redirected therefore fails.
        server_.routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // The count goes up before any check, so failed, redirected and 404 requests count
            // too; tests that expect zero hits therefore prove that no request was made at all.
            ++hits_[req.path];
            if (auto status = failures_.find(req.path); status != failures_.end()) {
                res.status = status->second;
                res.set_content("<html>Entry not found</html>", "text/html");
                return;
            }
            // The hub sends large files on to its storage host.
            if (auto moved = redirects_.find(req.path); moved != redirects_.end()) {
                // Only the status and Location header are set here, and the client must follow it
                // itself; the redirect test then finds the hit on the storage path.
                res.set_redirect(moved->second);
                return;
            }
            if (auto size = oversized_.find(req.path); size != oversized_.end()) {
                serveEndless(res, size->second);
                return;
            }
            auto file = files_.find(req.path);
            // A cut or held path takes effect only when content is also served for it; otherwise
            // it falls through to the 404 below.
            if (cut_.contains(req.path) && file != files_.end()) {
                serveHalf(res, file->second);
                return;
            }
            if (held_.contains(req.path) && file != files_.end()) {
                serveHeld(res, file->second);
                return;
            }
            if (file == files_.end()) {
                res.status = 404;
                res.set_content("Entry not found", "text/plain");
                return;
            }
            // The whole body goes out at once, with its exact size as the Content-Length.
            res.set_content(file->second, "application/octet-stream");
        });
        // Started only after the route is registered, so the first request can't arrive before
        // there is a handler for it.
        server_.start();
    }

    // Replaces any earlier content for `path`, which the failure cases use to swap the weights for
    // wrong bytes.
    void serve(const std::string& path, std::string content)
    {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }
    // The status is answered for `path` until `heal()`, and it wins over any content served for
    // it.
    void fail(const std::string& path, int status)
    {
        std::lock_guard lock(mutex_);
        failures_[path] = status;
    }
    // Clears only failures and cuts: served content, redirects, oversized filler and holds stay
    // for the rest of the hub's life.
    void heal(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        failures_.erase(path);
        cut_.erase(path);
    }
    void redirect(const std::string& from, const std::string& to)
    {
        std::lock_guard lock(mutex_);
        redirects_[from] = to;
    }
    // Announces the whole file at `path`, sends its first half and closes
    // the connection.
    void cutShort(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        cut_.insert(path);
    }
    // Sends `bytes` of filler for `path`, counting what the client takes.
    void serveOversized(const std::string& path, std::size_t bytes)
    {
        std::lock_guard lock(mutex_);
        oversized_[path] = bytes;
    }
    std::size_t oversizedBytesSent()
    {
        std::lock_guard lock(mutex_);
        return oversizedSent_;
    }
    // The transfer of `path` stops half way until release().
    void hold(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    // Blocks until a held transfer reaches its half, and returns false if none does within 30 s,
    // so a caller can assert rather than hang.
    bool waitUntilHolding()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return holding_; });
    }
    // `released_` is never reset, so once released every held transfer, later ones included,
    // passes its half without stopping.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // `operator[]` adds a zero entry for a path never asked for, so an unseen path reads as 0
    // hits.
    int hits(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    int totalHits()
    {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [path, count] : hits_)
            total += count;
        return total;
    }
    // Two variables for the service: the connect-to entries for both host names joined by a comma,
    // and the CA file whose certificate the service must accept when it verifies TLS.
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"MIREL_TEST_CONNECT_TO", server_.connectToFor("huggingface.co") + "," + server_.connectToFor(kCdnHost)},
            {"MIREL_TEST_CA_FILE", certificates_.caFile.string()}};
    }

private:
    // Called with mutex_ held.
    void serveEndless(httplib::Response& res, std::size_t bytes)
    {
        // The provider runs after this handler has returned and released `mutex_`, so its own lock
        // below does not deadlock.
        res.set_content_provider(bytes, "application/octet-stream",
            [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // One 64 KiB block shared by every call; each call writes at most that much, so a
                // 128 MiB announcement takes about 2048 calls if the client reads it all.
                static const std::string filler(64 * 1024, 'x');
                std::size_t piece = std::min(length, filler.size());
                // When the client has closed the connection the write fails, and returning false
                // ends the transfer without counting that piece.
                if (!sink.write(filler.data(), piece))
                    return false;
                std::lock_guard lock(mutex_);
                // Records the end of the last written piece, not a sum: with offset 65536 and a
                // 65536-byte piece the count becomes 131072.
                oversizedSent_ = offset + piece;
                return true;
            });
    }
    // The full size is announced, so the client expects every byte. For the 3145731-byte weights,
    // half is 1572865: bytes up to that offset go out, and the next call returns false.
    static void serveHalf(httplib::Response& res, const std::string& content)
    {
        res.set_content_provider(content.size(), "application/octet-stream",
            [content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t half = content.size() / 2;
                if (offset >= half)
                    return false; // refusing to go on closes the connection
                // The piece is capped at the half so no byte past it is sent, even when the client
                // asks for a longer stretch.
                return sink.write(content.data() + offset, std::min(length, half - offset));
            });
    }
    // Sends bytes up to the half, then blocks the server thread there until `release()`, setting
    // `holding_` so `waitUntilHolding()` returns.
    void serveHeld(httplib::Response& res, const std::string& content)
    {
        res.set_content_provider(content.size(), "application/octet-stream",
            [this, content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t half = content.size() / 2;
                // Each call at or past the half takes this branch, but after release the wait's
                // predicate is already true and it returns at once.
                if (offset >= half) {
                    std::unique_lock lock(mutex_);
                    holding_ = true;
                    changed_.notify_all();
                    // The wait gives up `mutex_` while blocked, so `release()` can take it; the 30
                    // s cap stops an unreleased hold from keeping the server thread forever.
                    changed_.wait_for(lock, 30s, [&] { return released_; });
                }
                // Before the half the piece stops exactly at it, so the client's count rests on
                // the half while held. With 3145731 bytes and offset 1500000 the piece is at most
                // 72865.
                std::size_t piece = std::min(length, offset < half ? half - offset : content.size() - offset);
                return sink.write(content.data() + offset, piece);
            });
    }

    mirel::testing::TestCertificates certificates_;
    mirel::testing::LoopbackHttpsServer server_;
    // Guards every map, set and flag below, which the handler, the providers and the test thread
    // all use.
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> failures_;
    std::map<std::string, std::string> redirects_;
    // Never cleared, so counts add up over every request made during one test.
    std::map<std::string, int> hits_;
    std::map<std::string, std::size_t> oversized_;
    // Only the last filler transfer's position; a second oversized transfer overwrites it.
    std::size_t oversizedSent_ = 0;
    std::set<std::string> held_;
    std::set<std::string> cut_;
    // Waited on by both sides: the held provider for `released_`, and the test for `holding_`.
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

// Each test gets a fresh hub and a two-file model, "acme/two-files", whose files the hub serves at
// their resolve addresses from the start.
class DownloadTest : public ServiceTest {
protected:
    // `hub` is declared first, so it is built before `weights` and `projector` are filled in.
    DownloadTest()
        : hub(dir / "certificates")
        , weights(std::string(3 << 20, 'w') + "end")
        , projector("projector bytes")
    {
        // Writes a byte at every 4096th position, so the content varies along the file and a copy
        // that is shifted by even one byte, like the short-file case, differs from the catalog's.
        for (std::size_t i = 0; i < weights.size(); i += 4096)
            weights[i] = static_cast<char>(i / 4096);
        // The catalog entry is made from the exact bytes the hub serves, so any other bytes at the
        // same address fail verification.
        model = modelWithFiles("acme/two-files", {{"model-q4.gguf", weights}, {"mmproj-model.gguf", projector}});
        hub.serve(address("model-q4.gguf"), weights);
        hub.serve(address("mmproj-model.gguf"), projector);
    }

    static std::string address(const std::string& path)
    {
        // For "model-q4.gguf" this gives `/acme/two-files/resolve/<kRevision>/model-q4.gguf`.
        return std::string("/acme/two-files/resolve/") + kRevision + "/" + path;
    }
    // The model id with its "/" turned into "--", as the service names the model's folder under
    // the root.
    std::filesystem::path folder() const { return root() / "acme--two-files"; }
    MirelLlama service(const char* profile = kRoomyMachine)
    {
        // Each call starts a new service on the same root and catalog, reached through this
        // fixture's hub.
        return MirelLlama(root(), writeCatalog({model}), ServiceOptions{.profile = profile, .environment = hub.environment()});
    }
    // Sorted, so tests can compare against a fixed list; leading dots sort first.
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The request line every download test sends for this fixture's model.
    nlohmann::json download() const { return {{"action", "download"}, {"model", "acme/two-files"}}; }

    // Declared before the content members, and its server runs for the whole test.
    FakeHub hub;
    std::string weights;
    std::string projector;
    nlohmann::json model;
};

// One full download: progress lines, then the reply, then the installed files, and a second
// request that does nothing.
TEST_F(DownloadTest, TwoFilesArriveWithProgressThenTheModelIsInstalled)
{
    auto mirel = service();
    auto lines = mirel.askAll(download());
    // The reply is the last line; every line before it must be a progress event.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));
    lines.pop_back();

    // The sum of both files, 3145731 + 15 = 3146746 bytes, which every progress line reports as
    // its total.
    const std::int64_t total = static_cast<std::int64_t>(weights.size() + projector.size());
    std::vector<std::int64_t> verifying;
    std::int64_t last = -1;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["phase"], "downloading") << "the first line of a transfer always goes out";
    for (const auto& line : lines) {
        // Exactly five keys: event, model, phase, completed and total.
        EXPECT_EQ(line.size(), 5u) << line;
        EXPECT_EQ(line["event"], "progress");
        EXPECT_EQ(line["model"], "acme/two-files");
        EXPECT_EQ(line["total"], total);
        if (line["phase"] == "verifying") {
            verifying.push_back(line["completed"]);
        } else {
            EXPECT_EQ(line["phase"], "downloading");
            // Download progress never goes backwards and never exceeds the total, across both
            // files.
            EXPECT_GE(line["completed"].get<std::int64_t>(), last);
            EXPECT_LE(line["completed"].get<std::int64_t>(), total);
            last = line["completed"];
        }
    }
    // Verifying reports the bytes handled before the file being checked.
    EXPECT_EQ(verifying, (std::vector<std::int64_t>{0, static_cast<std::int64_t>(weights.size())}));

    // `.installed` holds the revision, which is what marks the model as installed.
    EXPECT_EQ(*readWholeFile(folder() / ".installed"), kRevision);
    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
    EXPECT_EQ(*readWholeFile(folder() / "mmproj-model.gguf"), projector);
    // The staging folder under the root is gone once the download has finished.
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads")) << "temporary folder left behind";
    auto status = mirel.ask({{"action", "status"}});
    EXPECT_EQ(status["result"]["models"][0]["installed"], true);

    // A second download touches nothing and says nothing but its reply.
    const int hits = hub.totalHits();
    // The whole exchange is one reply line: no progress for a model already installed.
    EXPECT_EQ(mirel.askAll(download()), std::vector<nlohmann::json>{nlohmann::json({{"result", true}})});
    // The hub count is unchanged, so not even a check request went out.
    EXPECT_EQ(hub.totalHits(), hits);
}

// A transfer that stalls half way: the progress shows the half that
// arrived while it stalls, however fast the half came (the lines go out at
// most every 0.2 s, and the last bytes before the stall came within that).
TEST_F(DownloadTest, AStalledTransferShowsTheBytesThatArrivedWhileItStalls)
{
    // The weights transfer will stop at byte 1572865 until released.
    hub.hold(address("model-q4.gguf"));
    auto mirel = service();
    ASSERT_TRUE(mirel.harness().writeJson(download()));
    // 3145731 / 2 rounds down to 1572865, the byte count where `serveHeld` stops.
    const std::int64_t half = static_cast<std::int64_t>(weights.size() / 2);
    bool shown = false;
    while (!shown) {
        // Each line has up to 60 s to arrive; progress must keep coming while the transfer is
        // stalled.
        auto line = mirel.harness().readJson(std::chrono::seconds(60));
        ASSERT_TRUE(line) << "no line";
        // A line without "event" is the reply, and reaching it means the download ended before the
        // half was ever shown.
        ASSERT_TRUE(line->contains("event")) << "the download ended before its stall was shown: " << line->dump();
        ASSERT_EQ((*line)["phase"], "downloading") << line->dump();
        ASSERT_LE((*line)["completed"].get<std::int64_t>(), half) << "bytes after the stall";
        // The loop ends on the first line showing exactly the held half.
        shown = (*line)["completed"] == half;
    }
    hub.release();
    // Without the release above the hub would hold the transfer up to 30 s and this read would
    // wait for it.
    auto rest = mirel.readReply();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), nlohmann::json({{"result", true}}));
}

TEST_F(DownloadTest, FollowsTheHubsRedirectToItsStorageHost)
{
    // The hub's address answers with a redirect to the storage host, which `environment()` maps
    // back to this same server.
    hub.redirect(address("model-q4.gguf"), std::string("https://") + kCdnHost + "/blobs/weights");
    hub.serve("/blobs/weights", weights);
    auto mirel = service();
    EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"result", true}}));
    // The storage path was fetched exactly once, so the service followed the redirect rather than
    // retrying it.
    EXPECT_EQ(hub.hits("/blobs/weights"), 1);
    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
}

TEST_F(DownloadTest, AFailedSecondFileKeepsTheFirstAndTheRetrySkipsIt)
{
    // A 500 for the second file only; the first downloads fully first.
    hub.fail(address("mmproj-model.gguf"), 500);
    auto mirel = service();
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "The model download failed. Try again when you’re online."}}));
    // The first file is in place, and recorded as Mirel's.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{".downloaded", "model-q4.gguf"}));
    // `.downloaded` maps each finished file to its size, here 3145731, in the JSON `dump()` gives.
    EXPECT_EQ(*readWholeFile(folder() / ".downloaded"),
        nlohmann::json({{"model-q4.gguf", weights.size()}}).dump());
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));

    hub.heal(address("mmproj-model.gguf"));
    auto lines = mirel.askAll(download());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));
    // The retry does not ask the hub for the weights again, since `.downloaded` already records
    // them at the catalog's size.
    EXPECT_EQ(hub.hits(address("model-q4.gguf")), 1) << "the complete first file was fetched again";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["phase"], "downloading");
    // The retry's first progress line already counts the 3145731 bytes of the skipped file.
    EXPECT_GE(lines.front()["completed"].get<std::int64_t>(), static_cast<std::int64_t>(weights.size()));
    EXPECT_EQ(folderEntries(),
        (std::vector<std::string>{".downloaded", ".installed", "mmproj-model.gguf", "model-q4.gguf"}));
}

TEST_F(DownloadTest, NotFoundAndDigestMismatchLeaveNoPartialFile)
{
    struct Case {
        const char* name;
        std::function<void()> breakHub;
        const char* error;
    };
    // Each case leaves the catalog unchanged but breaks the weights' address another way: an HTTP
    // error, a same-size body with wrong bytes, one byte short, one byte long, or a connection
    // closed half way.
    const std::vector<Case> cases{
        {"404", [&] { hub.fail(address("model-q4.gguf"), 404); },
            "The model download failed. Try again when you’re online."},
        {"wrong bytes", [&] { hub.serve(address("model-q4.gguf"), std::string(weights.size(), 'x')); },
            "Model file verification failed. Please retry the download."},
        {"short file", [&] { hub.serve(address("model-q4.gguf"), weights.substr(1)); },
            "Model file verification failed. Please retry the download."},
        {"one byte too long", [&] { hub.serve(address("model-q4.gguf"), weights + "x"); },
            "Model file verification failed. Please retry the download."},
        {"closed half way", [&] { hub.cutShort(address("model-q4.gguf")); }, "The download did not finish."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the last case's failure or cut and restores the right bytes before this case
        // breaks the hub.
        hub.heal(address("model-q4.gguf"));
        hub.serve(address("model-q4.gguf"), weights);
        c.breakHub();
        // A fresh service per case, on the same root, so no case sees another's state.
        auto mirel = service();
        EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"error", c.error}}));
        // The failed download takes away the model folder it made.
        EXPECT_FALSE(std::filesystem::exists(folder()));
        EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
    }
}

// The catalog size caps the transfer: progress never passes the total, and the hub is cut off long
// before it has sent everything.
TEST_F(DownloadTest, AHubSendingMoreThanTheFileIsCutOffAtItsCatalogSize)
{
    // 128 MiB for a file the catalog says holds 3 MiB: the transfer stops at
    // the first byte too many, long before the hub is done.
    constexpr std::size_t kSent = 128u << 20;
    hub.serveOversized(address("model-q4.gguf"), kSent);
    auto mirel = service();
    auto lines = mirel.askAll(download());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"error", "Model file verification failed. Please retry the download."}}));
    lines.pop_back();
    for (const auto& line : lines)
        EXPECT_LE(line["completed"].get<std::int64_t>(), line["total"].get<std::int64_t>()) << line;
    // The count is where the hub's last accepted write ended, so it shows how far the hub got
    // before the service dropped the connection.
    EXPECT_LT(hub.oversizedBytesSent(), kSent / 2);
    EXPECT_FALSE(std::filesystem::exists(folder()));
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads")) << "staged bytes left behind";
}

TEST_F(DownloadTest, TwoServicesOnOneRootDownloadDifferentModelsAtOnce)
{
    // A second model with one small file, served at its own resolve address on the same hub.
    const std::string otherContent = "other weights";
    auto other = modelWithFiles("acme/other", {{"other.gguf", otherContent}});
    hub.serve(std::string("/acme/other/resolve/") + kRevision + "/other.gguf", otherContent);
    // Only the first service's weights are held; the other model is not.
    hub.hold(address("model-q4.gguf"));
    auto catalog = writeCatalog({model, other});
    const ServiceOptions options{.environment = hub.environment()};
    // Both services share one root and one catalog, so they also share the root's download folder.
    MirelLlama first(root(), catalog, options);
    MirelLlama second(root(), catalog, options);

    // The first service's transfer is half way, its bytes staged, when a
    // second service (a second desktop on the same folder) downloads.
    ASSERT_TRUE(first.harness().writeJson(download()));
    // The first download is now stalled half way, with bytes staged, while the second service
    // runs.
    ASSERT_TRUE(hub.waitUntilHolding());
    // The other model finishes while the first is still held, so the second service's clean-up
    // must not take the first one's staged bytes.
    EXPECT_EQ(second.askAll({{"action", "download"}, {"model", "acme/other"}}).back(),
        nlohmann::json({{"result", true}}));
    hub.release();
    // Released, the first download completes from where it stood.
    auto lines = first.readReply();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));

    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
    EXPECT_EQ(*readWholeFile(root() / "acme--other/other.gguf"), otherContent);
    // The download folder goes only once both downloads are done.
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
}

TEST_F(DownloadTest, WhatADeadServiceStagedIsClearedByTheNextDownload)
{
    // The dead service's transfer stops half way, so it has staged bytes when it is killed.
    hub.hold(address("model-q4.gguf"));
    {
        auto killed = service();
        ASSERT_TRUE(killed.harness().writeJson(download()));
        ASSERT_TRUE(hub.waitUntilHolding());
        // SIGKILL gives the service no chance to clean up, so its staged bytes stay behind.
        killed.harness().kill(SIGKILL);
        ASSERT_TRUE(killed.harness().waitExit());
    }
    // The dead download's folder and staging are still there.
    ASSERT_TRUE(std::filesystem::exists(root() / ".downloads"));
    EXPECT_FALSE(std::filesystem::is_empty(root() / ".downloads")) << "nothing was staged";
    // A loose file as older versions staged them.
    std::ofstream(root() / ".downloads/0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0") << "old partial";
    // Lets the hub's stalled thread finish; the next service asks again from the start.
    hub.release();

    // A new service on the same root, whose download must remove both the dead service's staging
    // and the loose file.
    auto mirel = service();
    EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"result", true}}));
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
}

TEST_F(DownloadTest, TooLittleFreeSpaceIsRefusedBeforeAnyTransfer)
{
    // 1 GiB of headroom is kept beyond each file.
    auto mirel = service(R"({"memoryBytes":34359738368,"cores":8,"freeBytes":1076000000,"device":"Test CPU"})");
    // Weights of 3145731 bytes plus 1073741824 bytes of headroom need 1076887555 bytes, more than
    // the 1076000000 this profile reports as free, so the request is refused.
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "Not enough free storage. Free up space and try again."}}));
    // No request at all: the space check happens before anything is fetched.
    EXPECT_EQ(hub.totalHits(), 0);
}

// Without an answer from the hub (no network, a refused connection) the
// user reads a sentence of Mirel's, never the transfer's own words.
TEST_F(DownloadTest, AnUnreachableHubIsSaidInMirelsWords)
{
    // No redirect: the connect-to entries point at a closed loopback port.
    auto mirel = MirelLlama(root(), writeCatalog({model}),
        ServiceOptions{.environment = {{"MIREL_TEST_CONNECT_TO", "huggingface.co:443:127.0.0.1:9"}}});
    // The hub is never reached, so this is the service's own sentence rather than the connection
    // error's text.
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "The model hub could not be reached. Try again when you’re online."}}));
    // The model folder this download made is taken away again.
    EXPECT_FALSE(std::filesystem::exists(folder())) << "the failed download left the folder it made";
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));

    // A model folder that was there before the download stays, empty or not.
    for (bool empty : {true, false}) {
        // The folder now exists before the download, so the service must leave it.
        std::filesystem::create_directories(folder());
        if (!empty)
            placeFile(folder() / "notes.txt", "the user's notes");
        EXPECT_EQ(mirel.askAll(download()).back(),
            nlohmann::json({{"error", "The model hub could not be reached. Try again when you’re online."}}));
        // An empty folder stays empty; one with the user's notes keeps them.
        EXPECT_EQ(folderEntries(), empty ? std::vector<std::string>{} : std::vector<std::string>{"notes.txt"});
        // Removed so the next pass starts with no folder.
        std::filesystem::remove_all(folder());
    }
}

// A download's clean-up deletes only what Mirel staged, in a download
// folder it made and marked as its own: never through a link, never in a
// download folder of the user's (or of an older version, which made no
// mark), whatever names the entries there bear.
TEST_F(DownloadTest, TheCleanUpDeletesOnlyWhatMirelStaged)
{
    // An 18-byte one-file model, so its expected `.downloaded` holds {"w.gguf":18}.
    const std::string content = "GGUF small weights";
    const auto small = modelWithFiles("acme/small", {{"w.gguf", content}});
    hub.serve(std::string("/acme/small/resolve/") + kRevision + "/w.gguf", content);
    // Entry names shaped like those Mirel stages, used to show that a name alone does not make an
    // entry Mirel's.
    const std::string staged = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
    const std::string stagedFolder = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
    // What the user keeps in `folder`, and the lines treeOf gives for it.
    auto placeTheUsers = [&](const std::filesystem::path& folder) {
        placeFile(folder / "notes.txt", "the user's notes");
        placeFile(folder / "sub/inner.txt", "the user's inner file");
        std::filesystem::create_directories(folder / "empty");
    };
    // The lines `treeOf` must give for `placeTheUsers` under `at`, sorted.
    auto theUsers = [](const std::string& at) {
        return std::vector<std::string>{at + "/", at + "/empty/", at + "/notes.txt = the user's notes", at + "/sub/",
            at + "/sub/inner.txt = the user's inner file"};
    };
    // Named as Mirel names what it stages (a file, and a folder with a
    // file), in `folder`; and the lines treeOf gives for them.
    auto placeNamedLikeMirels = [&](const std::filesystem::path& folder) {
        placeFile(folder / staged, "named like a partial");
        placeFile(folder / stagedFolder / staged, "named like a staged partial");
    };
    auto namedLikeMirels = [&](const std::string& at) {
        return std::vector<std::string>{at + "/" + staged + " = named like a partial", at + "/" + stagedFolder + "/",
            at + "/" + stagedFolder + "/" + staged + " = named like a staged partial"};
    };
    // Appends and sorts, so the expected lists match `treeOf`'s sorted output whatever order they
    // are built in.
    auto joined = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // The installed model as `treeOf` shows it: its folder, `.downloaded`, `.installed` with the
    // revision, and the weights.
    auto installedIn = [&](const std::string& at) {
        return std::vector<std::string>{at + "/acme--small/", at + "/acme--small/.downloaded = {\"w.gguf\":18}",
            at + "/acme--small/.installed = " + std::string(kRevision), at + "/acme--small/w.gguf = " + content};
    };
    // The refusal for a `.downloads` that is a link or a file, naming it under top/models.
    auto taken = [](const std::filesystem::path& top) {
        return nlohmann::json({{"error", (top / "models/.downloads").string()
                                             + " is not a folder of Mirel’s. Move it away, then download the model "
                                               "again."}});
    };
    // The reply for cases where the download goes ahead and only the clean-up is in question.
    auto done = [](const std::filesystem::path&) { return nlohmann::json({{"result", true}}); };
    // The mark Mirel writes into a download folder it makes.
    const std::string markText = "Mirel made this folder for unfinished model downloads and clears it.\n";
    // A case sets up the root, gives the reply it expects, and lists every entry under top that
    // must be left afterwards.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& top)> arrange; // the storage root is top/models
        std::function<nlohmann::json(const std::filesystem::path& top)> reply;
        std::vector<std::string> left;
    };
    // The first two cases refuse the download, and no `installedIn` lines are expected for them.
    // The rest download, and only the marked folder loses anything: the entries named like
    // Mirel's.
    const std::vector<Case> cases = {
        {"the download folder a link to a folder of the user's",
            [&](const std::filesystem::path& top) {
                placeTheUsers(top / "Stuff");
                placeNamedLikeMirels(top / "Stuff");
                std::filesystem::create_directories(top / "models");
                std::filesystem::create_directory_symlink(top / "Stuff", top / "models/.downloads");
            },
            taken,
            joined(joined(theUsers("Stuff"), namedLikeMirels("Stuff")), {"models/", "models/.downloads -> ~/Stuff"})},
        {"the download folder a file of the user's",
            [&](const std::filesystem::path& top) { placeFile(top / "models/.downloads", "the user's"); }, taken,
            {"models/", "models/.downloads = the user's"}},
        {"the models folder a link to the user's, with a download folder of theirs",
            [&](const std::filesystem::path& top) {
                placeTheUsers(top / "Models/.downloads");
                placeNamedLikeMirels(top / "Models/.downloads");
                // Another program's, in its own words.
                placeFile(top / "Models/.downloads/0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0", "another's partial");
                std::filesystem::create_directory_symlink(top / "Models", top / "models");
            },
            done,
            joined(joined(joined(theUsers("Models/.downloads"), namedLikeMirels("Models/.downloads")),
                       installedIn("Models")),
                {"Models/", "Models/.downloads/0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0 = another's partial",
                    "models -> ~/Models"})},
        // An older version made no mark: what its killed download left
        // cannot be told from the user's files, and stays.
        {"a download folder without Mirel's mark, as an older version left it",
            [&](const std::filesystem::path& top) { placeNamedLikeMirels(top / "models/.downloads"); }, done,
            joined(joined(installedIn("models"), namedLikeMirels("models/.downloads")),
                {"models/", "models/.downloads/"})},
        // Only a mark of Mirel's words, in a file of its own, is Mirel's.
        {"a download folder whose mark is a link",
            [&](const std::filesystem::path& top) {
                placeFile(top / "Elsewhere/mark", markText);
                placeNamedLikeMirels(top / "models/.downloads");
                std::filesystem::create_symlink(top / "Elsewhere/mark", top / "models/.downloads/.made-by-mirel");
            },
            done,
            joined(joined(installedIn("models"), namedLikeMirels("models/.downloads")),
                {"Elsewhere/", "Elsewhere/mark = " + markText, "models/", "models/.downloads/",
                    "models/.downloads/.made-by-mirel -> ~/Elsewhere/mark"})},
        {"a download folder whose mark says something else",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/.downloads/.made-by-mirel", "the user's");
                placeNamedLikeMirels(top / "models/.downloads");
            },
            done,
            joined(joined(installedIn("models"), namedLikeMirels("models/.downloads")),
                {"models/", "models/.downloads/", "models/.downloads/.made-by-mirel = the user's"})},
        // Marked: what a dead download left goes, a file the user put
        // there stays, and the folder with it.
        {"a download folder Mirel made, with the user's notes in it",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/.downloads/.made-by-mirel", markText);
                placeNamedLikeMirels(top / "models/.downloads");
                placeFile(top / "models/.downloads/notes.txt", "the user's notes");
            },
            done,
            joined(installedIn("models"),
                {"models/", "models/.downloads/", "models/.downloads/.made-by-mirel = " + markText,
                    "models/.downloads/notes.txt = the user's notes"})},
        {"an empty download folder of the user's",
            [&](const std::filesystem::path& top) { std::filesystem::create_directories(top / "models/.downloads"); },
            done, joined(installedIn("models"), {"models/", "models/.downloads/"})},
    };
    // Each case gets its own top folder, so nothing from one case reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto top = nextCaseFolder();
        c.arrange(top);
        // The storage root is `top/models`, which in one case is a link to `top/Models`.
        MirelLlama mirel(top / "models", writeCatalog({small}), ServiceOptions{.environment = hub.environment()});
        EXPECT_EQ(mirel.askAll({{"action", "download"}, {"model", "acme/small"}}).back(), c.reply(top));
        // The whole tree under top is compared, so any extra entry or removed entry fails.
        EXPECT_EQ(treeOf(top), c.left);
    }
}

// A disk without a free inode for the download folder's mark: the
// download fails in a sentence and leaves nothing it made, neither the
// download folder nor the model's folder. Mounting needs root; elsewhere
// the test says so and is skipped.
TEST_F(DownloadTest, ADiskWithoutRoomForTheMarkLeavesNothingBehind)
{
    // The tmpfs is mounted on this folder, so the mount's root is the storage root.
    const auto disk = nextCaseFolder() / "models";
    std::filesystem::create_directories(disk);
    // Three inodes: the disk's own folder, the model's folder and the
    // download folder; none is left for the mark.
    if (::geteuid() != 0
        || !mirel::testing::runShell("mount -t tmpfs -o size=1m,nr_inodes=3 mirel-no-inodes " + disk.string(),
            std::nullopt, true))
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";
    // Unmounts lazily when the scope ends, even after a failed check, so the mount does not
    // outlive the test.
    struct Unmount {
        std::filesystem::path folder;
        ~Unmount() { mirel::testing::runShell("umount -l " + folder.string(), std::nullopt, true); }
    } unmount{disk};

    // Here the root holds no model folder and no download folder, and none of the disk's inodes is
    // free for the mark.
    MirelLlama mirel(disk, writeCatalog({model}), ServiceOptions{.environment = hub.environment()});
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "Could not create " + (disk / ".downloads/.made-by-mirel").string()
                                      + ": No space left on device"}}));
    // An empty list: neither the model's folder nor `.downloads` remains under the root.
    EXPECT_EQ(treeOf(disk), std::vector<std::string>{});
    // Nothing was fetched: the mark is made before any transfer starts.
    EXPECT_EQ(hub.totalHits(), 0);
}

// A download moves a file in over nothing, a link or a file of Mirel's
// only: a file or folder of the user's at a model file's name, or a link
// on the way to it, stays, and the download says so before it fetches.
TEST_F(DownloadTest, AFileOfTheUsersWhereAModelFileGoesStays)
{
    // Two files, one in a subfolder, so a link can stand in the path to a model file: 18 and 9
    // bytes, which appear in the expected `.downloaded`.
    const std::string smallWeights = "GGUF small weights";
    const std::string smallProjector = "projector";
    const auto small = modelWithFiles("acme/small", {{"w.gguf", smallWeights}, {"parts/p.gguf", smallProjector}});
    hub.serve(std::string("/acme/small/resolve/") + kRevision + "/w.gguf", smallWeights);
    hub.serve(std::string("/acme/small/resolve/") + kRevision + "/parts/p.gguf", smallProjector);
    const std::string revision = kRevision;
    // The refusal for an entry in the way, naming the path it found there.
    auto taken = [](const std::filesystem::path& path) {
        return nlohmann::json({{"error", path.string()
                                             + " is not a file Mirel downloaded, so Mirel leaves it there. Move it "
                                               "away, then download the model again."}});
    };
    // The tree of a successful download: both files, `.downloaded` with their sizes, and
    // `.installed`.
    const std::vector<std::string> downloaded{"models/", "models/acme--small/",
        R"(models/acme--small/.downloaded = {"parts/p.gguf":9,"w.gguf":18})",
        "models/acme--small/.installed = " + revision,
        "models/acme--small/parts/", "models/acme--small/parts/p.gguf = " + smallProjector,
        "models/acme--small/w.gguf = " + smallWeights};
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> arrange; // the model's folder
        std::function<nlohmann::json(const std::filesystem::path& folder)> reply;
        std::vector<std::string> left;
    };
    // The first three cases refuse before any fetch; the last three replace the entry. The user's
    // own GGUF here has 19 bytes, while the damaged file in the last case has the catalog's 18
    // bytes and is replaced.
    const std::vector<Case> cases = {
        {"a GGUF of the user's at the catalog's file name",
            [&](const std::filesystem::path& folder) { placeFile(folder / "w.gguf", "GGUF the user's own"); },
            [&](const std::filesystem::path& folder) { return taken(folder / "w.gguf"); },
            {"models/", "models/acme--small/", "models/acme--small/w.gguf = GGUF the user's own"}},
        {"a folder of the user's at the catalog's file name",
            [&](const std::filesystem::path& folder) { placeFile(folder / "w.gguf/mine.txt", "mine"); },
            [&](const std::filesystem::path& folder) { return taken(folder / "w.gguf"); },
            {"models/", "models/acme--small/", "models/acme--small/w.gguf/",
                "models/acme--small/w.gguf/mine.txt = mine"}},
        {"a link on the way to a model file",
            [&](const std::filesystem::path& folder) {
                // Even a right `w.gguf` does not help: `parts` is a link to the user's folder, so
                // `parts/p.gguf` would land in it.
                placeFile(folder / "w.gguf", smallWeights);
                placeFile(folder.parent_path().parent_path() / "Elsewhere/p.gguf", "the user's");
                std::filesystem::create_directory_symlink(
                    folder.parent_path().parent_path() / "Elsewhere", folder / "parts");
            },
            [&](const std::filesystem::path& folder) { return taken(folder / "parts/p.gguf"); },
            {"Elsewhere/", "Elsewhere/p.gguf = the user's", "models/", "models/acme--small/",
                "models/acme--small/parts -> ~/Elsewhere", "models/acme--small/w.gguf = " + smallWeights}},
        // Replaced: a link loses nothing, and the file it points to stays.
        {"a link to a file of the user's that changed",
            [&](const std::filesystem::path& folder) {
                // The model file is a link to a file outside the root; the download replaces the
                // link, and the file it pointed to keeps its text.
                placeFile(folder.parent_path().parent_path() / "mine.gguf", "GGUF changed");
                std::filesystem::create_directories(folder);
                std::filesystem::create_symlink(folder.parent_path().parent_path() / "mine.gguf", folder / "w.gguf");
            },
            [](const std::filesystem::path&) { return nlohmann::json({{"result", true}}); },
            [&] {
                auto left = downloaded;
                left.push_back("mine.gguf = GGUF changed");
                std::sort(left.begin(), left.end());
                return left;
            }()},
        {"a file of an earlier revision that a download recorded",
            [&](const std::filesystem::path& folder) {
                // `.downloaded` records w.gguf at 13 bytes, the length of "older weights", so the
                // file counts as Mirel's and is replaced.
                placeFile(folder / "w.gguf", "older weights");
                placeFile(folder / ".downloaded", R"({"w.gguf":13})");
            },
            [](const std::filesystem::path&) { return nlohmann::json({{"result", true}}); }, downloaded},
        {"a damaged file of the catalog's size that an older version downloaded",
            [&](const std::filesystem::path& folder) {
                // No `.downloaded`, but the file has the catalog's 18 bytes; it is replaced,
                // unlike the 19-byte GGUF of the first case.
                placeFile(folder / "w.gguf", std::string(smallWeights.size(), 'x'));
            },
            [](const std::filesystem::path&) { return nlohmann::json({{"result", true}}); }, downloaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto top = nextCaseFolder();
        // `folder` is the model's folder under the case's root, which `arrange` fills or links.
        auto folder = top / "models/acme--small";
        c.arrange(folder);
        // Hits so far, since the count adds up over every earlier case.
        const int hits = hub.totalHits();
        MirelLlama mirel(top / "models", writeCatalog({small}), ServiceOptions{.environment = hub.environment()});
        auto reply = mirel.askAll({{"action", "download"}, {"model", "acme/small"}}).back();
        EXPECT_EQ(reply, c.reply(folder));
        EXPECT_EQ(treeOf(top), c.left);
        // A refusal must come before any request, so the hub count has not moved.
        if (reply.contains("error")) {
            EXPECT_EQ(hub.totalHits(), hits) << "fetched before saying the file was in the way";
        }
    }
}

} // namespace
} // namespace mirel::llama
