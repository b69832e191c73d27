// The update mechanism against a loopback HTTPS update server reached
// through the product-style address, with packages signed by minisign.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "src/updates/testing/minisign_fixture.h"
#include "src/updates/updater.h"
#include "tests/support/child_harness.h"
#include "tests/support/shell_command.h"
#include "tests/support/https_fake.h"

namespace mirel_desktop_lib::updates {
namespace {

using mirel::testing::TempDir;

// The host the checker is sent to; SetUp points it at the loopback server through
// MIREL_TEST_CONNECT_TO, and the test certificates are made for this name.
constexpr const char* kHost = "updates.mirel.test";


// A gzip'd tar whose contents are `files` (name → content); "mirel-desktop" is executable.
std::filesystem::path make_package(const std::filesystem::path& work, const std::map<std::string, std::string>& files)
{
    auto root = work / "package-root";
    // Clears what an earlier call left in the same work folder, since the install test builds two
    // packages there and the second must not carry the first one's files.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : files) {
        std::filesystem::create_directories((root / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before chmod and tar see it.
        std::ofstream(root / name) << content;
        if (name == "mirel-desktop")
            ::chmod((root / name).c_str(), 0755);
    }
    auto package = work / "package.tar.gz";
    // "-C root ." packs the folder's contents rather than the folder itself, so the entries unpack
    // straight into the target. EXPECT and not ASSERT, because gtest's ASSERT macros only work in
    // functions returning void.
    EXPECT_TRUE(mirel::testing::runShell("tar -czf '" + package.string() + "' -C '" + root.string() + "' ."));
    return package;
}

std::size_t files_in(const std::filesystem::path& folder)
{
    std::error_code ignored;
    // With the error_code overload a folder that does not exist gives the end iterator, so the
    // count is 0; the over-cap test relies on this when no download folder was ever made.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, ignored), {}));
}

class UpdaterTest : public ::testing::Test {
protected:
    // Members are built in declaration order: dir first, then the certificates and key that live
    // in it, then the server that uses the certificates.
    UpdaterTest()
        : certificates(mirel::testing::makeTestCertificates(dir / "tls", {kHost}))
        , key(dir.path())
        , server(certificates)
    {
    }

    void SetUp() override
    {
        server.routes().Get("/manifest", [this](const httplib::Request& request, httplib::Response& response) {
            // Records the filled-in "{{current_version}}" so a test can check what the checker
            // sent; status and body are read at request time, so a test changes them between
            // checks.
            seenVersion = request.get_param_value("current");
            response.status = manifestStatus;
            response.set_content(manifest, "application/json");
        });
        server.routes().Get("/package.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.status = packageStatus;
            response.set_content(packageBytes, "application/gzip");
        });
        // The same package without a length announced: the size is only
        // known as it arrives.
        server.routes().Get("/chunked.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            // No length is announced: each call sends up to 16384 bytes from `offset`, so 300,000
            // bytes arrive as 18 full chunks and one of 5088, and a size cap can only act while
            // reading.
            response.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= packageBytes.size()) {
                    sink.done();
                    return true;
                }
                std::size_t length = std::min<std::size_t>(16384, packageBytes.size() - offset);
                return sink.write(packageBytes.data() + offset, length);
            });
        });
        // The environment is set after the server has started, so each checker built in a test
        // connects to it and trusts its CA; TearDown unsets it for later tests in the process.
        server.start();
        ::setenv("MIREL_TEST_CONNECT_TO", server.connectToFor(kHost).c_str(), 1);
        ::setenv("MIREL_TEST_CA_FILE", certificates.caFile.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("MIREL_TEST_CONNECT_TO");
        ::unsetenv("MIREL_TEST_CA_FILE");
    }

    UpdaterSettings settings() const
    {
        return {{std::string("https://") + kHost + "/manifest?current={{current_version}}&t={{target}}"},
            key.public_key_text()};
    }

    void offer(const std::string& version, const std::string& package, const std::string& signature,
        const std::string& path = "/package.tar.gz")
    {
        // Bytes and signature are set independently, which lets a test pair a package with the
        // signature of other bytes.
        packageBytes = package;
        manifest = nlohmann::json{{"version", version}, {"notes", "Fixes."},
            {"url", std::string("https://") + kHost + path}, {"signature", signature}}
                       .dump();
    }

    // Not created here; the download makes it.
    std::filesystem::path downloads() const { return dir / "cache/updates"; }

    TempDir dir;
    mirel::testing::TestCertificates certificates;
    testing::MinisignKey key;
    mirel::testing::LoopbackHttpsServer server;
    std::string manifest;
    int manifestStatus = 200;
    int packageStatus = 200;
    std::string packageBytes;
    std::string seenVersion;
};

TEST_F(UpdaterTest, ConfigurationErrors)
{
    // Only the missing-endpoint case is pinned to its message; the plain http endpoint, the empty
    // key and the unparsable key need only fail.
    EXPECT_EQ(UpdateChecker::build({}, "0.2.0", std::chrono::seconds(20)).error(), "No update endpoint is configured.");
    EXPECT_FALSE(UpdateChecker::build({{"http://x/manifest"}, key.public_key_text()}, "0.2.0", std::chrono::seconds(20)));
    EXPECT_FALSE(UpdateChecker::build({{"https://x/manifest"}, ""}, "0.2.0", std::chrono::seconds(20)));
    EXPECT_FALSE(UpdateChecker::build({{"https://x/manifest"}, "not a key"}, "0.2.0", std::chrono::seconds(20)));
}

TEST_F(UpdaterTest, CheckFindsNewerReleasesOnly)
{
    auto checker = UpdateChecker::build(settings(), "0.2.0", std::chrono::seconds(20));
    ASSERT_TRUE(checker) << checker.error();

    // A check never downloads, so any package and signature text will do here.
    offer("0.3.0", "p", "s");
    auto found = checker->check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "0.3.0");
    EXPECT_EQ((*found)->notes, "Fixes.");
    EXPECT_EQ(seenVersion, "0.2.0");

    // "v0.2" reads as 0.2.0, equal to the current version, so it is no update either.
    for (const char* version : {"0.2.0", "0.1.9", "v0.2"}) {
        offer(version, "p", "s");
        auto none = checker->check();
        ASSERT_TRUE(none) << version;
        EXPECT_FALSE(none->has_value()) << version;
    }
    // A 204 is success with no release, unlike the 500 below, which is an error.
    manifestStatus = 204;
    EXPECT_FALSE(checker->check()->has_value());
    manifestStatus = 500;
    EXPECT_EQ(checker->check().error(), "The update server answered with status 500.");
    manifestStatus = 200;
    manifest = "{not json";
    EXPECT_FALSE(checker->check());
}

TEST_F(UpdaterTest, DownloadStreamsIntoAFileAndVerifiesItThere)
{
    auto checker = *UpdateChecker::build(settings(), "0.2.0", std::chrono::seconds(20));
    // Larger than one read, so the callback must see more than one chunk.
    std::string package(300'000, 'z');
    offer("0.3.0", package, key.sign(package));
    auto release = **checker.check();
    std::size_t received = 0;
    int chunks = 0;
    std::optional<std::int64_t> total;
    auto downloaded = checker.download(release, downloads(), [&](std::size_t chunk, std::optional<std::int64_t> announced) {
        received += chunk;
        ++chunks;
        total = announced;
    });
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(downloaded->path().parent_path(), downloads());
    EXPECT_EQ(mirel::readWholeFile(downloaded->path()).value_or(""), package);
    EXPECT_EQ(received, package.size());
    EXPECT_GT(chunks, 1);
    // The fixed route announces its length, so `total` carries the full size.
    EXPECT_EQ(total, static_cast<std::int64_t>(package.size()));

    std::string tampered = package;
    tampered[1000] = 'y';
    // The bytes differ from what was signed at one position; the refused download must delete its
    // file, leaving only the first verified package.
    offer("0.3.0", tampered, key.sign(package));
    release = **checker.check();
    auto refused = checker.download(release, downloads(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The package signature is invalid.");
    EXPECT_EQ(files_in(downloads()), 1u) << "only the verified package stays";

    // `release` still names the last offer; the 404 must fail before any file stays behind.
    packageStatus = 404;
    auto missing = checker.download(release, downloads(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The update server answered with status 404.");
    EXPECT_EQ(files_in(downloads()), 1u);
}

// A server that sends more than any release of ours is stopped at the cap,
// whether it announces the length or not, and nothing of it stays on disk.
TEST_F(UpdaterTest, PackagesOverTheCapAreRefusedAndLeaveNoFile)
{
    auto checker = *UpdateChecker::build(settings(), "0.2.0", std::chrono::seconds(20));
    // Below the 300,000-byte package: the fixed route's announced length already exceeds it, the
    // chunked route only passes it after about seven 16384-byte chunks.
    constexpr std::uint64_t kCap = 100'000;
    std::string package(300'000, 'z');
    for (const char* path : {"/package.tar.gz", "/chunked.tar.gz"}) {
        offer("0.3.0", package, key.sign(package), path);
        auto release = **checker.check();
        std::uint64_t received = 0;
        auto refused = checker.download(
            release, downloads(), [&](std::size_t chunk, std::optional<std::int64_t>) { received += chunk; }, kCap);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "The update package is too large.") << path;
        // The refusal comes before the callback has been told of more than the cap.
        EXPECT_LE(received, kCap) << path;
        EXPECT_EQ(files_in(downloads()), 0u) << path;
    }
    // At the cap exactly it is still a package.
    std::string fits(kCap, 'f');
    for (const char* path : {"/package.tar.gz", "/chunked.tar.gz"}) {
        offer("0.3.0", fits, key.sign(fits), path);
        auto downloaded = checker.download(**checker.check(), downloads(), {}, kCap);
        ASSERT_TRUE(downloaded) << path << ": " << downloaded.error();
        EXPECT_EQ(downloaded->size(), kCap);
    }
}

TEST(InstallPackage, SwapsTheFolderAndKeepsTheOldOneOnFailure)
{
    TempDir dir;
    auto install = dir / "bundle";
    std::filesystem::create_directories(install / "resources");
    std::ofstream(install / "mirel-desktop") << "old";
    std::ofstream(install / "resources/old-only") << "x";

    // A tar without "mirel-desktop" and a file that is no tar each fail with their own message,
    // and the old installation stays untouched.
    auto broken = make_package(dir.path(), {{"resources/readme", "no program here"}});
    auto missing = install_package(broken, install);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The update package does not contain Mirel.");
    ASSERT_TRUE(mirel::writeFileAtomically(dir / "package-text", "not a tarball"));
    auto garbage = install_package(dir / "package-text", install);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), "The update package could not be unpacked.");
    EXPECT_EQ(mirel::readWholeFile(install / "mirel-desktop").value_or(""), "old");

    auto package = make_package(dir.path(), {{"mirel-desktop", "new"}, {"resources/runtime/catalog.json", "[]"}});
    // The whole folder is swapped, not merged: the old-only file is gone afterwards.
    ASSERT_TRUE(install_package(package, install));
    EXPECT_EQ(mirel::readWholeFile(install / "mirel-desktop").value_or(""), "new");
    EXPECT_TRUE(std::filesystem::exists(install / "resources/runtime/catalog.json"));
    EXPECT_FALSE(std::filesystem::exists(install / "resources/old-only"));
    // Nothing but the installation folder and the package work folder is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "bundle" || entry.path().filename().string().starts_with("package"))
            << entry.path();
}

} // namespace
} // namespace mirel_desktop_lib::updates
