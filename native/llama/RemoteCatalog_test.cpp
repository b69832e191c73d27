// Resolving the list in force from a signed remote catalog, with the fetch
// and the clock under the test's control.

#include <gtest/gtest.h>

#include <deque>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/fs/files.h"
#include "native/llama/RemoteCatalog.h"
#include "native/llama/Sentences.h"
#include "native/llama/testing/signed_catalog_fixture.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestSigningKey;
using Wall = Clock::Wall;

// Sets both the access and the modification time to `when`, so a test can age the cache file
// against the ManualClock. For example, seedCache sets it 7 h before clock.wallNow(), which is
// past the 6 h interval, so the next resolve refreshes. The nanosecond count is split into whole
// seconds and the remainder.
void setModificationTime(const std::filesystem::path& path, Wall::time_point when)
{
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    timespec times[2];
    for (auto& time : times) {
        time.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
        time.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// "id@first revision digit" for each model, in order.
std::vector<std::string> summary(const std::vector<Model>& models)
{
    // Only the first character of each revision is kept. That is enough to tell apart the fixture
    // models, which are built from different letters.
    std::vector<std::string> out;
    for (const auto& model : models)
        out.push_back(model.id + "@" + model.revision.substr(0, 1));
    return out;
}

// Returns the archived release files in the cache folder, sorted so that comparisons don't depend
// on directory order. A missing folder gives an empty list through the error_code overload instead
// of an exception.
std::vector<std::string> releaseFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("release-"))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RemoteCatalogTest : public ::testing::Test {
protected:

    // A catalog over `root` whose fetches answer from `answers`, in turn.
    std::unique_ptr<RemoteCatalog> make(const std::filesystem::path& root,
        std::optional<CatalogSource> source = fixture::source(*key_))
    {
        auto catalog = std::make_unique<RemoteCatalog>(shipped, std::move(source), root / "catalog-cache", clock);
        // Replaces the network fetch. It counts each call, records the address and hands out the
        // queued answers in order. Once the queue is empty it fails with the unavailable sentence,
        // so a test that queues nothing sees every refresh fail.
        catalog->fetch = [this](const std::string& address) -> tl::expected<std::string, std::string> {
            ++fetches;
            addresses.push_back(address);
            if (answers.empty())
                return tl::make_unexpected(std::string(sentences::kCatalogUnavailable));
            auto answer = std::move(answers.front());
            answers.pop_front();
            return answer;
        };
        return catalog;
    }

    static std::string signedRelease(std::int64_t version, std::vector<nlohmann::json> models)
    {
        return fixture::signedEnvelope(*key_, fixture::payload(version, std::move(models)));
    }

    // A verified "latest.json" holding release 1 (acme/cached), last written
    // seven hours ago so that the next resolution refreshes.
    std::string seedCache(const std::filesystem::path& root)
    {
        std::string bytes = signedRelease(1, {fixture::model("acme/cached", 'c')});
        std::filesystem::create_directories(root / "catalog-cache");
        // The file is written first and then aged to seven hours, one hour past kRefreshInterval,
        // so that make() followed by resolve() attempts a fetch.
        EXPECT_TRUE(writeFileAtomically(root / "catalog-cache/latest.json", bytes));
        setModificationTime(root / "catalog-cache/latest.json", clock.wallNow() - 7h);
        return bytes;
    }

    // Writes the ".installed" marker into the model's folder with `text` as its exact contents.
    // The tests below name folders such as "acme--kept" for the id "acme/kept".
    static void markInstalled(const std::filesystem::path& root, const std::string& folder, const std::string& text)
    {
        std::filesystem::create_directories(root / folder);
        ASSERT_TRUE(writeFileAtomically(root / folder / ".installed", text));
    }

    // The keys are shared by all tests. Envelopes signed with otherKey_ must never verify against
    // the source built from key_.
    static inline TestSigningKey* key_ = &fixture::signingKey();
    static inline TestSigningKey* otherKey_ = &fixture::otherSigningKey();

    TempDir dir;
    // Starts at the real time, so that the times of files written by the
    // catalog line up with the clock.
    ManualClock clock{Wall::now()};
    // This is the shipped catalog handed to every RemoteCatalog that make() builds; a test may
    // replace it before calling make().
    std::vector<Model> shipped = decodeModels(nlohmann::json::array({fixture::model("acme/shipped", 's')})).value();
    std::deque<tl::expected<std::string, std::string>> answers;
    int fetches = 0;
    std::vector<std::string> addresses;
};


TEST_F(RemoteCatalogTest, WithoutSourceTheShippedListRulesAndNothingIsWritten)
{
    // With no source there is nothing to fetch: the shipped list is in force, the last attempt
    // stays at its initial minimum and no cache folder is created.
    auto catalog = make(dir.path(), std::nullopt);
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/shipped@s"}));
    EXPECT_EQ(catalog->origin(), "bundled");
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(catalog->lastAttempt(), Wall::time_point::min());
    EXPECT_FALSE(std::filesystem::exists(dir / "catalog-cache"));
}

TEST_F(RemoteCatalogTest, AcceptedEnvelopeIsCachedAsFetchedThenServedFromTheCache)
{
    std::string envelope = signedRelease(1, {fixture::model("acme/one", 'a'), fixture::model("acme/two", 'b')});
    answers.push_back(envelope);
    auto catalog = make(dir.path());

    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/one@a", "acme/two@b"}));
    EXPECT_EQ(catalog->origin(), "remote");
    EXPECT_EQ(fetches, 1);
    // The address comes from fixture::source's default.
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://catalog.example.org/v1/catalog.json"}));
    EXPECT_EQ(readWholeFile(dir / "catalog-cache/latest.json").value_or(""), envelope);
    EXPECT_EQ(catalog->lastAttempt(), clock.wallNow());

    // One hour after an accepted catalog is within the interval, so the list is served from the
    // cache and no fetch is made.
    clock.advance(1h);
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/one@a", "acme/two@b"}));
    EXPECT_EQ(catalog->origin(), "cached");
    EXPECT_EQ(fetches, 1);

    // A new process trusts a cache written within six hours...
    auto restarted = make(dir.path());
    // The new object's last attempt is the distant past, yet latest.json was written within six
    // hours, so the file's own time is enough to skip the fetch.
    EXPECT_EQ(summary(restarted->resolve(dir.path())), (std::vector<std::string>{"acme/one@a", "acme/two@b"}));
    EXPECT_EQ(restarted->origin(), "cached");
    EXPECT_EQ(fetches, 1);
    // ...and refreshes an older one at once.
    auto later = make(dir.path());
    // The file is aged to just past six hours. The answer queue is empty, so the refresh fails and
    // the cache stays in force.
    setModificationTime(dir / "catalog-cache/latest.json", clock.wallNow() - 6h - 1s);
    (void)later->resolve(dir.path());
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(later->origin(), "cached"); // the fetch found nothing to offer
}

TEST_F(RemoteCatalogTest, EveryFailedRefreshKeepsTheShippedOrCachedList)
{
    const std::string good = fixture::payload(2, {fixture::model("acme/fresh", 'f')}).dump();
    const std::string signature64 = base64Encode(key_->sign(good));
    const std::string payload64 = base64Encode(good);
    // Builds envelopes by hand, so that the base64 text or the signature can be broken while the
    // payload stays valid.
    auto rawEnvelope = [](const std::string& p, const std::string& s) {
        return nlohmann::json{{"payload", p}, {"signature", s}}.dump();
    };
    const std::string valid = fixture::signedEnvelope(*key_, good);
    auto schema2 = fixture::payload(2, {fixture::model("acme/fresh", 'f')});
    schema2["schemaVersion"] = 2;

    struct Case {
        const char* what;
        tl::expected<std::string, std::string> answer;
    };
    // Each case fails for one reason only. For example, "1,000,001 bytes" pads a valid envelope
    // with spaces, which the million-byte test shows is harmless below the cap.
    const std::vector<Case> cases{
        {"signed by another key", fixture::signedEnvelope(*otherKey_, good)},
        {"signature over other bytes",
            rawEnvelope(payload64, base64Encode(key_->sign(good + " ")))},
        {"base64 with a line break", rawEnvelope(payload64.substr(0, 8) + "\n" + payload64.substr(8), signature64)},
        {"base64 without padding", rawEnvelope(payload64, signature64.substr(0, signature64.size() - 2))},
        {"1,000,001 bytes", valid + std::string(1'000'001 - valid.size(), ' ')},
        {"schemaVersion 2", fixture::signedEnvelope(*key_, schema2)},
        {"no models", fixture::signedEnvelope(*key_, fixture::payload(2, {}))},
        {"transfer failed", tl::make_unexpected(std::string("Could not connect to server."))},
        {"not available", tl::make_unexpected(std::string(sentences::kCatalogUnavailable))},
        {"too large", tl::make_unexpected(std::string(sentences::kCatalogTooLarge))},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing cached: the shipped list, and no cache file appears.
        auto fresh = dir / ("fresh-" + std::to_string(index));
        // Each case gets its own fresh and seeded roots, so no cache from an earlier case leaks
        // in. `index` advances only after the seeded root is named.
        answers = {c.answer};
        fetches = 0;
        auto first = make(fresh);
        EXPECT_EQ(summary(first->resolve(fresh)), (std::vector<std::string>{"acme/shipped@s"}));
        EXPECT_EQ(first->origin(), "bundled");
        EXPECT_EQ(fetches, 1);
        EXPECT_FALSE(std::filesystem::exists(fresh / "catalog-cache/latest.json"));

        // A verified cache: it stays in force, byte for byte.
        auto seeded = dir / ("seeded-" + std::to_string(index++));
        std::string cachedBytes = seedCache(seeded);
        answers = {c.answer};
        auto second = make(seeded);
        EXPECT_EQ(summary(second->resolve(seeded)), (std::vector<std::string>{"acme/cached@c"}));
        EXPECT_EQ(second->origin(), "cached");
        // `fetches` is not reset before the second half, so 2 means exactly one fetch per resolve.
        EXPECT_EQ(fetches, 2);
        EXPECT_EQ(readWholeFile(seeded / "catalog-cache/latest.json").value_or(""), cachedBytes);
        // A failed refresh archives nothing, so no release file appears.
        EXPECT_TRUE(releaseFiles(seeded / "catalog-cache").empty());
    }
}

TEST_F(RemoteCatalogTest, EnvelopeOfExactlyOneMillionBytesIsAccepted)
{
    std::string valid = signedRelease(1, {fixture::model("acme/big", 'b')});
    // Spaces pad the envelope to exactly the cap. It is still accepted and written as fetched,
    // padding included, as the file size check confirms.
    std::string padded = valid + std::string(1'000'000 - valid.size(), ' ');
    answers.push_back(padded);
    auto catalog = make(dir.path());
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/big@b"}));
    EXPECT_EQ(catalog->origin(), "remote");
    EXPECT_EQ(std::filesystem::file_size(dir / "catalog-cache/latest.json"), 1'000'000u);
}

TEST_F(RemoteCatalogTest, LowerReleaseIsRefusedAndAnEqualOneArchivesTheOldFileFirst)
{
    std::string release5 = signedRelease(5, {fixture::model("acme/five", 'a')});
    std::string release4 = signedRelease(4, {fixture::model("acme/four", 'b')});
    std::string release5again = signedRelease(5, {fixture::model("acme/five", 'c')});
    std::string release6 = signedRelease(6, {fixture::model("acme/six", 'd')});
    answers = {release5, release4, release5again, release6};
    auto catalog = make(dir.path());
    auto cache = dir / "catalog-cache";

    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/five@a"}));
    EXPECT_EQ(catalog->origin(), "remote");

    // Release 4 is lower than the cached 5, so it is refused. latest.json keeps release 5 and
    // nothing is archived, because only an accepted catalog moves the old file.
    clock.advance(6h + 1s);
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/five@a"}));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(catalog->origin(), "cached");
    EXPECT_EQ(readWholeFile(cache / "latest.json").value_or(""), release5);
    EXPECT_TRUE(releaseFiles(cache).empty());

    // An equal number is accepted. The previous latest.json is first copied to release-5.json,
    // then replaced.
    clock.advance(6h + 1s);
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/five@c"}));
    EXPECT_EQ(catalog->origin(), "remote");
    EXPECT_EQ(readWholeFile(cache / "latest.json").value_or(""), release5again);
    EXPECT_EQ(readWholeFile(cache / "release-5.json").value_or(""), release5);

    // Release 6 archives release5again under the same name, release-5.json, replacing the first
    // archive.
    clock.advance(6h + 1s);
    EXPECT_EQ(summary(catalog->resolve(dir.path())), (std::vector<std::string>{"acme/six@d"}));
    EXPECT_EQ(readWholeFile(cache / "latest.json").value_or(""), release6);
    // The same number archived again replaces its file; nothing is deleted.
    EXPECT_EQ(readWholeFile(cache / "release-5.json").value_or(""), release5again);
    EXPECT_EQ(releaseFiles(cache), (std::vector<std::string>{"release-5.json"}));
}

TEST_F(RemoteCatalogTest, NoRefreshWithinSixHoursOfTheLastAttempt)
{
    auto catalog = make(dir.path()); // every fetch fails
    (void)catalog->resolve(dir.path());
    EXPECT_EQ(fetches, 1);
    auto attempted = clock.wallNow();
    EXPECT_EQ(catalog->lastAttempt(), attempted);

    // The failed attempt still counts: the interval runs from it, so at exactly 6 h no fetch is
    // made and lastAttempt stays unchanged.
    clock.advance(6h);
    (void)catalog->resolve(dir.path());
    EXPECT_EQ(fetches, 1); // exactly six hours is not "more than"
    EXPECT_EQ(catalog->lastAttempt(), attempted);

    clock.advance(1s);
    answers.push_back(signedRelease(1, {fixture::model("acme/one", 'a')}));
    (void)catalog->resolve(dir.path());
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(catalog->origin(), "remote");

    // Five hours after the accepted catalog the interval has not passed, so no fetch is made and
    // the list comes from the cache.
    clock.advance(5h);
    (void)catalog->resolve(dir.path());
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(catalog->origin(), "cached");
}

TEST_F(RemoteCatalogTest, OnlyHttpsAddressesAreFetchedYetEveryAttemptCounts)
{
    // Every one of these addresses is refused before the fetch is called, which leaves fetches at
    // 0. Each refusal still sets lastAttempt to now, so a bad source is not retried until six
    // hours later.
    for (const char* url : {"http://catalog.example.org/v1/catalog.json", "HTTPS://catalog.example.org/c.json",
             "https:///c.json", "https://", "https://catalog.example.org/a b.json", "ftp://catalog.example.org/c.json",
             "catalog.example.org/c.json", ""}) {
        SCOPED_TRACE(url);
        // Each address gets its own root, named by its hash, so the cases never share a cache.
        auto root = dir / std::to_string(std::hash<std::string>{}(url));
        auto catalog = make(root, CatalogSource{url, key_->publicKeyBase64()});
        EXPECT_EQ(summary(catalog->resolve(root)), (std::vector<std::string>{"acme/shipped@s"}));
        EXPECT_EQ(fetches, 0);
        EXPECT_EQ(catalog->origin(), "bundled");
        EXPECT_EQ(catalog->lastAttempt(), clock.wallNow());
    }
}

TEST_F(RemoteCatalogTest, InstalledModelsOfEarlierReleasesKeepTheirRevision)
{
    // acme/gone is in the shipped list but is never marked installed, so it must not be brought
    // back.
    shipped = decodeModels(nlohmann::json::array({fixture::model("acme/shipped", 's'), fixture::model("acme/gone", '9')}))
                  .value();
    answers = {
        signedRelease(1, {fixture::model("acme/moved", 'a'), fixture::model("acme/dropped", 'd')}),
        signedRelease(2,
            {fixture::model("acme/moved", 'b'), fixture::model("acme/kept", 'c'), fixture::model("acme/stale", 'e'),
                fixture::model("acme/newline", 'f')}),
    };
    auto catalog = make(dir.path());
    (void)catalog->resolve(dir.path());
    // The second refresh accepts release 2 and archives release 1 as release-1.json. That archive
    // is the source of the earlier revisions restored below.
    clock.advance(6h + 1s);
    ASSERT_EQ(summary(catalog->resolve(dir.path())),
        (std::vector<std::string>{"acme/moved@b", "acme/kept@c", "acme/stale@e", "acme/newline@f"}));
    ASSERT_EQ(releaseFiles(dir / "catalog-cache"), (std::vector<std::string>{"release-1.json"}));

    // An archive that no longer verifies against today's key counts for nothing.
    ASSERT_TRUE(writeFileAtomically(dir / "catalog-cache/release-0.json",
        fixture::signedEnvelope(*otherKey_, fixture::payload(1, {fixture::model("acme/forged", '7')}))));

    markInstalled(dir.path(), "acme--moved", std::string(40, 'a')); // an archived release names it
    markInstalled(dir.path(), "acme--dropped", std::string(40, 'd')); // only an archived release names it
    markInstalled(dir.path(), "acme--kept", std::string(40, 'c')); // already listed at its revision
    markInstalled(dir.path(), "acme--stale", std::string(40, '0')); // a revision nobody names
    markInstalled(dir.path(), "acme--newline", std::string(40, 'f') + "\n"); // not exactly the revision
    markInstalled(dir.path(), "acme--shipped", std::string(40, 's')); // the shipped catalog names it
    // Only release-0.json names acme/forged, and it is signed by the other key, so it must not
    // appear in the list.
    markInstalled(dir.path(), "acme--forged", std::string(40, '7'));

    // One hour later the interval has not passed, so the list is the cached release 2 with the
    // installed revisions laid over it.
    clock.advance(1h);
    auto list = catalog->resolve(dir.path());
    EXPECT_EQ(catalog->origin(), "cached");
    // The current list keeps its own order, minus acme/moved, which is replaced by its installed
    // revision a. Then come the restored entries: from the archive first, then from the shipped
    // catalog. stale and newline stay at the current revision because their markers name no known
    // revision exactly.
    EXPECT_EQ(summary(list), (std::vector<std::string>{"acme/kept@c", "acme/stale@e", "acme/newline@f",
                                 "acme/moved@a", "acme/dropped@d", "acme/shipped@s"}));
}

} // namespace
} // namespace mirel::llama
