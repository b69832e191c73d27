// "download" through the whole program against a fake model hub on
// loopback, reached through the hub's real address with TLS verified.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/https_fake.h"

namespace mirel::llama {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Every resolve address includes this revision, and a finished install is expected to leave it in
// .installed.
constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";
// A second host name used for storage redirects; the test certificates cover it along with the
// hub's own name.
constexpr const char* kCdnHost = "cdn-lfs.hf.co";

// The hub: files by address path, and what to do instead for some of them.
class FakeHub {
public:
    // Makes certificates for both host names, registers a single catch-all GET route and starts
    // listening. The route reads every map under mutex_, so tests can change the hub's behaviour
    // between requests.
    explicit FakeHub(const std::filesystem::path& folder)
        : certificates_(mirel::testing::makeTestCertificates(folder, {"huggingface.co", kCdnHost}))
        , server_(certificates_)
    {
        // Checks run in a fixed order: a set failure beats a redirect, which beats an oversized
        // reply, then a cut or held file, then the plain file or a 404. Every request is counted
        // first, failing ones included.
        server_.routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++hits_[req.path];
            if (auto status = failures_.find(req.path); status != failures_.end()) {
                res.status = status->second;
                res.set_content("<html>Entry not found</html>", "text/html");
                return;
            }
            // The hub sends large files on to its storage host.
            if (auto moved = redirects_.find(req.path); moved != redirects_.end()) {
                res.set_redirect(moved->second);
                return;
            }
            if (auto size = oversized_.find(req.path); size != oversized_.end()) {
                serveEndless(res, size->second);
                return;
            }
            auto file = files_.find(req.path);
            // Cutting and holding apply only to paths that also have content; without content the
            // request falls through to 404.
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
            res.set_content(file->second, "application/octet-stream");
        });
        server_.start();
    }

    // Replacing a path's content is how the mismatch cases serve wrong, short or overlong bytes.
    void serve(const std::string& path, std::string content)
    {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }
    void fail(const std::string& path, int status)
    {
        std::lock_guard lock(mutex_);
        failures_[path] = status;
    }
    // Clears a failure and a cut, but leaves holds, redirects and oversized paths as they are.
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
    // Reports the end offset of the last filler piece the client accepted.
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
    // Waits up to 30 seconds for a held transfer to reach its halfway point; false means it never
    // got there.
    bool waitUntilHolding()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return holding_; });
    }
    // released_ is never reset and holding_ is never cleared, so each hub supports one hold and
    // one release.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int hits(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        // operator[] inserts zero for a path never requested, so an unknown path reports 0 hits.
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
    // Handed to each service process: the connect-to value joins both host mappings with a comma,
    // and the CA file lets TLS verification accept the test certificates.
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"MIREL_TEST_CONNECT_TO", server_.connectToFor("huggingface.co") + "," + server_.connectToFor(kCdnHost)},
            {"MIREL_TEST_CA_FILE", certificates_.caFile.string()}};
    }

private:
    // Called with mutex_ held.
    void serveEndless(httplib::Response& res, std::size_t bytes)
    {
        // The provider runs after the route handler has returned and released mutex_, so it can
        // lock mutex_ itself without deadlock. Each call sends at most 64 KiB of filler, and a
        // failed write, such as the client hanging up, ends the transfer.
        res.set_content_provider(bytes, "application/octet-stream",
            [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string filler(64 * 1024, 'x');
                std::size_t piece = std::min(length, filler.size());
                if (!sink.write(filler.data(), piece))
                    return false;
                std::lock_guard lock(mutex_);
                oversizedSent_ = offset + piece;
                return true;
            });
    }
    static void serveHalf(httplib::Response& res, const std::string& content)
    {
        res.set_content_provider(content.size(), "application/octet-stream",
            [content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // For the 3,145,731-byte weights, half is 1,572,865, so the client is told a
                // length it never receives.
                const std::size_t half = content.size() / 2;
                if (offset >= half)
                    return false; // refusing to go on closes the connection
                return sink.write(content.data() + offset, std::min(length, half - offset));
            });
    }
    // The first half flows freely. The first call at or past the middle sets holding_, then waits
    // up to 30 seconds for release() before sending the rest. wait_for frees mutex_ while waiting,
    // so the test thread can call release().
    void serveHeld(httplib::Response& res, const std::string& content)
    {
        res.set_content_provider(content.size(), "application/octet-stream",
            [this, content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t half = content.size() / 2;
                if (offset >= half) {
                    std::unique_lock lock(mutex_);
                    holding_ = true;
                    changed_.notify_all();
                    changed_.wait_for(lock, 30s, [&] { return released_; });
                }
                // Pieces before the middle are capped at the middle, so the pause happens exactly
                // there; after it, the rest of the file goes out.
                std::size_t piece = std::min(length, offset < half ? half - offset : content.size() - offset);
                return sink.write(content.data() + offset, piece);
            });
    }

    // Declared before server_, so it is constructed first, as server_'s initialiser needs it.
    mirel::testing::TestCertificates certificates_;
    mirel::testing::LoopbackHttpsServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> failures_;
    std::map<std::string, std::string> redirects_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::size_t> oversized_;
    // Written by the oversized provider and read by oversizedBytesSent(), both under mutex_.
    std::size_t oversizedSent_ = 0;
    std::set<std::string> held_;
    std::set<std::string> cut_;
    // Signals holding_ to the test thread and released_ to the held transfer.
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

class DownloadTest : public ServiceTest {
protected:
    // The weights are 3 MiB of 'w' plus "end", 3,145,731 bytes in all; the projector is 15 bytes.
    DownloadTest()
        : hub(dir / "certificates")
        , weights(std::string(3 << 20, 'w') + "end")
        , projector("projector bytes")
    {
        // Every 4096th byte gets its block number, truncated to char, so bytes written at the
        // wrong offset would not match.
        for (std::size_t i = 0; i < weights.size(); i += 4096)
            weights[i] = static_cast<char>(i / 4096);
        // The catalog entry names both files, and the hub serves each at its resolve address.
        model = modelWithFiles("acme/two-files", {{"model-q4.gguf", weights}, {"mmproj-model.gguf", projector}});
        hub.serve(address("model-q4.gguf"), weights);
        hub.serve(address("mmproj-model.gguf"), projector);
    }

    // The hub path of one file of acme/two-files at kRevision.
    static std::string address(const std::string& path)
    {
        return std::string("/acme/two-files/resolve/") + kRevision + "/" + path;
    }
    // The installed folder name replaces the model's slash with two dashes, as the acme--other
    // check below also expects.
    std::filesystem::path folder() const { return root() / "acme--two-files"; }
    MirelLlama service(const char* profile = kRoomyMachine)
    {
        return MirelLlama(root(), writeCatalog({model}), ServiceOptions{.profile = profile, .environment = hub.environment()});
    }
    // Sorted, so comparisons do not depend on directory order.
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    nlohmann::json download() const { return {{"action", "download"}, {"model", "acme/two-files"}}; }

    FakeHub hub;
    std::string weights;
    std::string projector;
    nlohmann::json model;
};

TEST_F(DownloadTest, TwoFilesArriveWithProgressThenTheModelIsInstalled)
{
    auto mirel = service();
    auto lines = mirel.askAll(download());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));
    lines.pop_back();

    // 3,145,731 weight bytes plus 15 projector bytes give a total of 3,145,746 on every line.
    const std::int64_t total = static_cast<std::int64_t>(weights.size() + projector.size());
    std::vector<std::int64_t> verifying;
    std::int64_t last = -1;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["phase"], "downloading") << "the first line of a transfer always goes out";
    for (const auto& line : lines) {
        // Five keys per line: event, model, total, phase and completed.
        EXPECT_EQ(line.size(), 5u) << line;
        EXPECT_EQ(line["event"], "progress");
        EXPECT_EQ(line["model"], "acme/two-files");
        EXPECT_EQ(line["total"], total);
        if (line["phase"] == "verifying") {
            verifying.push_back(line["completed"]);
        } else {
            EXPECT_EQ(line["phase"], "downloading");
            // Downloading progress never goes backwards and never passes the total.
            EXPECT_GE(line["completed"].get<std::int64_t>(), last);
            EXPECT_LE(line["completed"].get<std::int64_t>(), total);
            last = line["completed"];
        }
    }
    // Verifying reports the bytes handled before the file being checked.
    EXPECT_EQ(verifying, (std::vector<std::int64_t>{0, static_cast<std::int64_t>(weights.size())}));

    EXPECT_EQ(*readWholeFile(folder() / ".installed"), kRevision);
    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
    EXPECT_EQ(*readWholeFile(folder() / "mmproj-model.gguf"), projector);
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads")) << "temporary folder left behind";
    auto status = mirel.ask({{"action", "status"}});
    EXPECT_EQ(status["result"]["models"][0]["installed"], true);

    // A second download touches nothing and says nothing but its reply.
    const int hits = hub.totalHits();
    // The reply must be exactly one result line with no progress lines, and the hub must see no
    // new requests.
    EXPECT_EQ(mirel.askAll(download()), std::vector<nlohmann::json>{nlohmann::json({{"result", true}})});
    EXPECT_EQ(hub.totalHits(), hits);
}

TEST_F(DownloadTest, FollowsTheHubsRedirectToItsStorageHost)
{
    // The weights move to the storage host, where the hub serves them at /blobs/weights.
    hub.redirect(address("model-q4.gguf"), std::string("https://") + kCdnHost + "/blobs/weights");
    hub.serve("/blobs/weights", weights);
    auto mirel = service();
    EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"result", true}}));
    EXPECT_EQ(hub.hits("/blobs/weights"), 1);
    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
}

TEST_F(DownloadTest, AFailedSecondFileKeepsTheFirstAndTheRetrySkipsIt)
{
    // Only the projector fails, after the weights have been fetched.
    hub.fail(address("mmproj-model.gguf"), 500);
    auto mirel = service();
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "The model download failed. Try again when you’re online."}}));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"model-q4.gguf"});
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));

    hub.heal(address("mmproj-model.gguf"));
    auto lines = mirel.askAll(download());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));
    // The retry fetches only the projector; the weights' hit count stays at 1.
    EXPECT_EQ(hub.hits(address("model-q4.gguf")), 1) << "the complete first file was fetched again";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["phase"], "downloading");
    // The retry's first progress line already counts the kept weights as completed.
    EXPECT_GE(lines.front()["completed"].get<std::int64_t>(), static_cast<std::int64_t>(weights.size()));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{".installed", "mmproj-model.gguf", "model-q4.gguf"}));
}

TEST_F(DownloadTest, NotFoundAndDigestMismatchLeaveNoPartialFile)
{
    struct Case {
        const char* name;
        std::function<void()> breakHub;
        const char* error;
    };
    // Wrong, short or overlong bytes fail verification, while a connection closed halfway fails
    // the transfer with its own sentence.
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
        // Each case starts from the healthy file, so one case's break does not leak into the next.
        hub.heal(address("model-q4.gguf"));
        hub.serve(address("model-q4.gguf"), weights);
        c.breakHub();
        auto mirel = service();
        EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"error", c.error}}));
        // Nothing, not even the first file, may remain in the model folder.
        EXPECT_TRUE(folderEntries().empty());
        EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
    }
}

TEST_F(DownloadTest, AHubSendingMoreThanTheFileIsCutOffAtItsCatalogSize)
{
    // 128 MiB for a file the catalog says holds 3 MiB: the transfer stops at
    // the first byte too many, long before the hub is done.
    constexpr std::size_t kSent = 128u << 20;
    // 128 MiB of filler against a catalog size of 3,145,731 bytes.
    hub.serveOversized(address("model-q4.gguf"), kSent);
    auto mirel = service();
    auto lines = mirel.askAll(download());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"error", "Model file verification failed. Please retry the download."}}));
    lines.pop_back();
    for (const auto& line : lines)
        EXPECT_LE(line["completed"].get<std::int64_t>(), line["total"].get<std::int64_t>()) << line;
    // Fewer than 64 MiB sent shows the client stopped reading early instead of draining the reply.
    EXPECT_LT(hub.oversizedBytesSent(), kSent / 2);
    EXPECT_TRUE(folderEntries().empty());
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads")) << "staged bytes left behind";
}

TEST_F(DownloadTest, TwoServicesOnOneRootDownloadDifferentModelsAtOnce)
{
    const std::string otherContent = "other weights";
    auto other = modelWithFiles("acme/other", {{"other.gguf", otherContent}});
    hub.serve(std::string("/acme/other/resolve/") + kRevision + "/other.gguf", otherContent);
    // The first service's weights stop halfway, so its transfer is still open while the second one
    // runs.
    hub.hold(address("model-q4.gguf"));
    auto catalog = writeCatalog({model, other});
    const ServiceOptions options{.environment = hub.environment()};
    MirelLlama first(root(), catalog, options);
    MirelLlama second(root(), catalog, options);

    // The first service's transfer is half way, its bytes staged, when a
    // second service (a second desktop on the same folder) downloads.
    ASSERT_TRUE(first.harness().writeJson(download()));
    ASSERT_TRUE(hub.waitUntilHolding());
    // The second service's download must finish while the first is still held.
    EXPECT_EQ(second.askAll({{"action", "download"}, {"model", "acme/other"}}).back(),
        nlohmann::json({{"result", true}}));
    hub.release();
    auto lines = first.readReply();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), nlohmann::json({{"result", true}}));

    // Both models are complete, and the shared staging folder is gone once both are done.
    EXPECT_EQ(*readWholeFile(folder() / "model-q4.gguf"), weights);
    EXPECT_EQ(*readWholeFile(root() / "acme--other/other.gguf"), otherContent);
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
}

TEST_F(DownloadTest, WhatADeadServiceStagedIsClearedByTheNextDownload)
{
    hub.hold(address("model-q4.gguf"));
    {
        auto killed = service();
        ASSERT_TRUE(killed.harness().writeJson(download()));
        ASSERT_TRUE(hub.waitUntilHolding());
        // SIGKILL gives the service no chance to clean up, so its staged bytes stay in .downloads.
        killed.harness().kill(SIGKILL);
        ASSERT_TRUE(killed.harness().waitExit());
    }
    ASSERT_TRUE(std::filesystem::exists(root() / ".downloads"));
    EXPECT_FALSE(std::filesystem::is_empty(root() / ".downloads")) << "nothing was staged";
    // A loose file as older versions staged them.
    std::ofstream(root() / ".downloads/0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0") << "old partial";
    // The path stays held, but with released_ already set, the next transfer passes the middle
    // without waiting.
    hub.release();

    auto mirel = service();
    // The next download succeeds and removes both the dead service's staging and the loose file.
    EXPECT_EQ(mirel.askAll(download()).back(), nlohmann::json({{"result", true}}));
    EXPECT_FALSE(std::filesystem::exists(root() / ".downloads"));
}

TEST_F(DownloadTest, TooLittleFreeSpaceIsRefusedBeforeAnyTransfer)
{
    // 1 GiB of headroom is kept beyond each file.
    auto mirel = service(R"({"memoryBytes":34359738368,"cores":8,"freeBytes":1076000000,"device":"Test CPU"})");
    EXPECT_EQ(mirel.askAll(download()).back(),
        nlohmann::json({{"error", "Not enough free storage. Free up space and try again."}}));
    EXPECT_EQ(hub.totalHits(), 0);
}

TEST_F(DownloadTest, AnUnreachableHubGivesTheTransferError)
{
    // No redirect: the connect-to entries point at a closed loopback port.
    auto mirel = MirelLlama(root(), writeCatalog({model}),
        ServiceOptions{.environment = {{"MIREL_TEST_CONNECT_TO", "huggingface.co:443:127.0.0.1:9"}}});
    auto reply = mirel.askAll(download()).back();
    ASSERT_TRUE(reply.contains("error"));
    // The wording depends on the connection error, so only a non-empty error is required.
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
    EXPECT_TRUE(folderEntries().empty());
}

} // namespace
} // namespace mirel::llama
