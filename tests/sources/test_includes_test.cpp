// Test support stays with the tests: no file that a program is built from
// includes a harness, a fixture or anything else from a test folder, so the
// rooms of common/, native/ and src/ never lean on their own tests.

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// Headers that only tests may include: whatever sits in a test folder, and
// whatever is named for the tests it serves. The test hooks (test_hooks.h,
// test_redirect.h) are not among them: every program reads them.
bool isTestHeader(const std::string& relative)
{
    static const std::regex testFolder("(^|/)(tests|testing|fuzz|fakes)/");
    static const std::regex testName("fixture|harness|testing|^test_(?!hooks|redirect)", std::regex::icase);
    const std::string name = fs::path(relative).filename().string();
    return std::regex_search(relative, testFolder) || std::regex_search(name, testName);
}

// Unit, whole-program and display tests end in _test, fuzz targets in _fuzz.
bool isTestSource(const std::string& relative)
{
    static const std::regex testSource("_(test|fuzz)\\.cpp$");
    return std::regex_search(relative, testSource) || isTestHeader(relative);
}

struct Include {
    std::string from; // file:line
    std::string header; // from the source folder
};

// The quoted includes of a file, each named from the source folder: written
// from there, or beside the including file.
std::vector<Include> quotedIncludes(const fs::path& root, const fs::path& file)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> found;
    std::ifstream in(file);
    int number = 0;
    const std::string from = file.lexically_relative(root).generic_string();
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, include))
            continue;
        fs::path header = match[1].str();
        if (!fs::exists(root / header) && fs::exists(file.parent_path() / header))
            header = (file.parent_path() / header).lexically_relative(root);
        found.push_back({from + ":" + std::to_string(number), header.lexically_normal().generic_string()});
    }
    return found;
}

TEST(TestSupport, IsRecognisedByFolderAndName)
{
    struct Case {
        const char* path;
        bool testHeader;
        bool testSource;
    } cases[] = {
        {"native/notch/testing/ModelHarness.h", true, true},
        {"native/notch/fuzz/Inbound_fuzz.cpp", true, true},
        {"tests/support/child_harness.h", true, true},
        {"src/connections/sign_in/sign_in_fixture.h", true, true},
        {"src/lib/test_app.h", true, true},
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
    const fs::path root = sourceDirectory();
    std::vector<std::string> offending;
    int productionFiles = 0;
    for (const char* folder : {"common", "native", "src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            if (isTestSource(entry.path().lexically_relative(root).generic_string()))
                continue;
            ++productionFiles;
            for (const auto& [from, header] : quotedIncludes(root, entry.path()))
                if (isTestHeader(header))
                    offending.push_back(from + " includes " + header);
        }
    }
    ASSERT_GT(productionFiles, 300) << "the sources were not read";
    EXPECT_EQ(offending, std::vector<std::string>{}) << "move the shared part out of the test support";
}

} // namespace
} // namespace mirel::testing
