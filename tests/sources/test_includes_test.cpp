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

} // namespace
} // namespace mirel::testing
