// The hooks that point updates and TLS at loopback fakes, and every other
// test hook, work in test builds and do nothing in a release build. This
// file is built twice, as the test build compiles the readers of those hooks
// and once more with the release definition, so a release build's behaviour
// is checked without a second build of the whole tree. In the test build, a
// scan of the sources shows that no program reads a hook around `read`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/http/test_redirect.h"
#include "common/test_hooks.h"
#include "src/program/context.h"
#include "tests/sources/source_includes.h"

namespace mirel_desktop_lib {
namespace {

#ifdef MIREL_RELEASE
constexpr bool kHooksHonoured = false;
#define TRUST_HOOKS TrustHooksOfAReleaseBuild
#define EVERY_TEST_HOOK EveryTestHookOfAReleaseBuild
#else
constexpr bool kHooksHonoured = true;
#define TRUST_HOOKS TrustHooksOfATestBuild
#define EVERY_TEST_HOOK EveryTestHookOfATestBuild
#endif

constexpr const char* kCompiledEndpoint = "https://updates.mirel.example/manifest";
constexpr const char* kCompiledKey = "compiled-in key";

class TRUST_HOOKS : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("MIREL_TEST_CONNECT_TO", "updates.mirel.example:443:127.0.0.1:8443", 1);
        ::setenv("MIREL_TEST_CA_FILE", "/tmp/test-ca.pem", 1);
        ::setenv("MIREL_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:8443/manifest", 1);
        ::setenv("MIREL_TEST_UPDATE_PUBKEY", "test key", 1);
    }
    void TearDown() override
    {
        for (const char* name :
            {"MIREL_TEST_CONNECT_TO", "MIREL_TEST_CA_FILE", "MIREL_TEST_UPDATE_ENDPOINT", "MIREL_TEST_UPDATE_PUBKEY"})
            ::unsetenv(name);
    }
};

TEST_F(TRUST_HOOKS, RedirectTheConnectionToLoopback)
{
    auto redirect = mirel::http::testRedirect();
    if (kHooksHonoured) {
        EXPECT_EQ(redirect.connectTo, std::vector<std::string>{"updates.mirel.example:443:127.0.0.1:8443"});
        EXPECT_EQ(redirect.caFile, "/tmp/test-ca.pem");
    } else {
        EXPECT_TRUE(redirect.connectTo.empty());
        EXPECT_FALSE(redirect.caFile);
    }
}

TEST_F(TRUST_HOOKS, ReplaceTheUpdateEndpointAndKey)
{
    auto context = mirel_desktop_lib::generate_context();
    ASSERT_TRUE(context);
    if (kHooksHonoured) {
        EXPECT_EQ(context->updater.endpoints, std::vector<std::string>{"https://127.0.0.1:8443/manifest"});
        EXPECT_EQ(context->updater.pubkey, "test key");
    } else {
        EXPECT_EQ(context->updater.endpoints, std::vector<std::string>{kCompiledEndpoint});
        EXPECT_EQ(context->updater.pubkey, kCompiledKey);
    }
}

// Spelled out, since a release build does not have every name.
const std::vector<const char*> kEveryHook = {"MIREL_TEST_HARDWARE_PROFILE", "MIREL_TEST_CONNECT_TO",
    "MIREL_TEST_CA_FILE", "MIREL_TEST_UPDATE_ENDPOINT", "MIREL_TEST_UPDATE_PUBKEY", "MIREL_TEST_FOLDER_OPENER",
    "MIREL_TEST_FILE_PANEL", "MIREL_TEST_SCREEN_CAPTURE_PROGRAM", "MIREL_TEST_SCREEN_ACCESS", "MIREL_TEST_NOTCH",
    "MIREL_TEST_WIDGET_RESTART_PAUSE_MS", "MIREL_TEST_SERVER_WATCH", "MIREL_TEST_SERVICE_WATCH", "MIREL_TEST_PAGE_WATCH",
    "MIREL_TEST_WIDGET_TIMINGS", "MIREL_TEST_AUDIO_INPUT", "MIREL_TEST_AUDIO_OUTPUT"};

TEST(EVERY_TEST_HOOK, IsReadOnlyByATestBuild)
{
    for (const char* name : kEveryHook) {
        SCOPED_TRACE(name);
        ::setenv(name, "set", 1);
        const char* value = mirel::test_hooks::read(name);
        if (!kHooksHonoured) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, "set");
        }
        ::setenv(name, "", 1);
        EXPECT_EQ(mirel::test_hooks::read(name), nullptr);
        ::unsetenv(name);
    }
}

#ifndef MIREL_RELEASE
// A line of a program's source that reaches a hook other than through
// `read`: an environment read that names one, or a hook's name handed to
// anything else (a helper of its own that reads the variable).
bool bypasses_the_gate(const std::string& line)
{
    static const std::regex environmentRead(R"((getenv|secure_getenv|qgetenv|qEnvironmentVariable\w*)\s*\()");
    if (std::regex_search(line, environmentRead) && line.find("MIREL_TEST_") != std::string::npos)
        return true;
    static const std::regex hookUse(R"((read\(\s*)?(mirel::)?test_hooks::(k\w+))");
    for (std::sregex_iterator use(line.begin(), line.end(), hookUse), end; use != end; ++use) {
        // The resource folder is no test hook: a release build honours it.
        if (!(*use)[1].matched && (*use)[3] != "kResourceDir")
            return true;
    }
    return false;
}

TEST(EVERY_TEST_HOOK, AreReadOnlyThroughTheGate)
{
    EXPECT_TRUE(bypasses_the_gate("    const char* a = std::getenv(test_hooks::kNotch);"));
    EXPECT_TRUE(bypasses_the_gate("    auto b = qEnvironmentVariable(\"MIREL_TEST_NOTCH\");"));
    EXPECT_TRUE(bypasses_the_gate("    if (auto c = nonEmptyEnvPath(mirel::test_hooks::kFolderOpener))"));
    EXPECT_FALSE(bypasses_the_gate("    if (const char* d = mirel::test_hooks::read(mirel::test_hooks::kNotch))"));
    EXPECT_FALSE(bypasses_the_gate("    auto e = nonEmptyEnvPath(mirel::test_hooks::kResourceDir);"));

    const std::filesystem::path root = MIREL_SOURCE_DIR;
    std::vector<std::string> bypasses;
    for (const char* folder : {"common", "src", "native"}) {
        for (const auto& file : mirel::testing::cppFilesUnder(root, folder)) {
            // Tests, their fixtures and harnesses read what they like.
            if (mirel::testing::isTestSource(file) || file == "common/test_hooks.h")
                continue;
            std::ifstream in(root / file);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (bypasses_the_gate(line))
                    bypasses.push_back(file + ":" + std::to_string(number));
            }
        }
    }
    EXPECT_EQ(bypasses, std::vector<std::string>{});
}
#endif

} // namespace
} // namespace mirel_desktop_lib
