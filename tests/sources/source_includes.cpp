/*
 * Reads the source tree as plain text for the layer and test-support checks. cppFilesUnder lists a
 * folder's C++ files as sorted paths from the root, which quotedIncludes and systemIncludes then
 * scan line by line for #include directives. isTestHeader and isTestSource sort paths by folder
 * and file-name patterns alone, never by content.
 */
#include "tests/sources/source_includes.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace mirel::testing {

namespace fs = std::filesystem;

bool isTestHeader(const std::string& relative)
{
    // The trailing slash means only a folder counts: a path segment "tests/", "testing/" or
    // "fakes/" anywhere in the relative path.
    static const std::regex testFolder("(^|/)(tests|testing|fakes)/");
    // Matched against the file name only, ignoring case; the lookahead keeps test_hooks and
    // test_redirect out while test_app.h still matches.
    static const std::regex testName("fixture|harness|testing|^test_(?!hooks|redirect)", std::regex::icase);
    const std::string name = fs::path(relative).filename().string();
    return std::regex_search(relative, testFolder) || std::regex_search(name, testName);
}

bool isTestSource(const std::string& relative)
{
    static const std::regex testSource("_(test|fuzz)\\.cpp$");
    return std::regex_search(relative, testSource) || isTestHeader(relative);
}

std::vector<std::string> cppFilesUnder(const fs::path& root, const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const std::string name = entry.path().filename().string();
        // Generated ".cpp.in" templates count as sources too.
        const bool cpp = name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".cpp.in");
        if (entry.is_regular_file() && cpp)
            files.push_back(entry.path().lexically_relative(root).generic_string());
    }
    // Directory iteration has no fixed order, so sorting keeps the lists and failure messages
    // reproducible.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Include> quotedIncludes(const fs::path& root, const std::string& file)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> found;
    std::ifstream in(root / file);
    const fs::path folder = fs::path(file).parent_path();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, include))
            continue;
        fs::path header = match[1].str();
        // The root wins: only when the header is absent there but present beside the includer is
        // it rebuilt from the includer's folder, so "reader.h" in src/notch/notch.cpp becomes
        // src/notch/reader.h; a header found in neither place is kept as written.
        if (!fs::exists(root / header) && fs::exists(root / folder / header))
            header = folder / header;
        // lexically_normal folds "./" and "../", so "src/a/../b/x.h" compares as "src/b/x.h".
        found.push_back({file, number, header.lexically_normal().generic_string()});
    }
    return found;
}

std::vector<Include> systemIncludes(const fs::path& root, const std::string& file)
{
    static const std::regex include(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    std::vector<Include> found;
    std::ifstream in(root / file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, match, include))
            found.push_back({file, number, match[1].str()});
    }
    return found;
}

} // namespace mirel::testing
