// The hooks that point updates and TLS at loopback fakes work in test
// builds and do nothing in a release build. This file is built twice, as the
// test build compiles the two readers of those hooks and once more with the
// release definition, so a release build's behaviour is checked without a
// second build of the whole tree.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/http/test_redirect.h"
#include "src/lib/context.h"

namespace mirel {
namespace {

#ifdef MIREL_RELEASE
constexpr bool kHooksHonoured = false;
#define TRUST_HOOKS TrustHooksOfAReleaseBuild
#else
constexpr bool kHooksHonoured = true;
#define TRUST_HOOKS TrustHooksOfATestBuild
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
    auto redirect = http::testRedirect();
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

} // namespace
} // namespace mirel
