#pragma once
// A reply's Markdown split into blocks by a small line-based reader of our
// own: one block per line, except code fences and tables, which take the
// lines they span. Inline syntax stays in each block's text; the view turns
// it into text formats, so no block structure ever reaches an HTML path.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirel::notch {

struct MarkdownBlock {
    struct Heading {
        int level = 1; // 1 to 6
        bool operator==(const Heading&) const = default;
    };
    struct List {
        std::string marker; // "•", or the number with its "." or ")"
        bool operator==(const List&) const = default;
    };
    struct Code {
        std::string language; // may be empty
        bool operator==(const Code&) const = default;
    };
    struct Paragraph {
        bool operator==(const Paragraph&) const = default;
    };
    struct Quote {
        bool operator==(const Quote&) const = default;
    };
    struct Rule {
        bool operator==(const Rule&) const = default;
    };
    // The text holds the header line and each body row, joined by "\n".
    struct Table {
        bool operator==(const Table&) const = default;
    };
    using Kind = std::variant<Heading, List, Code, Paragraph, Quote, Rule, Table>;

    Kind kind;
    std::string text;

    bool operator==(const MarkdownBlock&) const = default;

    // A single pass over the lines with one line of look-ahead for tables,
    // cheap enough to run on every repaint of a long reply.
    static std::vector<MarkdownBlock> parse(std::string_view source);
};

// The cells of one table row: split at every "|", outer pipes optional,
// each cell trimmed (empty inner cells stay).
std::vector<std::string> markdownTableCells(std::string_view row);

// Point size of a heading's font.
double markdownHeadingSize(int level);

// Whether activating this link hands it to the system: only web and mail
// addresses, whatever the case of their scheme.
bool markdownLinkOpens(std::string_view url);

// What activating this link hands to the system: none for a link that does
// not open; a mail link keeps only its "subject", "body", "cc" and "bcc"
// fields, since a mail program may act on others (attaching a file among
// them) on the reply's say; any other opening link as it is written.
std::optional<std::string> markdownLinkTarget(std::string_view url);

} // namespace mirel::notch
