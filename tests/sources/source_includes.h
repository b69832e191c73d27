#pragma once
// What the checks of the sources read of the source tree: the C++ files of a
// folder, which of them belong to the tests, and what each includes.

#include <filesystem>
#include <string>
#include <vector>

namespace mirel::testing {

// Headers that only tests may include: whatever sits in a test folder, and
// whatever is named for the tests it serves. The test hooks (test_hooks.h,
// test_redirect.h) are not among them: every program reads them.
bool isTestHeader(const std::string& relative);

// A test header, or a test's own source: unit, whole-program and display
// tests end in _test, fuzz targets in _fuzz.
bool isTestSource(const std::string& relative);

// The C++ sources and headers under `folder` of the source tree, named from
// the tree's root, in a fixed order.
std::vector<std::string> cppFilesUnder(const std::filesystem::path& root, const std::string& folder);

struct Include {
    std::string file; // the including file, from the source tree's root
    int line = 0;
    std::string header; // from the source tree's root

    std::string where() const { return file + ":" + std::to_string(line); }
};

// The quoted includes of `file` (named from the root), each header named from
// the root: written from there, or beside the including file.
std::vector<Include> quotedIncludes(const std::filesystem::path& root, const std::string& file);

// The system includes of `file` (named from the root), each header as
// written between the angle brackets.
std::vector<Include> systemIncludes(const std::filesystem::path& root, const std::string& file);

} // namespace mirel::testing
