#pragma once
// For the plugin tests: manifests built from a few parts, and a fixture with
// the fake code host, the client and a downloads folder.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto/digest.h"
#include "src/plugins/plugin_client.h"
#include "tests/fakes/fake_code_host.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::plugins::testing {

using nlohmann::json;
using mirel::testing::FakeCodeHost;

inline std::string release_url(const std::string& id, const std::string& version)
{
    return "https://github.com/tolvane-ai/" + id + "/releases/download/v" + version + "/" + id + ".zip";
}

inline std::string release_path(const std::string& id, const std::string& version)
{
    return "/tolvane-ai/" + id + "/releases/download/v" + version + "/" + id + ".zip";
}

inline json artifact(const std::string& url, const std::string& sha256, const std::string& os = "macos",
    const std::string& arch = "arm64")
{
    return {{"os", os}, {"arch", arch}, {"url", url}, {"sha256", sha256}};
}

inline json version(const std::string& number, json artifacts)
{
    return {{"version", number}, {"artifacts", std::move(artifacts)}};
}

inline json manifest(const std::string& id, const std::string& name, json versions)
{
    return {{"plugin_id", id}, {"name", name}, {"description", name + " tools"}, {"license", "MIT"},
        {"capabilities", {{"tools", json::array({{{"name", "lookup"}, {"description", "Looks up."}}})}}},
        {"versions", std::move(versions)}};
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.redirectHere();
        auto made = plugin_http_client();
        ASSERT_TRUE(made) << made.error();
        client_ = *made;
    }
    void TearDown() override { FakeCodeHost::stopRedirecting(); }

    void publish_listing(const std::vector<std::string>& names)
    {
        host_.answer(FakeCodeHost::listingPath(), FakeCodeHost::body(FakeCodeHost::listing(names)));
    }
    void publish_manifest(const std::string& id, const json& body)
    {
        host_.answer(FakeCodeHost::manifestPath(id), FakeCodeHost::body(body.dump()));
    }
    // A manifest of one macOS arm64 version whose archive is `bytes`,
    // published at its release address.
    void publish_plugin(const std::string& id, const std::string& number, const std::string& bytes,
        const std::string& name = "")
    {
        host_.answer(release_path(id, number), FakeCodeHost::body(bytes));
        publish_manifest(id,
            manifest(id, name.empty() ? id : name,
                {version(number, {artifact(release_url(id, number), mirel::sha256Hex(bytes).value())})}));
    }

    mirel::testing::TempDir certificates_;
    FakeCodeHost host_{certificates_.path()};
    PluginHttpClient client_;
    mirel::testing::TempDir home_;
    std::filesystem::path folder_ = home_ / "plugin-downloads";
};

} // namespace mirel_desktop_lib::plugins::testing
