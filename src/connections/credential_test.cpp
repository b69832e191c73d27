/*
 * Tests the credential record format and its path through a test keychain. Writes keep a fixed key
 * order, and reads are strict, accepting only what the writer could produce. The cache remembers
 * damaged texts but reads bytes that are not UTF-8 again each time.
 */
#include <gtest/gtest.h>

#include "src/connections/credential.h"
#include "src/connections/testing/test_keychain.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Loaded = tl::expected<std::optional<Credential>, std::string>;

const Credential kExample{
    .access_token = "a", .refresh_token = "r", .expires_at = 1'700'000'000, .scope = "s", .email = "e@x.org"};
constexpr std::string_view kExampleText
    = R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s","email":"e@x.org"})";

TEST(Credential, WritesTheFixedOrderAndReadsItBack)
{
    EXPECT_EQ(write_credential_json(kExample), std::string(kExampleText));
    // Quotes, backslashes, control bytes, non-ASCII text and the largest 64-bit expiry must all
    // survive a write and read round trip.
    Credential awkward{.access_token = "q\"\\\n\x01",
        .refresh_token = "é",
        .expires_at = UINT64_MAX,
        .scope = "",
        .email = "\u2028"};
    auto text = write_credential_json(awkward);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
        R"({"access_token":"q\"\\\n\u0001","refresh_token":"é","expires_at":18446744073709551615,"scope":"","email":")"
        "\u2028\"}");
    EXPECT_EQ(read_credential_json(*text), awkward);
    // A lone 0xFF byte is not UTF-8, so encoding fails instead of producing a record.
    EXPECT_EQ(write_credential_json({.access_token = "\xff"}).error(), sentences::kCouldNotEncodeConnectionSettings);
}

TEST(Credential, ReadsOnlyWhatItWouldWrite)
{
    // Varies only expires_at, so each case tests the number rule on its own.
    auto with = [](std::string_view expires_at) {
        return R"({"access_token":"a","refresh_token":"r","expires_at":)" + std::string(expires_at)
            + R"(,"scope":"s","email":"e@x.org"})";
    };
    struct Case {
        std::string text;
        bool reads;
    };
    // Other key orders and extra keys, even nested ones with duplicates, are accepted. A duplicate
    // of one of the five keys, a missing key, trailing text or a wrapping array is not.
    const Case cases[] = {
        {std::string(kExampleText), true},
        {"\n " + std::string(kExampleText) + " \t", true},
        {R"({"email":"e@x.org","scope":"s","expires_at":1700000000,"refresh_token":"r","access_token":"a"})", true},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s","email":"e@x.org","extra":{"x":[1,{"y":2,"y":3}]}})",
            true},
        {with("0"), true},
        {with("18446744073709551615"), true},
        {with("18446744073709551616"), false},
        {with("1.5"), false},
        {with("1.0"), false},
        {with("-1"), false},
        {with("-0"), false},
        {with("1e3"), false},
        {with("1E3"), false},
        {with("\"1700000000\""), false},
        {with("null"), false},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s"})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":5,"email":"e@x.org"})", false},
        {R"({"access_token":"a","access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s","email":"e@x.org"})",
            false},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1,"expires_at":1,"scope":"s","email":"e@x.org"})", false},
        {std::string(kExampleText) + "{}", false},
        {"[" + std::string(kExampleText) + "]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_credential_json(c.text).has_value(), c.reads);
    }
}

TEST(Credential, LoadAndSaveThroughTheKeychain)
{
    TestKeychain keychain;
    // Nothing stored loads as an empty optional, not as an error.
    EXPECT_EQ(load_credential(keychain.cache, "gmail"), Loaded(std::nullopt));
    ASSERT_TRUE(save_credential(keychain.cache, "gmail", kExample));
    EXPECT_EQ(keychain.item("gmail"), std::string(kExampleText));
    EXPECT_EQ(load_credential(keychain.cache, "gmail"), Loaded(kExample));

    // Nothing reaches the store when the record cannot be written.
    int writes = keychain.store->writes();
    // 0xC3 starts a two-byte UTF-8 sequence with nothing after it, so it cannot be encoded.
    EXPECT_EQ(save_credential(keychain.cache, "calendar", {.email = "\xc3"}).error(),
        sentences::kCouldNotEncodeConnectionSettings);
    EXPECT_EQ(keychain.store->writes(), writes);
}

TEST(Credential, DamagedRecordsFailEveryLoadFromMemory)
{
    TestKeychain keychain;
    // 1e3 is a number but not an unsigned integer, so the record is damaged although it is valid
    // JSON.
    keychain.put("calendar", R"({"access_token":"a","refresh_token":"r","expires_at":1e3,"scope":"s","email":"e"})");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(load_credential(keychain.cache, "calendar").error(), sentences::kConnectionSettingsDamaged);
    // The text is remembered; only a save or delete moves on.
    EXPECT_EQ(keychain.store->reads(), 1);

    // A single 0x80 byte is a continuation byte on its own, never valid UTF-8, and it gives a
    // different sentence from a damaged record.
    keychain.put("gmail", std::string("\x80", 1));
    // Both loads reach the store again, so reads climb from 1 to 3.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(load_credential(keychain.cache, "gmail").error(), sentences::kInvalidKeychainCredential);
    // Bytes that are not UTF-8 are asked for anew each time.
    EXPECT_EQ(keychain.store->reads(), 3);
}

} // namespace
} // namespace mirel_desktop_lib::connections
