// The plugin commands of mirel-desktop through its page bridge, against the
// fake code host on loopback HTTPS: the answer on the bridge line and the
// stored record are one and the same text.

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "tests/fakes/fake_code_host.h"
#include "tests/support/desktop_bridge.h"

namespace mirel::testing {
namespace {

std::string upperCase(std::string text)
{
    // Each byte goes through unsigned char first, because std::toupper is undefined for negative
    // char values other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// certificates_ is declared before host_, so it is built first and its folder exists when host_ is
// given that path.
class PluginBridgeTest : public DesktopBridge {
protected:
    TempDir certificates_;
    FakeCodeHost host_{certificates_.path()};
};

TEST_F(PluginBridgeTest, DownloadAnswersTheStoredRecordAndTheCatalogMarksIt)
{
    const std::string archive = "PK\x03\x04 weather archive";
    const std::string release = "/tolvane-ai/weather/releases/download/v1.4.0/weather.zip";
    host_.answer(release, FakeCodeHost::body(archive));
    json manifest = {{"plugin_id", "weather"}, {"name", "Weather"},
        {"versions", {{{"version", "1.4.0"}, {"artifacts", {{{"os", "macos"}, {"arch", "arm64"},
                                                 {"url", "https://github.com" + release},
                                                 {"sha256", upperCase(sha256Hex(archive).value())}}}}}}}};
    host_.answer(FakeCodeHost::manifestPath("weather"), FakeCodeHost::body(manifest.dump()));
    host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body(FakeCodeHost::listing({"weather.json"})));
    // All three answers are registered before the desktop starts, and the desktop gets the host's
    // environment.
    start(host_.environment());

    // rawAnswer gives the bridge line as text, so the comparisons below also fix key order and
    // spacing.
    const std::string line = rawAnswer(1, "plugin_download", {{"id", "weather"}, {"expectedVersion", "1.4.0"}});
    const std::string record = R"({"id":"weather","name":"Weather","description":"","license":"Unspecified",)"
                               R"("version":"1.4.0","url":"https://github.com)"
        + release + R"(","sha256":")" + sha256Hex(archive).value() + R"(","tools":[],"downloaded":true})";
    // The resolved value is the very text later found in the stored record file.
    EXPECT_EQ(line, R"({"id":1,"resolve":)" + record + "}");
    auto folder = home_ / "data/com.mirel.desktop/plugin-downloads";
    EXPECT_EQ(*readWholeFile(folder / "weather.json"), record);
    // The archive is stored under id, version, os and arch, here "weather-1.4.0-macos-arm64.zip",
    // holding the served bytes unchanged.
    EXPECT_EQ(*readWholeFile(folder / "weather-1.4.0-macos-arm64.zip"), archive);

    // The catalog repeats the stored record byte for byte inside its plugins array, with a null
    // warning.
    EXPECT_EQ(rawAnswer(2, "plugin_catalog", json::object()), R"({"id":2,"resolve":{"plugins":[)" + record
            + R"(],"warning":null}})");

    // An identifier containing a slash is rejected with a sentence, under the request's own id.
    EXPECT_EQ(rawAnswer(3, "plugin_download", {{"id", "a/b"}, {"expectedVersion", "1.4.0"}}),
        R"({"id":3,"reject":"Invalid plugin identifier."})");
}

} // namespace
} // namespace mirel::testing
