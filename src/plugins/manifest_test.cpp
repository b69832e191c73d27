/*
 * Tests the identifier rule, the listing reader, version ranking, the checks on the chosen
 * artifact, manifest defaults and the stored record. Bodies are built with the test registry's
 * helpers. Each failure is checked against its exact sentence.
 */
#include <gtest/gtest.h>

#include "src/plugins/manifest.h"
#include "src/plugins/testing/test_registry.h"

namespace mirel_desktop_lib::plugins {
namespace {

using namespace testing;
// 64 lower-case hex digits: a checksum that passes is_sha256_text and stays the same after
// lowering.
const std::string kSha(64, 'a');

TEST(PluginIdentifier, Rule)
{
    for (const char* good : {"weather", "a", "A-b_c.d", "x.y", "1"})
        EXPECT_TRUE(is_valid_plugin_id(good)) << good;
    // No leading dot here; it fails only on the ".." search.
    EXPECT_FALSE(is_valid_plugin_id("x..")); // two dots in a row anywhere
    // In order, these fail on: empty, leading dot, "..", slash, space, the non-ASCII bytes of an
    // accented letter, and backslash.
    for (const char* bad : {"", ".hidden", "a..b", "a/b", "a b", "caf\xC3\xA9", "a\\b"})
        EXPECT_FALSE(is_valid_plugin_id(bad)) << bad;
    // 100 bytes is the longest identifier allowed; 101 fails.
    EXPECT_TRUE(is_valid_plugin_id(std::string(100, 'x')));
    EXPECT_FALSE(is_valid_plugin_id(std::string(101, 'x')));
}

TEST(RegistryListing, TakesJsonFilesWithValidStemsInOrder)
{
    // Only "b" and "a" survive. README.md lacks the suffix. ".json" leaves an empty stem,
    // ".hidden" has a leading dot, "a..b" has "..", and "a b" has a space. "C.JSON" is upper case.
    // 5 and "x.json" are not objects. The next two lack a string name.
    json listing = json::array({{{"name", "b.json"}}, {{"name", "README.md"}}, {{"name", ".json"}},
        {{"name", ".hidden.json"}}, {{"name", "a..b.json"}}, {{"name", "a b.json"}}, {{"name", "C.JSON"}}, 5,
        "x.json", {{"path", "y.json"}}, {{"name", 7}}, {{"name", "a.json"}}});
    EXPECT_EQ(read_registry_listing(listing.dump()), (std::vector<std::string>{"b", "a"}));

    json full = json::array();
    for (int n = 0; n < 200; ++n)
        full.push_back(n % 2 ? json{{"name", "p" + std::to_string(n) + ".json"}} : json("x"));
    EXPECT_EQ(read_registry_listing(full.dump())->size(), 100u);
    // A 201st element crosses the entry limit even though it would be skipped.
    full.push_back({{"name", "README.md"}});
    EXPECT_EQ(read_registry_listing(full.dump()), tl::make_unexpected(std::string("Registry has too many entries.")));

    // Malformed JSON and a valid non-array fail with different sentences; an empty array is a
    // valid empty listing.
    EXPECT_EQ(read_registry_listing("[1,"), tl::make_unexpected(std::string("Invalid registry response.")));
    EXPECT_EQ(read_registry_listing("{}"), tl::make_unexpected(std::string("Invalid plugin catalog.")));
    EXPECT_EQ(read_registry_listing("[]"), std::vector<std::string>{});
}

// Returns the chosen version or else the failure sentence, so one string comparison checks either
// outcome.
std::string chosen_version(const json& versions)
{
    auto plugin = read_plugin_manifest(manifest("p", "P", versions).dump(), "p");
    return plugin ? plugin->version : plugin.error();
}

TEST(PluginManifest, VersionRuleAndOrder)
{
    auto mac = [](const std::string& number) {
        return version(number, {artifact(release_url("p", number), kSha)});
    };
    // Parts are compared as numbers: 10 beats 9 in the second part, where a text comparison would
    // pick 1.9.0.
    EXPECT_EQ(chosen_version({mac("1.9.0"), mac("1.10.0")}), "1.10.0");
    // "+1.2.3" reads as 1.2.3, newer than 1.2.2, and keeps its written form.
    EXPECT_EQ(chosen_version({mac("+1.2.3"), mac("1.2.2")}), "+1.2.3");
    // 2^64 - 1 is the largest part accepted.
    EXPECT_EQ(chosen_version({mac("18446744073709551615.0.0"), mac("9.9.9")}), "18446744073709551615.0.0");
    // Each of these fails parse_version: wrong part count, a letter or "-", an empty part, one
    // past 2^64 - 1, a trailing space, or a lone "+". So 0.0.1 is chosen.
    for (const char* ignored : {"1.2", "1.2.3.4", "v1.2.3", "-1.2.3", "1..3", "1.2.", "18446744073709551616.0.0",
             "1.2.3 ", "1.+.3"})
        EXPECT_EQ(chosen_version({mac(ignored), mac("0.0.1")}), "0.0.1") << ignored;
    // Equal numbers keep their order.
    auto first = version("1.0.0", {artifact(release_url("p", "first"), kSha)});
    auto second = version("1.0.0", {artifact(release_url("p", "second"), kSha)});
    auto plugin = read_plugin_manifest(manifest("p", "P", {first, second}).dump(), "p");
    // The stable sort keeps the first of two equal versions, told apart here by their URLs.
    EXPECT_EQ(plugin->url, release_url("p", "first"));
}

TEST(PluginManifest, TheChosenArtifactDecides)
{
    // Upper-case hex is accepted and must come back lowered.
    const std::string upper = "ABCDEF" + std::string(58, '0');
    struct Case {
        json versions;
        std::string outcome; // version or failure
    };
    // Each case holds versions and the expected chosen version or failure sentence. A 63-digit
    // checksum on the newest version fails even though 1.0.0 is sound. Raw-file host, archive path
    // and http each count as an unsupported source.
    const Case cases[] = {
        // Newest has no macOS arm64 artifact: the next version is taken.
        {{version("2.0.0", {artifact(release_url("p", "2"), kSha, "linux")}), version("1.0.0",
              {artifact(release_url("p", "1"), kSha, "macos", "x86_64"), artifact(release_url("p", "1"), kSha)})},
            "1.0.0"},
        {{version("2.0.0", json::array()), version("1.0.0", {artifact(release_url("p", "1"), kSha)})}, "1.0.0"},
        // A broken choice is not replaced by an older version.
        {{version("2.0.0", {artifact(release_url("p", "2"), std::string(63, 'a'))}),
             version("1.0.0", {artifact(release_url("p", "1"), kSha)})},
            "Missing archive checksum."},
        {{version("1.0.0", {artifact(release_url("p", "1"), std::string(63, 'a') + "g")})}, "Missing archive checksum."},
        {{version("1.0.0", {artifact("https://raw.githubusercontent.com/o/r/releases/download/a.zip", kSha)})},
            "Unsupported release source."},
        {{version("1.0.0", {artifact("https://github.com/o/r/archive/a.zip", kSha)})}, "Unsupported release source."},
        {{version("1.0.0", {artifact("http://github.com/o/r/releases/download/a.zip", kSha)})},
            "Unsupported release source."},
        {{version("1.0.0", {artifact("not an address", kSha)})}, "Invalid archive URL."},
        {{version("1.0.0", {{{"os", "macos"}, {"arch", "arm64"}, {"sha256", kSha}}})}, "Missing archive URL."},
        {{version("1.0.0", {artifact(release_url("p", "1"), kSha, "macOS")})}, "No macOS Apple silicon archive."},
        {{version("1.0", {artifact(release_url("p", "1"), kSha)})}, "No macOS Apple silicon archive."},
        {json::array(), "No macOS Apple silicon archive."},
    };
    for (const auto& one : cases)
        EXPECT_EQ(chosen_version(one.versions), one.outcome) << one.versions.dump();

    auto plugin = read_plugin_manifest(
        manifest("p", "P", {version("1.0.0", {artifact(release_url("p", "1"), upper)})}).dump(), "p");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->sha256, "abcdef" + std::string(58, '0'));
}

TEST(PluginManifest, FieldsDefaultsAndIdentity)
{
    // A non-string name, no description or license, and tools missing a description, missing a
    // name, and a bare string.
    json body = {{"plugin_id", "p"}, {"name", 5}, {"capabilities", {{"tools", json::array({{{"name", "a"}},
                                                                             {{"name", "b"}, {"description", "B"}},
                                                                             {{"description", "no name"}}, "c"})}}},
        {"versions", {version("1.0.0", {artifact(release_url("p", "1"), kSha)})}}};
    auto plugin = read_plugin_manifest(body.dump(), "p");
    ASSERT_TRUE(plugin) << plugin.error();
    // Name falls back to the identifier and license to "Unspecified". The nameless tool and the
    // string "c" are dropped.
    EXPECT_EQ(serialize_plugin(*plugin),
        R"({"id":"p","name":"p","description":"","license":"Unspecified","version":"1.0.0","url":")"
            + release_url("p", "1") + R"(","sha256":")" + kSha
            + R"(","tools":[{"name":"a","description":""},{"name":"b","description":"B"}],"downloaded":false})");
    // A read plugin serializes and reads back equal.
    EXPECT_EQ(parse_stored_plugin(serialize_plugin(*plugin)), *plugin);

    EXPECT_EQ(read_plugin_manifest(body.dump(), "q"),
        tl::make_unexpected(std::string("Plugin manifest identifier mismatch.")));
    EXPECT_EQ(read_plugin_manifest("{", "p"), tl::make_unexpected(std::string("Invalid registry manifest.")));
    // "[]" parses but has no plugin_id, so it fails on the identifier before versions are looked
    // at.
    EXPECT_EQ(read_plugin_manifest("[]", "p"), tl::make_unexpected(std::string("Invalid plugin identifier.")));
    EXPECT_EQ(read_plugin_manifest(R"({"plugin_id":"a/b","versions":[]})", "a/b"),
        tl::make_unexpected(std::string("Invalid plugin identifier.")));
    // "versions" as an object, not an array, counts as no versions.
    EXPECT_EQ(read_plugin_manifest(R"({"plugin_id":"p","versions":{}})", "p"),
        tl::make_unexpected(std::string("Plugin has no versions.")));
}

TEST(StoredPlugin, NeedsAllNineKeysWithTheirTypes)
{
    // downloaded is true here, so the round trip shows the flag is carried.
    Plugin plugin{"p", "P", "", "MIT", "1.0.0", "u", kSha, {{"t", ""}}, true};
    json stored = json::parse(serialize_plugin(plugin));
    EXPECT_EQ(parse_stored_plugin(stored.dump()), plugin);
    // Unknown keys are ignored on reading.
    stored["extra"] = 1;
    EXPECT_EQ(parse_stored_plugin(stored.dump()), plugin);
    // Removing any one of the nine keys fails the read.
    for (const char* key : {"id", "name", "description", "license", "version", "url", "sha256", "tools", "downloaded"}) {
        json missing = stored;
        missing.erase(key);
        EXPECT_FALSE(parse_stored_plugin(missing.dump())) << key;
    }
    json mistyped = stored;
    mistyped["downloaded"] = "true";
    EXPECT_FALSE(parse_stored_plugin(mistyped.dump()));
    // Unlike the manifest reader, a stored tool needs its description.
    json toolWithoutDescription = stored;
    toolWithoutDescription["tools"] = json::array({{{"name", "t"}}});
    EXPECT_FALSE(parse_stored_plugin(toolWithoutDescription.dump()));
}

} // namespace
} // namespace mirel_desktop_lib::plugins
