/*
 * Runs plugin downloads against a fake registry host and a scratch folder. It checks what is
 * stored and answered, and that a download is refused before anything is fetched or written. It
 * also checks the archive size limit, that file errors come back as the system's text, and that a
 * second download waits for the first.
 */
#include <gtest/gtest.h>

#include <future>

#include "common/fs/files.h"
#include "src/plugins/catalog.h"
#include "src/plugins/downloads.h"
#include "src/plugins/testing/test_registry.h"

namespace mirel_desktop_lib::plugins {
namespace {

using namespace testing;

class DownloadTest : public RegistryTest {
protected:
    // Downloads into the fixture's folder, which the folder source returns every time.
    [[nodiscard]] tl::expected<std::string, std::string> download(const std::string& id, const std::string& expected)
    {
        return download_plugin(downloads_, id, expected,
            [this] { return tl::expected<std::filesystem::path, std::string>(folder_); });
    }
    // The catalog is read against the same folder, so a download's effect on the downloaded mark
    // can be checked.
    [[nodiscard]] tl::expected<Catalog, std::string> catalog()
    {
        return read_plugin_catalog(client_, [this] { return tl::expected<std::filesystem::path, std::string>(folder_); });
    }
    // The folder's file names, sorted so that the order of the directory listing does not matter.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Downloads downloads_;
};

TEST_F(DownloadTest, StoresTheArchiveAndTheRecordThatItAnswers)
{
    // The archive bytes are arbitrary; only their checksum and their stored copy are checked.
    const std::string v140 = "PK\x03\x04 weather 1.4.0";
    publish_listing({"weather.json"});
    publish_plugin("weather", "1.4.0", v140, "Weather");

    auto record = download("weather", "1.4.0");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(*mirel::readWholeFile(folder_ / "weather-1.4.0-macos-arm64.zip"), v140);
    // The answer and the stored record are the same text, and downloaded is the last key and set
    // to true.
    EXPECT_EQ(*mirel::readWholeFile(folder_ / "weather.json"), *record);
    EXPECT_EQ(*record,
        R"({"id":"weather","name":"Weather","description":"Weather tools","license":"MIT","version":"1.4.0","url":")"
            + release_url("weather", "1.4.0") + R"(","sha256":")" + mirel::sha256Hex(v140).value()
            + R"(","tools":[{"name":"lookup","description":"Looks up."}],"downloaded":true})");
    auto listed = catalog();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->plugins.size(), 1u);
    EXPECT_TRUE(listed->plugins[0].downloaded);

    // A new version keeps the old archive; the record names the new one.
    const std::string v150 = "PK\x03\x04 weather 1.5.0";
    // Downloading 1.5.0 keeps the 1.4.0 archive, while the one record, weather.json, now names
    // 1.5.0.
    publish_plugin("weather", "1.5.0", v150, "Weather");
    ASSERT_TRUE(download("weather", "1.5.0"));
    EXPECT_EQ(files(),
        (std::vector<std::string>{"weather-1.4.0-macos-arm64.zip", "weather-1.5.0-macos-arm64.zip", "weather.json"}));
    EXPECT_EQ(parse_stored_plugin(*mirel::readWholeFile(folder_ / "weather.json"))->version, "1.5.0");
    // The catalog still marks the plugin as downloaded, because the record matches the 1.5.0
    // archive now stored.
    EXPECT_TRUE(catalog()->plugins[0].downloaded);
}

TEST_F(DownloadTest, RefusesBeforeRequestingOrWriting)
{
    publish_plugin("weather", "1.5.0", "new bytes");
    // The manifest names 1.5.0 but 1.4.0 is expected, so the download is refused and the archive
    // URL is never requested.
    EXPECT_EQ(download("weather", "1.4.0"), tl::make_unexpected(std::string(
                                                "This plugin changed. Refresh the catalog before downloading.")));
    EXPECT_EQ(host_.receivedFor(release_path("weather", "1.5.0")), 0u);

    // Malformed identifiers, including the empty one, are refused without sending any request, so
    // the host's count stays at the single manifest fetched above.
    for (const char* id : {"a/b", "a..b", ""})
        EXPECT_EQ(download(id, "1.0.0"), tl::make_unexpected(std::string("Invalid plugin identifier."))) << id;
    EXPECT_EQ(host_.received().size(), 1u); // the one manifest above

    // A manifest pointing at other bytes: nothing written, no folder.
    publish_manifest("liar", manifest("liar", "Liar",
        {version("1.0.0", {artifact(release_url("liar", "1.0.0"), mirel::sha256Hex("expected").value())})}));
    host_.answer(release_path("liar", "1.0.0"), FakeCodeHost::body("served"));
    EXPECT_EQ(download("liar", "1.0.0"), tl::make_unexpected(std::string("Archive checksum mismatch. Nothing was saved.")));
    // The served bytes do not match the manifest's checksum, so the folder is never asked for and
    // does not exist afterwards.
    EXPECT_FALSE(std::filesystem::exists(folder_));

    // Manifest failures pass through unchanged.
    const std::string sha(64, 'a');
    // Each bad manifest fails with the manifest reader's own text: a 63-character checksum, a URL
    // that is not a release URL, and an OS written as "macOS".
    publish_manifest("short", manifest("short", "S", {version("1.0.0", {artifact(release_url("short", "1"), sha.substr(1))})}));
    publish_manifest("raw", manifest("raw", "R",
        {version("1.0.0", {artifact("https://raw.githubusercontent.com/o/r/releases/download/a.zip", sha)})}));
    publish_manifest("cap", manifest("cap", "C", {version("1.0.0", {artifact(release_url("cap", "1"), sha, "macOS")})}));
    EXPECT_EQ(download("short", "1.0.0"), tl::make_unexpected(std::string("Missing archive checksum.")));
    EXPECT_EQ(download("raw", "1.0.0"), tl::make_unexpected(std::string("Unsupported release source.")));
    EXPECT_EQ(download("cap", "1.0.0"), tl::make_unexpected(std::string("No macOS Apple silicon archive.")));
    EXPECT_FALSE(std::filesystem::exists(folder_));
}

TEST_F(DownloadTest, ArchiveOfExactlyTheLimitIsStoredOneByteMoreIsNot)
{
    // An archive of exactly kMaxArchiveBytes is stored in full.
    const std::string largest(kMaxArchiveBytes, 'z');
    publish_plugin("big", "1.0.0", largest);
    ASSERT_TRUE(download("big", "1.0.0"));
    EXPECT_EQ(std::filesystem::file_size(folder_ / "big-1.0.0-macos-arm64.zip"), kMaxArchiveBytes);

    std::filesystem::remove_all(folder_);
    // One byte more fails with the size limit's text before the checksum, so no folder is created.
    publish_plugin("bigger", "1.0.0", largest + "z");
    EXPECT_EQ(download("bigger", "1.0.0"), tl::make_unexpected(std::string("Plugin download exceeds the size limit.")));
    EXPECT_FALSE(std::filesystem::exists(folder_));
}

TEST_F(DownloadTest, FileFailuresAreTheSystemsText)
{
    publish_plugin("w", "1.0.0", "bytes");
    // A non-empty directory sits where the archive's file should go, so the final step of the
    // atomic write fails.
    std::filesystem::create_directories(folder_ / "w-1.0.0-macos-arm64.zip" / "inside");
    auto failed = download("w", "1.0.0");
    ASSERT_FALSE(failed);
    // Either text is accepted, because the system reports the failed replacement as "is a
    // directory" or as "not empty".
    EXPECT_TRUE(failed.error().starts_with("Is a directory (os error 21)")
        || failed.error().starts_with("Directory not empty (os error 39)"))
        << failed.error();
    // The archive failed, so no record was written.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "w.json"));
}

TEST_F(DownloadTest, ASecondDownloadWaitsForTheFirstToAnswer)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    publish_plugin("first", "1.0.0", "one");
    publish_plugin("second", "1.0.0", "two");
    // The first archive's answer is held back until the promise is released, or for 20 seconds at
    // most.
    host_.answer(release_path("first", "1.0.0"), [released](const httplib::Request&, httplib::Response& response) {
        released.wait_for(std::chrono::seconds(20));
        response.set_content("one", "application/zip");
    });

    auto first = std::async(std::launch::async, [this] { return download("first", "1.0.0"); });
    // The second download starts only once the first archive is being served, so the first is
    // known to hold the lock.
    ASSERT_TRUE(host_.waitForInFlight(1, std::chrono::seconds(20))); // the first's archive is being served
    auto second = std::async(std::launch::async, [this] { return download("second", "1.0.0"); });
    // Polls for up to about two seconds until the second download is queued on the lock.
    for (int spin = 0; spin < 2000 && downloads_.lock.queued() == 0; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(downloads_.lock.queued(), 1u);
    // While it is queued, the second download has not even requested its manifest.
    EXPECT_EQ(host_.receivedFor(FakeCodeHost::manifestPath("second")), 0u);
    release.set_value();

    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    std::vector<std::string> order;
    for (const auto& one : host_.received())
        order.push_back(one.path);
    // All four requests arrive in strict sequence, because the lock covers the manifest and the
    // archive of each download together.
    EXPECT_EQ(order, (std::vector<std::string>{FakeCodeHost::manifestPath("first"), release_path("first", "1.0.0"),
                         FakeCodeHost::manifestPath("second"), release_path("second", "1.0.0")}));
}

} // namespace
} // namespace mirel_desktop_lib::plugins
