// The README and the documents in docs/ hold together as they move: every
// link between them reaches a file and a heading that are there, the README
// leads to every document, and prose keeps to the width the documents are
// written at, so they read alike in a terminal and in a diff.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// Prose lines may hold at most this many code points.
constexpr std::size_t kWidth = 80;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A heading's anchor as the code host makes it: lower case, punctuation
// dropped, spaces turned to hyphens.
std::string anchorOf(const std::string& heading)
{
    std::string anchor;
    // Starts past the leading hashes; the space after them adds nothing because the anchor is
    // still empty, so "# Mirel" gives "mirel".
    for (std::size_t i = heading.find_first_not_of('#'); i < heading.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(heading[i]);
        // Apostrophes, commas and '+' are dropped, so "After the desktop's Alt+Tab" becomes
        // "after-the-desktops-alttab".
        if (c == ' ')
            anchor += anchor.empty() ? "" : "-";
        else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            anchor += static_cast<char>(std::tolower(c));
    }
    return anchor;
}

// Whether the line is prose: not in a fenced block, not a table row, not an
// indented code line. `fenced` follows the fences line by line.
bool isProse(const std::string& line, bool& fenced)
{
    if (line.starts_with("```")) {
        // The opening fence and the closing fence both flip the state and both count as not prose,
        // so `fenced` must be carried across every line of the document in order.
        fenced = !fenced;
        return false;
    }
    return !fenced && !line.starts_with("|") && !line.starts_with("    ");
}

std::size_t codePoints(const std::string& line)
{
    // Counts the bytes that are not UTF-8 continuation bytes, so "é" counts as one.
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Link {
    int line;
    std::string target; // a path, a path with "#anchor", or "#anchor"
};

// The links of the document's prose and tables, outside code.
std::vector<Link> linksOf(const std::string& text)
{
    // Captures the target of "](target)", which may hold neither whitespace nor ')'.
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    std::vector<Link> out;
    bool fenced = false;
    int number = 0;
    for (const auto& line : lines(text)) {
        ++number;
        if (line.starts_with("```"))
            fenced = !fenced;
        // Unlike isProse, this keeps table rows, so links in table cells are checked.
        if (fenced || line.starts_with("```") || line.starts_with("    "))
            continue;
        // Code spans can hold brackets of their own.
        const std::string bare = std::regex_replace(line, std::regex("`[^`]*`"), "");
        for (std::sregex_iterator it(bare.begin(), bare.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            // Web and mail links are left alone; only links within the sources are checked.
            if (!target.starts_with("http://") && !target.starts_with("https://") && !target.starts_with("mailto:"))
                out.push_back({number, target});
        }
    }
    return out;
}

std::set<std::string> anchorsOf(const std::string& text)
{
    std::set<std::string> anchors;
    bool fenced = false;
    for (const auto& line : lines(text)) {
        // Lines starting with '#' inside fences, such as shell comments, are not taken as
        // headings.
        if (isProse(line, fenced) && line.starts_with("#"))
            anchors.insert(anchorOf(line));
    }
    return anchors;
}

std::vector<fs::path> documents()
{
    const fs::path root = sourceDirectory();
    std::vector<fs::path> out{root / "README.md"};
    for (const auto& entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md")
            out.push_back(entry.path());
    // Sorts only the docs/ entries and keeps the README first, which the README test relies on
    // when it skips the first entry.
    std::sort(out.begin() + 1, out.end());
    return out;
}

TEST(Documents, ReadTheirLinksAndHeadingsAsTheCodeHostDoes)
{
    const struct {
        const char* heading;
        const char* anchor;
    } anchors[] = {
        {"# Mirel", "mirel"},
        {"## The keyboard, files and the reply's text", "the-keyboard-files-and-the-replys-text"},
        {"### It chats; it neither speaks nor listens", "it-chats-it-neither-speaks-nor-listens"},
        {"## mirel-notch, the widget", "mirel-notch-the-widget"},
        {"## After the desktop's Alt+Tab", "after-the-desktops-alttab"},
    };
    for (const auto& c : anchors)
        EXPECT_EQ(anchorOf(c.heading), c.anchor) << c.heading;

    const std::string text = "See [a](docs/a.md) and [b](b.md#part), [c](#here) and [web](https://x.org/).\n"
                             "`[not](a link)` beside [d](d.md)\n"
                             "\n"
                             "    [code](e.md)\n"
                             "```\n"
                             "[fenced](f.md)\n"
                             "```\n"
                             "| [cell](g.md) |\n";
    std::vector<std::string> targets;
    for (const auto& link : linksOf(text))
        targets.push_back(link.target);
    // The code span, the indented line and the fenced line yield no link, and the web link is
    // dropped.
    EXPECT_EQ(targets, (std::vector<std::string>{"docs/a.md", "b.md#part", "#here", "d.md", "g.md"}));

    bool fenced = false;
    std::vector<bool> prose;
    for (const auto& line : lines(text))
        prose.push_back(isProse(line, fenced));
    // Only the two plain lines and the blank line are prose; the indented line, the fenced block
    // and the table row are not.
    EXPECT_EQ(prose, (std::vector<bool>{true, true, true, false, false, false, false, false}));
}

TEST(Documents, LinkToFilesAndHeadingsThatAreThere)
{
    std::map<fs::path, std::set<std::string>> anchors;
    // Keyed by canonical path, so different relative spellings of one file find the same anchors.
    for (const auto& path : documents())
        anchors[fs::weakly_canonical(path)] = anchorsOf(readFile(path));

    std::vector<std::string> broken;
    for (const auto& path : documents()) {
        for (const auto& [line, target] : linksOf(readFile(path))) {
            const auto hash = target.find('#');
            const std::string file = target.substr(0, hash);
            // A bare "#anchor" points into the linking document; other paths are relative to that
            // document's folder.
            const fs::path linked = fs::weakly_canonical(file.empty() ? path : path.parent_path() / file);
            const std::string where = path.filename().string() + ":" + std::to_string(line) + ": " + target;
            if (!fs::exists(linked)) {
                broken.push_back(where + " (no such file)");
                continue;
            }
            if (hash == std::string::npos)
                continue;
            const auto known = anchors.find(linked);
            const std::set<std::string> headings
                = known != anchors.end() ? known->second : anchorsOf(readFile(linked));
            if (!headings.contains(target.substr(hash + 1)))
                broken.push_back(where + " (no such heading)");
        }
    }
    // Collects every broken link before a single comparison, so a failure lists them all with file
    // and line.
    EXPECT_EQ(broken, std::vector<std::string>{});
}

TEST(Documents, TheReadmeLeadsToEveryDocument)
{
    std::set<std::string> linked;
    const fs::path root = sourceDirectory();
    for (const auto& link : linksOf(readFile(root / "README.md")))
        linked.insert(fs::path(link.target.substr(0, link.target.find('#'))).lexically_normal().generic_string());
    const auto all = documents();
    // Keeps the test from passing trivially when few or no documents were read from docs/.
    ASSERT_GT(all.size(), 5u) << "docs/ was not read";
    // Skips the README itself, which is first in the list.
    for (auto it = all.begin() + 1; it != all.end(); ++it) {
        const std::string document = it->lexically_relative(root).generic_string();
        EXPECT_TRUE(linked.contains(document)) << "the README does not link to " << document;
    }
}

TEST(Documents, KeepProseToTheirWidth)
{
    std::vector<std::string> wide;
    for (const auto& path : documents()) {
        bool fenced = false;
        int number = 0;
        for (const auto& line : lines(readFile(path))) {
            ++number;
            // Width is checked only for prose, so tables, code and indented lines may run wider.
            if (isProse(line, fenced) && codePoints(line) > kWidth)
                wide.push_back(path.filename().string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_EQ(wide, std::vector<std::string>{}) << "wrap these at " << kWidth << " characters";
}

} // namespace
} // namespace mirel::testing
