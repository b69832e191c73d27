/*
 * Tests the import checks of a Desktop client file, the stored record's strict shape, and which
 * client is in force, using test Keychains that can hold items, refuse reads or refuse writes.
 * desktop_file builds a file shaped like Google's, with the id and secret spliced in as raw JSON,
 * so that a case can put in non-strings too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/connections/oauth_client.h"
#include "src/connections/testing/test_keychain.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Loaded = tl::expected<std::optional<OAuthClient>, std::string>;

// Sample values shaped like a real client id and secret; the id ends with kClientIdSuffix, so it
// passes the completeness check.
const std::string kId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
const std::string kSecret = "GOCSPX-abcdefghijklmnopqrstuvwxyz01";

// A file shaped like the one Google Cloud offers for a Desktop client.
std::string desktop_file(const std::string& id_json, const std::string& secret_json)
{
    return R"({"installed":{"client_id":)" + id_json
        + R"(,"project_id":"mirel-test","auth_uri":"https://accounts.google.com/o/oauth2/auth",)"
          R"("token_uri":"https://oauth2.googleapis.com/token",)"
          R"("auth_provider_x509_cert_url":"https://www.googleapis.com/oauth2/v1/certs","client_secret":)"
        + secret_json + R"(,"redirect_uris":["http://localhost"]}})";
}

// A JSON string literal with escapes, for splicing into desktop_file.
std::string quoted(const std::string& text)
{
    return nlohmann::json(text).dump();
}

std::string outcome(const tl::expected<OAuthClient, std::string>& client)
{
    return client ? "client " + client->client_id + " / " + client->client_secret : client.error();
}

TEST(OAuthClient, ImportsOnlyCompleteDesktopClients)
{
    const std::string ok = "client " + kId + " / " + kSecret;
    std::string padded = desktop_file(quoted(kId), quoted(kSecret));
    // Trailing spaces bring the file to exactly kMaxClientFileBytes, the largest size accepted;
    // the next case adds one byte more.
    padded += std::string(kMaxClientFileBytes - padded.size(), ' ');
    struct Case {
        std::string text;
        std::string expected;
    };
    // "{} {}" and a cut-off object are not JSON. A "web" client, an array, null, a number id, a
    // repeated id inside "installed" or a missing secret all read as not a Desktop client. An id
    // with white space, a broken suffix or an empty secret is incomplete.
    const Case cases[] = {
        {desktop_file(quoted(kId), quoted(kSecret)), ok},
        {padded, ok},
        {padded + " ", std::string(sentences::kChooseDesktopClientJson)},
        {"", std::string(sentences::kChooseValidClientJson)},
        {"{} {}", std::string(sentences::kChooseValidClientJson)},
        {"{\"installed\":", std::string(sentences::kChooseValidClientJson)},
        {R"({"web":{"client_id":")" + kId + R"(","client_secret":"s"}})", std::string(sentences::kNotADesktopClient)},
        {"[]", std::string(sentences::kNotADesktopClient)},
        {"null", std::string(sentences::kNotADesktopClient)},
        {desktop_file("5", quoted(kSecret)), std::string(sentences::kNotADesktopClient)},
        {R"({"installed":{"client_id":")" + kId + R"(","client_id":")" + kId + R"(","client_secret":"s"}})",
            std::string(sentences::kNotADesktopClient)},
        {R"({"installed":{"client_id":")" + kId + R"("}})", std::string(sentences::kNotADesktopClient)},
        // A repeated key elsewhere is not the client's business.
        {R"({"x":1,"x":2,"installed":{"client_id":")" + kId + R"(","client_secret":"s"}})",
            "client " + kId + " / s"},
        {desktop_file(quoted("abc"), quoted(kSecret)), std::string(sentences::kClientIncomplete)},
        {desktop_file(quoted(kId + " "), quoted(kSecret)), std::string(sentences::kClientIncomplete)},
        {desktop_file(quoted("12\u00a0" + kId), quoted(kSecret)), std::string(sentences::kClientIncomplete)},
        {desktop_file(quoted(kId), quoted("")), std::string(sentences::kClientIncomplete)},
        {desktop_file(quoted("1.apps.googleusercontent.co"), quoted("s")), std::string(sentences::kClientIncomplete)},
        {desktop_file(quoted(kId), quoted("   ")), "client " + kId + " /    "},
        {desktop_file(quoted(std::string(kClientIdSuffix)), quoted("s")),
            "client " + std::string(kClientIdSuffix) + " / s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        EXPECT_EQ(outcome(parse_oauth_client_json(c.text)), c.expected);
    }
}

TEST(OAuthClient, StoredFormIsStrictAndOrderFree)
{
    // The record holds the id first, then the secret, with the quote in the secret escaped.
    EXPECT_EQ(write_stored_client({kId, "s\"e"}), R"({"client_id":")" + kId + R"(","client_secret":"s\"e"})");
    EXPECT_EQ(read_stored_client(R"( {"client_secret":"s","client_id":"i","other":[1]} )"), (OAuthClient{"i", "s"}));
    // Not checked for completeness: an imported client passed that check.
    EXPECT_EQ(read_stored_client(R"({"client_id":"","client_secret":""})"), (OAuthClient{"", ""}));
    // Refused stored forms are a missing secret, a number secret, a repeated key, the import
    // file's "installed" shape, empty text and text after the object.
    for (const char* bad : {R"({"client_id":"i"})", R"({"client_id":"i","client_secret":1})",
             R"({"client_id":"i","client_id":"i","client_secret":"s"})", R"({"installed":{"client_id":"i","client_secret":"s"}})",
             "", R"({"client_id":"i","client_secret":"s"}x)"}) {
        EXPECT_EQ(read_stored_client(bad), std::nullopt) << bad;
    }
    // An id that is not valid UTF-8 cannot be encoded, and the encoder's sentence comes back.
    EXPECT_EQ(write_stored_client({"\xff", "s"}).error(), sentences::kCouldNotEncodeConnectionSettings);
}

TEST(OAuthClient, TheImportedClientWinsOverTheBuiltInOne)
{
    const std::string built_in = desktop_file(quoted(kId), quoted(kSecret));
    TestKeychain keychain;
    EXPECT_EQ(load_oauth_client(keychain.cache, built_in), Loaded(OAuthClient{kId, kSecret}));
    // A blank built-in text gives no client, while "{}" is a built-in text that does not read as a
    // client and is an error.
    EXPECT_EQ(load_oauth_client(keychain.cache, " \n\u3000"), Loaded(std::nullopt));
    EXPECT_EQ(load_oauth_client(keychain.cache, "{}").error(), sentences::kNotADesktopClient);

    TestKeychain imported;
    imported.put("client", R"({"client_secret":"mine","client_id":"me"})");
    EXPECT_EQ(load_oauth_client(imported.cache, built_in), Loaded(OAuthClient{"me", "mine"}));

    TestKeychain damaged;
    // A stored record without its secret is reported as damaged instead of falling back to the
    // built-in client.
    damaged.put("client", R"({"client_id":"me"})");
    EXPECT_EQ(load_oauth_client(damaged.cache, built_in).error(), sentences::kConnectionSettingsDamaged);

    TestKeychain refused;
    // When the Keychain refuses the read, the built-in client is not used and the sentence asks
    // for Keychain access.
    refused.store->fail_reads(true);
    EXPECT_EQ(load_oauth_client(refused.cache, built_in).error(), sentences::kAllowKeychainAccess);
}

TEST(OAuthClient, SavedClientIsTheOneInForce)
{
    const std::string built_in = desktop_file(quoted(kId), quoted(kSecret));
    TestKeychain keychain;
    ASSERT_TRUE(save_oauth_client(keychain.cache, {"me", "mine"}));
    EXPECT_EQ(keychain.item("client"), std::string(R"({"client_id":"me","client_secret":"mine"})"));
    EXPECT_EQ(load_oauth_client(keychain.cache, built_in), Loaded(OAuthClient{"me", "mine"}));

    // Nothing reaches the store when the record cannot be written, and a
    // store that refuses says so.
    int writes = keychain.store->writes();
    EXPECT_EQ(save_oauth_client(keychain.cache, {"\xff", "s"}).error(), sentences::kCouldNotEncodeConnectionSettings);
    EXPECT_EQ(keychain.store->writes(), writes);
    TestKeychain refused;
    refused.store->fail_writes(true);
    EXPECT_FALSE(save_oauth_client(refused.cache, {"me", "mine"}));
    EXPECT_EQ(refused.item("client"), std::nullopt);
}

} // namespace
} // namespace mirel_desktop_lib::connections
