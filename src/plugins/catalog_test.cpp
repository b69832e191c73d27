/*
 * Checks the catalog against a fake registry host. The checks cover which listing names become
 * identifiers and which version of each manifest is chosen, how many entries are counted as
 * failures, and the sort by lower-cased name. They also cover the size and count limits of the
 * listing and of each manifest, the cap of six manifest requests at once, and when a plugin counts
 * as downloaded in its folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>

#include "src/plugins/catalog.h"
#include "src/plugins/manifest.h"
#include "src/plugins/registry.h"
#include "src/plugins/testing/test_registry.h"

namespace mirel_desktop_lib::plugins {
namespace {

using namespace testing;
// A well-formed checksum: 64 hex characters.
const std::string kSha(64, 'a');

class CatalogTest : public RegistryTest {
protected:
    // Reads the catalog with the fixture's client, and with a folder source that always returns
    // the fixture's folder.
    [[nodiscard]] tl::expected<Catalog, std::string> read()
    {
        return read_plugin_catalog(client_, [this] { return tl::expected<std::filesystem::path, std::string>(folder_); });
    }
    // Each plugin as "name@version", in catalog order, so a single comparison checks both the
    // choice of version and the sort.
    static std::vector<std::string> names(const Catalog& catalog)
    {
        std::vector<std::string> out;
        for (const auto& plugin : catalog.plugins)
            out.push_back(plugin.name + "@" + plugin.version);
        return out;
    }
};

// Of the names in the listing only six are well-formed manifest identifiers: beta, alpha,
// alpha-tools, short-sha, raw-host and capital-os. Three of those fail, namely short-sha (its
// newest checksum has 63 characters), raw-host (an archive host other than a release URL) and
// capital-os (an OS written as "macOS"). That leaves three plugins and a warning of 3.
TEST_F(CatalogTest, ChoosesVersionsSkipsQuietlyCountsFailuresAndSortsByLowerCaseName)
{
    // An upper-case checksum, which the catalog is expected to hand back lower-cased.
    const std::string upper = "ABCDEF" + std::string(58, '0');
    // Besides names to skip, two elements that are not objects.
    const std::string listing = FakeCodeHost::listing({"beta.json", "README.md", ".json", ".hidden.json",
        "a..b.json", "a b.json", "alpha.json", "alpha-tools.json", "short-sha.json", "raw-host.json",
        "capital-os.json"});
    // The listing is rebuilt with a number element and a bare string element added. Neither may
    // become an identifier or count as a failure.
    json elements = json::parse(listing);
    elements.push_back(42);
    elements.push_back("loose.json");
    host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body(elements.dump()));
    publish_manifest("beta", manifest("beta", "beta",
        {version("1.9.0", {artifact(release_url("beta", "1.9.0"), kSha)}),
            version("1.10.0", {artifact(release_url("beta", "1.10.0"), kSha)})}));
    publish_manifest("alpha", manifest("alpha", "Alpha",
        {version("2.0.0", {artifact(release_url("alpha", "2.0.0"), kSha, "linux", "x86_64")}),
            version("1.0.0", {artifact(release_url("alpha", "1.0.0"), upper)})}));
    publish_manifest("alpha-tools", manifest("alpha-tools", "alpha-tools",
        {version("0.1.0", {artifact(release_url("alpha-tools", "0.1.0"), kSha)})}));
    publish_manifest("short-sha", manifest("short-sha", "short",
        {version("2.0.0", {artifact(release_url("short-sha", "2.0.0"), std::string(63, 'a'))}),
            version("1.0.0", {artifact(release_url("short-sha", "1.0.0"), kSha)})}));
    publish_manifest("raw-host", manifest("raw-host", "raw",
        {version("1.0.0", {artifact("https://raw.githubusercontent.com/o/r/releases/download/a.zip", kSha)})}));
    publish_manifest("capital-os", manifest("capital-os", "capital",
        {version("1.0.0", {artifact(release_url("capital-os", "1.0.0"), kSha, "macOS")})}));

    auto catalog = read();
    ASSERT_TRUE(catalog) << catalog.error();
    // For beta, 1.10.0 is chosen over 1.9.0. For alpha, 1.0.0 is chosen because its 2.0.0 has only
    // a linux x86_64 archive. "Alpha" sorts first because its lower-cased form, "alpha", is a
    // prefix of "alpha-tools".
    EXPECT_EQ(names(*catalog), (std::vector<std::string>{"Alpha@1.0.0", "alpha-tools@0.1.0", "beta@1.10.0"}));
    EXPECT_EQ(catalog->plugins[0].sha256, "abcdef" + std::string(58, '0'));
    EXPECT_EQ(catalog->warning, "3 catalog entries could not be loaded or have no supported archive.");
    // Only the six identifiers were asked for, once each; older versions were not tried.
    EXPECT_EQ(host_.received().size(), 7u);
    for (const auto& one : host_.received()) {
        EXPECT_EQ(one.userAgent, "Mirel-Plugin-Catalog");
        // Nothing of the client library's own.
        EXPECT_EQ(one.headerNames, (std::vector<std::string>{"host", "user-agent"}));
    }
}

// The warning reads "1 catalog entries" with a count of one; the text is not changed for the
// singular.
TEST_F(CatalogTest, OneFailureGivesTheWarningWithOne)
{
    publish_listing({"good.json", "missing.json"});
    publish_manifest("good", manifest("good", "Good", {version("1.0.0", {artifact(release_url("good", "1"), kSha)})}));
    auto catalog = read();
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->plugins.size(), 1u);
    EXPECT_EQ(serialize_catalog(*catalog),
        R"({"plugins":[)" + serialize_plugin(catalog->plugins[0])
            + R"(],"warning":"1 catalog entries could not be loaded or have no supported archive."})");

    // A listing with nothing usable gives an empty catalog, and with no failures the warning is
    // written as null.
    publish_listing({"README.md"});
    catalog = read();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(serialize_catalog(*catalog), R"({"plugins":[],"warning":null})");
}

TEST_F(CatalogTest, ListingLimitsAndFailures)
{
    // 200 entries are accepted and 201 are refused, so the limit is exactly 200 listing entries.
    std::vector<std::string> names(200, "README.md");
    publish_listing(names);
    EXPECT_TRUE(read());
    names.push_back("README.md");
    publish_listing(names);
    EXPECT_EQ(read(), tl::make_unexpected(std::string("Registry has too many entries.")));
    host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body("oops", 500));
    EXPECT_EQ(read(), tl::make_unexpected(std::string("Plugin download returned HTTP 500. Try refreshing later.")));
    host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body("[1,"));
    EXPECT_EQ(read(), tl::make_unexpected(std::string("Invalid registry response.")));
    // One byte over kMaxListingBytes fails the whole catalog with the size limit's text.
    host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body(std::string(kMaxListingBytes + 1, ' ')));
    EXPECT_EQ(read(), tl::make_unexpected(std::string("Plugin download exceeds the size limit.")));
    publish_listing({});
    // The listing is fetched and found empty, and only then is the folder asked for; its failure
    // is the catalog's failure, passed through unchanged.
    EXPECT_EQ(read_plugin_catalog(client_, [] { return tl::expected<std::filesystem::path, std::string>(
                                                   tl::make_unexpected(std::string("unknown path"))); }),
        tl::make_unexpected(std::string("unknown path")));
}

TEST_F(CatalogTest, ManifestOfExactlyOneMebibyteIsReadOneByteMoreIsCounted)
{
    publish_listing({"fits.json", "over.json"});
    // Pads a valid manifest with trailing spaces up to exactly `size` bytes, so that only its
    // length differs between the two manifests.
    auto padded = [](const std::string& id, std::size_t size) {
        std::string body = manifest(id, id, {version("1.0.0", {artifact(release_url(id, "1"), kSha)})}).dump();
        body.append(size - body.size(), ' ');
        return body;
    };
    // kMaxManifestBytes exactly is read; one byte more counts as a failed entry instead of failing
    // the whole catalog.
    host_.answer(FakeCodeHost::manifestPath("fits"), FakeCodeHost::body(padded("fits", kMaxManifestBytes)));
    host_.answer(FakeCodeHost::manifestPath("over"), FakeCodeHost::body(padded("over", kMaxManifestBytes + 1)));
    auto catalog = read();
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(names(*catalog), std::vector<std::string>{"fits@1.0.0"});
    EXPECT_EQ(catalog->warning, "1 catalog entries could not be loaded or have no supported archive.");
}

TEST_F(CatalogTest, AtMostSixManifestsAtOnce)
{
    // 14 manifests against a pool of 6 make the pool take several rounds.
    constexpr std::size_t kPlugins = 14;
    std::atomic<std::size_t> answered = 0;
    std::atomic<bool> gateTimedOut = false;
    std::vector<std::string> names;
    for (std::size_t n = 0; n < kPlugins; ++n) {
        std::string id = "p" + std::to_string(n);
        names.push_back(id + ".json");
        std::string body = manifest(id, id, {version("1.0.0", {artifact(release_url(id, "1"), kSha)})}).dump();
        // Each answer waits until as many requests are open as may be (six,
        // or all that are left), so a seventh at once would show.
        host_.answer(FakeCodeHost::manifestPath(id), [&, body](const httplib::Request&, httplib::Response& response) {
            // The gate is min(6, remaining). With 14 plugins and 0 answered, each handler waits
            // for 6 open requests. With 12 answered, only 2 remain, so it waits for 2 and the last
            // requests are not stuck waiting for a sixth.
            bool opened = host_.waitUntil(
                [&](std::size_t inFlight) { return inFlight >= std::min<std::size_t>(6, kPlugins - answered); },
                std::chrono::seconds(20));
            // A gate that timed out is recorded and checked on the test's own thread, because an
            // assertion inside the handler would run on the host's thread.
            if (!opened)
                gateTimedOut = true;
            response.set_content(body, "application/json");
            ++answered;
        });
    }
    publish_listing(names);
    auto catalog = read();
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_FALSE(gateTimedOut);
    EXPECT_EQ(catalog->plugins.size(), kPlugins);
    // The peak must be exactly six: a seventh request at once would raise it, and fewer would mean
    // the pool never filled.
    EXPECT_EQ(host_.mostAtOnce(), 6u);
    // 15 requests: one listing plus 14 manifests, each fetched once.
    EXPECT_EQ(host_.received().size(), kPlugins + 1);
}

TEST_F(CatalogTest, DownloadedWhenRecordAndArchiveMatch)
{
    // A plugin whose record names version 1.4.0 and the checksum kSha.
    Plugin plugin{"w", "W", "", "MIT", "1.4.0", release_url("w", "1.4.0"), kSha, {}, false};
    std::filesystem::create_directories(folder_);
    EXPECT_FALSE(is_plugin_downloaded(folder_, plugin));
    Plugin stored = plugin;
    stored.downloaded = true;
    // A record alone is not enough: the archive file must also exist.
    std::ofstream(folder_ / "w.json") << serialize_plugin(stored);
    EXPECT_FALSE(is_plugin_downloaded(folder_, plugin)); // no archive yet
    // The archive's name is id-version-macos-arm64.zip; the checks here depend only on the file
    // existing, not on what it holds.
    std::ofstream(folder_ / "w-1.4.0-macos-arm64.zip") << "zip";
    EXPECT_TRUE(is_plugin_downloaded(folder_, plugin));
    Plugin other = plugin;
    // A different checksum or version from the stored record makes the plugin count as not
    // downloaded, even though the archive is in place.
    other.sha256 = std::string(64, 'b');
    EXPECT_FALSE(is_plugin_downloaded(folder_, other));
    other = plugin;
    other.version = "1.5.0";
    EXPECT_FALSE(is_plugin_downloaded(folder_, other));
    // A link counts by its target.
    std::filesystem::remove(folder_ / "w-1.4.0-macos-arm64.zip");
    std::filesystem::create_directory(folder_ / "elsewhere");
    // A link under the archive's name that points at a directory is not a regular file once
    // followed, so the plugin does not count as downloaded.
    std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "w-1.4.0-macos-arm64.zip");
    EXPECT_FALSE(is_plugin_downloaded(folder_, plugin));
}

} // namespace
} // namespace mirel_desktop_lib::plugins
