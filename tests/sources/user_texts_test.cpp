// The programs speak of what a Linux desktop has: no text spelled out in
// common/, src/, native/ or controller/ (nor the shipped model catalog)
// names a macOS thing, except the ones docs/linux-texts.md keeps, each with
// its reason; and its table of changed texts holds: every old text is gone,
// every new one is there. A sentence that two programs show is written once.

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sources/source_literals.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Test code, fakes and fuzz targets show nothing to a user.
bool isTestSource(const std::filesystem::path& path)
{
    static const std::regex testName("test|fuzz|fixture|harness", std::regex::icase);
    const std::string text = path.generic_string();
    return std::regex_search(path.filename().string(), testName) || text.find("/testing/") != std::string::npos
        || text.find("/fakes/") != std::string::npos;
}

struct Text {
    std::string where; // file:line
    std::string text;
};

void collectJsonTexts(const nlohmann::json& value, const std::string& where, std::vector<Text>& out)
{
    if (value.is_string())
        out.push_back({where, value.get<std::string>()});
    for (const auto& item : value.is_structured() ? value : nlohmann::json::array())
        collectJsonTexts(item, where, out);
}

// Every text the programs spell out.
std::vector<Text> programTexts()
{
    const std::filesystem::path root = sourceDirectory();
    std::vector<Text> texts;
    for (const char* folder : {"common", "src", "native", "controller"}) {
        for (auto walk = std::filesystem::recursive_directory_iterator(root / folder);
             walk != std::filesystem::recursive_directory_iterator(); ++walk) {
            const auto& entry = *walk;
            const auto& path = entry.path();
            // The page's packages are not ours.
            if (entry.is_directory() && path.filename() == "node_modules")
                walk.disable_recursion_pending();
            if (!entry.is_regular_file() || isTestSource(path))
                continue;
            const std::string extension = path.extension().string();
            const std::string relative = path.lexically_relative(root).generic_string();
            if (extension == ".json") {
                if (path.filename() != "catalog.json")
                    continue; // the page's package and compiler settings
                collectJsonTexts(nlohmann::json::parse(readFile(path)), relative, texts);
                continue;
            }
            SourceLanguage language;
            if (extension == ".cpp" || extension == ".h" || extension == ".in")
                language = SourceLanguage::cpp;
            else if (extension == ".ts" || extension == ".js" || extension == ".html")
                language = SourceLanguage::typescript;
            else
                continue;
            const std::string source = readFile(path);
            if (extension == ".html") {
                texts.push_back({relative, source});
                continue;
            }
            for (auto& literal : sourceLiterals(source, language))
                texts.push_back({relative + ":" + std::to_string(literal.line), std::move(literal.text)});
        }
    }
    return texts;
}

bool namesMacThing(const std::string& text)
{
    static const std::regex words("\xE2\x8C\x98|finder|macos|keychain|this mac\\b", std::regex::icase);
    return std::regex_search(text, words);
}

// The rows of the first table under `heading` in the document of the texts
// changed for Linux, cell by cell, each cell's surrounding double quotes
// removed.
std::vector<std::vector<std::string>> textsTable(const std::string& heading)
{
    std::istringstream document(readFile(sourceDirectory() / "docs/linux-texts.md"));
    std::vector<std::vector<std::string>> rows;
    bool inSection = false;
    bool inTable = false;
    for (std::string line; std::getline(document, line);) {
        if (line.starts_with("#")) {
            if (inSection)
                break;
            inSection = line == heading;
            continue;
        }
        if (!inSection)
            continue;
        if (!line.starts_with("|")) {
            if (inTable)
                break;
            continue;
        }
        bool first = !inTable;
        inTable = true;
        if (first || line.starts_with("|---") || line.starts_with("| ---"))
            continue; // the header and its rule
        std::vector<std::string> cells;
        std::istringstream split(line.substr(1));
        for (std::string cell; std::getline(split, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
                cell = cell.substr(1, cell.size() - 2);
            cells.push_back(cell);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

constexpr const char* kChangedHeading = "## Texts changed for a Linux desktop";
constexpr const char* kKeptHeading = "## Texts kept as they are";

TEST(SourceLiterals, AreTheTextsAProgramHolds)
{
    struct Case {
        const char* name;
        const char* source;
        SourceLanguage language;
        std::vector<std::string> texts;
    } cases[] = {
        {"comments and includes", "#include \"src/keychain.h\"\n// \"Keychain\"\n/* \"x\" */ f(\"a\");",
            SourceLanguage::cpp, {"a"}},
        {"adjacent literals join", "auto s = \"Best fit for this \" // why\n  \"Mac\";", SourceLanguage::cpp,
            {"Best fit for this Mac"}},
        {"escapes", R"(f("Mirel\xE2\x80\x99s \"x\"\n", u8"\u2318");)", SourceLanguage::cpp,
            {"Mirel\xE2\x80\x99s \"x\"\n", "\xE2\x8C\x98"}},
        {"raw strings and characters", "auto r = R\"x(a \"b\" c)x\"; char q = '\"'; int n = 1'000;",
            SourceLanguage::cpp, {"a \"b\" c"}},
        {"quotes of both kinds", R"(const a = 'it\'s'; const b = "x";)", SourceLanguage::typescript,
            {"it's", "x"}},
        {"templates and patterns", "const t = `Hello ${name.map((n) => `x`)} there`; const r = /'\"/g; a / 2 / 3;",
            SourceLanguage::typescript, {"Hello {} there"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (const auto& literal : sourceLiterals(c.source, c.language))
            texts.push_back(literal.text);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(UserTexts, NameWhatALinuxDesktopHas)
{
    std::set<std::string> kept;
    for (const auto& row : textsTable(kKeptHeading)) {
        ASSERT_GE(row.size(), 3u) << "a kept text needs its place and its reason";
        EXPECT_FALSE(row[2].empty()) << row[0] << " is kept without a reason";
        kept.insert(row[0]);
    }
    ASSERT_FALSE(kept.empty()) << "no table under " << kKeptHeading;

    const auto texts = programTexts();
    ASSERT_GT(texts.size(), 1000u) << "the sources were not read";
    std::vector<std::string> unexplained;
    std::set<std::string> seen;
    for (const auto& [where, text] : texts) {
        seen.insert(text);
        if (!namesMacThing(text))
            continue;
        if (!kept.contains(text))
            unexplained.push_back(where + ": \"" + text + "\"");
    }
    EXPECT_EQ(unexplained, std::vector<std::string>{}) << "change these, or list them in docs/linux-texts.md as kept";
    // A kept text that no program holds any more leaves the list.
    for (const auto& text : kept)
        EXPECT_TRUE(seen.contains(text)) << "\"" << text << "\" is listed as kept, but no source holds it";
}

TEST(UserTexts, TheDocumentListsEachChangeAsMade)
{
    const auto rows = textsTable(kChangedHeading);
    ASSERT_FALSE(rows.empty()) << "no table under " << kChangedHeading;
    std::set<std::string> texts;
    for (const auto& [where, text] : programTexts())
        texts.insert(text);
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        EXPECT_FALSE(texts.contains(row[0])) << "the old text is still in the sources";
        EXPECT_TRUE(texts.contains(row[1])) << "the new text \"" << row[1] << "\" is in no source";
        EXPECT_FALSE(row[2].empty()) << "a change needs its reason";
    }
}

// The sentences headers of the programs, and the one of the sentences that
// more than one of them shows.
const char* const kSentencesHeaders[] = {
    "common/sentences.h",
    "src/sentences.h",
    "native/notch/Sentences.h",
    "native/llama/Sentences.h",
};

TEST(UserTexts, ASentenceTwoProgramsShowIsWrittenOnce)
{
    // A text of words: a lone word or mark (a label, the end of a sentence
    // put together) may well mean two things in two places.
    std::map<std::string, std::map<std::string, int>> linesOfText; // text, header, line
    for (const char* header : kSentencesHeaders) {
        const auto literals = sourceLiterals(readFile(sourceDirectory() / header), SourceLanguage::cpp);
        ASSERT_FALSE(literals.empty()) << header << " holds no text";
        for (const auto& literal : literals)
            if (literal.text.find(' ') != std::string::npos)
                linesOfText[literal.text].emplace(header, literal.line);
    }
    std::vector<std::string> repeated;
    for (const auto& [text, lines] : linesOfText) {
        if (lines.size() < 2)
            continue;
        std::string places;
        for (const auto& [header, line] : lines)
            places += " " + header + ":" + std::to_string(line);
        repeated.push_back("\"" + text + "\" in" + places);
    }
    EXPECT_EQ(repeated, std::vector<std::string>{})
        << "write a sentence that two programs show in common/sentences.h, and name it in each program's header";
}

} // namespace
} // namespace mirel::testing
