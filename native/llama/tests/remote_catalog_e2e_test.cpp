// mirel-llama as a whole program with a signed remote catalog served by a
// loopback HTTPS fake under the catalog's real address.

#include <gtest/gtest.h>

#include <atomic>

#include "common/fs/files.h"
#include "native/llama/testing/signed_catalog_fixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"
#include "tests/support/libcrypto_refused.h"

namespace mirel::llama {
namespace {

using testing::ChildHarness;
using testing::TempDir;

// The catalog's address: catalog-source.json names it, the test certificates are made for it, and
// MIREL_TEST_CONNECT_TO points connections for it at the loopback fake.
constexpr const char* kHost = "catalog.example.org";
// The hardware profile handed to the child as MIREL_TEST_HARDWARE_PROFILE.
constexpr const char* kMachine = R"({"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Test CPU"})";

// Each test gets its own temporary folder, signing key, certificates and fake server; requests
// counts the hits on both routes together.
class RemoteCatalogProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        certificates = testing::makeTestCertificates(dir / "tls", {kHost});
        server = std::make_unique<testing::LoopbackHttpsServer>(certificates);
        // The handler reads envelope when a request arrives, so it serves whatever SetUp last set
        // there.
        server->routes().Get("/v1/catalog.json", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(envelope, "application/json");
        });
        server->routes().Get("/v1/moved.json", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            // Sends the client to the same catalog on plain http, leaving TLS.
            res.set_redirect(std::string("http://") + kHost + "/v1/catalog.json");
        });
        server->start();
        // One model, "acme/remote", signed with key, whose public half writeResources puts beside
        // the shipped catalog, so a program that checks the signature with it accepts this
        // envelope.
        envelope = fixture::signedEnvelope(key, fixture::payload(1, {fixture::model("acme/remote", 'a')}));
    }

    // The shipped catalog and its "catalog-source.json" naming `path` on the fake's host.
    std::filesystem::path writeResources(const std::string& path)
    {
        // Writes the program's resources and returns the shipped catalog's path, which firstStatus
        // passes as the child's second argument.
        auto folder = dir / "resources/runtime";
        std::filesystem::create_directories(folder);
        // Only "acme/shipped" is here and only "acme/remote" is remote, so the ids in a status
        // show which catalog is in force.
        nlohmann::json shipped = nlohmann::json::array({fixture::model("acme/shipped", 's')});
        EXPECT_TRUE(writeFileAtomically(folder / "catalog.json", shipped.dump()));
        nlohmann::json source{{"url", std::string("https://") + kHost + path}, {"publicKey", key.publicKeyBase64()}};
        EXPECT_TRUE(writeFileAtomically(folder / "catalog-source.json", source.dump()));
        return folder / "catalog.json";
    }

    // Runs the bundled program on root() and catalog, sends one status action, closes its input
    // and waits for it to exit. Returns the reply's "result", or an empty value when there was no
    // reply, so the checks after it fail on content.
    nlohmann::json firstStatus(
        const std::filesystem::path& catalog, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        std::vector<std::pair<std::string, std::string>> environment = {{"MIREL_TEST_HARDWARE_PROFILE", kMachine},
            {"MIREL_TEST_CONNECT_TO", server->connectToFor(kHost)}, {"MIREL_TEST_CA_FILE", certificates.caFile.string()}};
        // Extra pairs go after the defaults, as the libcrypto refusal does.
        environment.insert(environment.end(), extra.begin(), extra.end());
        ChildHarness harness({.executable = testing::buildDirectory() / "bundle/mirel-llama",
            .arguments = {root().string(), catalog.string()}, .environment = std::move(environment)});
        EXPECT_TRUE(harness.started()) << harness.startError();
        EXPECT_TRUE(harness.writeLine(R"({"action":"status"})"));
        auto reply = harness.readJson();
        EXPECT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
        // Closing input lets the child reach end of input and exit; waitExit checks that it did.
        harness.closeInput();
        EXPECT_TRUE(harness.waitExit());
        return reply ? reply->value("result", nlohmann::json()) : nlohmann::json();
    }

    // The models' ids in the order given; a model without one gives "".
    static std::vector<std::string> ids(const nlohmann::json& status)
    {
        std::vector<std::string> out;
        for (const auto& model : status.value("models", nlohmann::json::array()))
            out.push_back(model.value("id", ""));
        return out;
    }

    // The models folder, the child's first argument, where the cache and resolved-catalog.json are
    // written.
    std::filesystem::path root() const { return dir / "models"; }

    TempDir dir;
    testing::TestSigningKey key;
    testing::TestCertificates certificates;
    std::unique_ptr<testing::LoopbackHttpsServer> server;
    std::string envelope;
    // Atomic since the handlers run on the server's threads while the test reads it.
    std::atomic<int> requests{0};
};

TEST_F(RemoteCatalogProgramTest, StartUpFetchesTheSignedCatalogAndTheFirstStatusReadsItFromTheCache)
{
    // The fetch happens at start-up, so by the first status the catalog is read back from the
    // cache.
    auto status = firstStatus(writeResources("/v1/catalog.json"));
    EXPECT_EQ(status["catalogSource"], "cached");
    EXPECT_EQ(ids(status), (std::vector<std::string>{"acme/remote"}));
    EXPECT_EQ(requests.load(), 1); // at start-up; not again within six hours
    // The cache holds the envelope byte for byte, signature included.
    EXPECT_EQ(readWholeFile(root() / "catalog-cache/latest.json").value_or(""), envelope);
    // A missing file reads as null, so the id check below fails.
    auto resolved = nlohmann::json::parse(readWholeFile(root() / "resolved-catalog.json").value_or("null"));
    EXPECT_EQ(resolved[0]["id"], "acme/remote");
}

TEST_F(RemoteCatalogProgramTest, RedirectToPlainHttpLeavesTheShippedCatalog)
{
    // The redirect to plain http is not taken as a catalog.
    auto status = firstStatus(writeResources("/v1/moved.json"));
    EXPECT_EQ(status["catalogSource"], "bundled");
    EXPECT_EQ(ids(status), (std::vector<std::string>{"acme/shipped"}));
    // One request: the fake saw only the moved path.
    EXPECT_EQ(requests.load(), 1);
    // The cache folder is made, but nothing is kept in it.
    EXPECT_TRUE(std::filesystem::is_directory(root() / "catalog-cache"));
    EXPECT_FALSE(std::filesystem::exists(root() / "catalog-cache/latest.json"));
}

// Without libcrypto.so.3 no signature can be checked: the fetched catalog
// is not trusted, nor kept, and the shipped one stays in force.
TEST_F(RemoteCatalogProgramTest, WithoutLibcryptoTheRemoteCatalogIsNotTrusted)
{
    // The refusal is passed as an extra environment pair for the child.
    auto status = firstStatus(writeResources("/v1/catalog.json"), {mirel::testing::libcryptoRefused()});
    EXPECT_EQ(status["catalogSource"], "bundled");
    EXPECT_EQ(ids(status), (std::vector<std::string>{"acme/shipped"}));
    // The catalog is still fetched once; it is only the signature check that cannot be made.
    EXPECT_EQ(requests.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(root() / "catalog-cache/latest.json"));
}

} // namespace
} // namespace mirel::llama
