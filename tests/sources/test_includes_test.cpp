// Test support stays with the tests: no file that a program is built from
// includes a harness, a fixture or anything else from a test folder, so the
// rooms of common/, native/ and src/ never lean on their own tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sources/source_includes.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

TEST(TestSupport, IsRecognisedByFolderAndName)
{
    struct Case {
        const char* path;
        bool testHeader;
        bool testSource;
    } cases[] = {
        {"native/notch/testing/ModelHarness.h", true, true},
        {"native/notch/Inbound_fuzz.cpp", false, true},
        {"tests/support/child_harness.h", true, true},
        {"src/connections/sign_in/testing/sign_in_fixture.h", true, true},
        {"src/program/testing/test_app.h", true, true},
        // Named for what it is, known by its folder.
        {"src/keychain/testing/memory_secret_store.h", true, true},
        {"native/notch/menu/MenuActions_test.cpp", false, true},
        {"native/notch/voice/listen/SoundServer_test.cpp", false, true},
        // Test hooks are part of the programs: they are read in every build.
        {"common/test_hooks.h", false, false},
        {"common/http/test_redirect.cpp", false, false},
        {"common/http/test_redirect.h", false, false},
        {"native/notch/Controller.h", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isTestHeader(c.path), c.testHeader);
        EXPECT_EQ(isTestSource(c.path), c.testSource);
    }
}

TEST(TestSupport, IsIncludedByNoProgramSource)
{
    const auto root = sourceDirectory();
    std::vector<std::string> offending;
    int productionFiles = 0;
    for (const char* folder : {"common", "native", "src"}) {
        for (const auto& file : cppFilesUnder(root, folder)) {
            if (isTestSource(file))
                continue;
            ++productionFiles;
            for (const auto& include : quotedIncludes(root, file))
                if (isTestHeader(include.header))
                    offending.push_back(include.where() + " includes " + include.header);
        }
    }
    ASSERT_GT(productionFiles, 300) << "the sources were not read";
    EXPECT_EQ(offending, std::vector<std::string>{}) << "move the shared part out of the test support";
}

// A folder of whole-program tests holds the tests alone: what they share
// is test support, which lies where the support is looked for (a testing/
// folder, tests/support/), not among the tests that use it.
TEST(TestSupport, LiesApartFromTheWholeProgramTests)
{
    const auto root = sourceDirectory();
    std::vector<std::string> misplaced;
    int tests = 0;
    for (const char* folder : {"tests/e2e", "common", "native", "src"}) {
        for (const auto& file : cppFilesUnder(root, folder)) {
            if (!file.starts_with("tests/e2e/") && file.find("/tests/") == std::string::npos)
                continue;
            if (file.ends_with("_test.cpp"))
                ++tests;
            else
                misplaced.push_back(file);
        }
    }
    ASSERT_GT(tests, 50) << "the whole-program tests were not read";
    EXPECT_EQ(misplaced, std::vector<std::string>{}) << "move test support to tests/support/ or a testing/ folder";
}

} // namespace
} // namespace mirel::testing
