/*
 * Pulls the string literals out of C++ or TypeScript source in one forward pass. Scanner::run
 * looks at each character and hands off to skippers for comments, directives, character literals
 * and patterns, or to readers for quoted and template literals. Escapes are decoded by escape into
 * UTF-8 bytes. A C++ literal waits in pending_ until a token other than whitespace, a comment or
 * another literal arrives, so adjacent pieces join; flush then moves it into found_. line_ rises
 * only inside advance, which gives each literal the line it starts on.
 */
#include "tests/sources/source_literals.h"

#include <cctype>
#include <cstdint>

namespace mirel::testing {

namespace {

// '$' is an identifier character in TypeScript, so it is treated like a letter.
bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Chooses one to four bytes by range; for example 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3
// followed by 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

class Scanner {
public:
    Scanner(std::string_view source, SourceLanguage language)
        : source_(source)
        , language_(language)
    {
    }

    std::vector<SourceLiteral> run()
    {
        while (!atEnd()) {
            char c = peek();
            if (c == '\n') {
                advance();
                lineStart_ = true;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                advance();
                continue;
            }
            if (startsWith("//")) {
                skipLine();
                continue;
            }
            if (startsWith("/*")) {
                skipBlockComment();
                continue;
            }
            // Only newlines set lineStart_, so a '#' counts as a directive only when it is the
            // first token on its line.
            bool firstOnLine = lineStart_;
            lineStart_ = false;
            if (language_ == SourceLanguage::cpp && firstOnLine && c == '#') {
                directive();
                continue;
            }
            // In TypeScript both quote marks open strings; in C++ a single quote is a character
            // literal and is skipped below.
            if (c == '"' || (c == '\'' && language_ == SourceLanguage::typescript)) {
                quoted(c, {});
                continue;
            }
            if (c == '\'') {
                // A character literal breaks a run of adjacent C++ strings, so the pending one is
                // stored first.
                flush();
                skipCharLiteral();
                continue;
            }
            if (c == '`' && language_ == SourceLanguage::typescript) {
                flush();
                templateLiteral();
                continue;
            }
            if (c == '/' && language_ == SourceLanguage::typescript && regexMayStart()) {
                flush();
                skipRegex();
                continue;
            }
            if (isWordChar(c)) {
                word();
                continue;
            }
            // Any other punctuation ends a pending literal and is kept in last_ so regexMayStart
            // can tell division from a pattern.
            flush();
            last_ = c;
            advance();
        }
        flush();
        // found_ is moved out, so a Scanner yields its literals once; sourceLiterals builds a new
        // one per call.
        return std::move(found_);
    }

private:
    bool atEnd() const { return at_ >= source_.size(); }
    // Returning '\0' past the end lets the one-character lookaheads skip bounds checks.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0'; }
    bool startsWith(std::string_view text) const { return source_.substr(at_).starts_with(text); }
    void advance()
    {
        if (source_[at_] == '\n')
            ++line_;
        ++at_;
    }

    void skipLine()
    {
        while (!atEnd() && peek() != '\n')
            advance();
    }

    void skipBlockComment()
    {
        at_ += 2;
        while (!atEnd() && !startsWith("*/"))
            advance();
        if (!atEnd())
            at_ += 2;
    }

    // An #include names a file, not a text; other directives may hold
    // texts (a #define's value), so only the directive's name is skipped.
    void directive()
    {
        flush();
        advance();
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            advance();
        std::size_t start = at_;
        while (!atEnd() && isWordChar(peek()))
            advance();
        // Other directives go on being scanned, so in a "#define NAME" line its quoted value is
        // still found as a literal.
        if (source_.substr(start, at_ - start) == "include")
            skipLine();
    }

    // An identifier or a number; a C++ prefix (u8, L, R...) right before a
    // quote makes the next literal one of its kind.
    void word()
    {
        std::size_t start = at_;
        bool number = std::isdigit(static_cast<unsigned char>(peek())) != 0;
        // Inside a number, '.' and a digit separator followed by a hex digit belong to it, so
        // 1'000 does not open a character literal.
        while (!atEnd() && (isWordChar(peek()) || (number && (peek() == '.' || (peek() == '\'' && isHex(peek(1)))))))
            advance();
        std::string_view name = source_.substr(start, at_ - start);
        // Marks the last token as an operand, so a following '/' divides.
        last_ = 'a';
        if (language_ == SourceLanguage::cpp && !number && peek() == '"') {
            static constexpr std::string_view kPrefixes[] = {"u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR"};
            for (auto prefix : kPrefixes) {
                if (name == prefix) {
                    quoted('"', name);
                    return;
                }
            }
        }
        if (language_ == SourceLanguage::cpp && !number && peek() == '\'' && (name == "u8" || name == "u" || name == "U" || name == "L")) {
            flush();
            skipCharLiteral();
            return;
        }
        flush();
    }

    void skipCharLiteral()
    {
        advance();
        // A backslash skips the next character, so '\'' ends at its real closing quote; an
        // unclosed literal stops at the line's end.
        while (!atEnd() && peek() != '\'' && peek() != '\n') {
            if (peek() == '\\')
                advance();
            if (!atEnd())
                advance();
        }
        if (!atEnd())
            advance();
        last_ = 'a';
    }

    void quoted(char quote, std::string_view prefix)
    {
        // Taken before anything is consumed, so a raw string spanning lines reports its first
        // line.
        int line = line_;
        std::string text;
        advance();
        // A raw literal's delimiter is what lies between the quote and '(': R"x(a)x" closes at )x"
        // and yields a, taken verbatim with no escapes decoded. Without a '(' the rest of the
        // source is consumed.
        if (!prefix.empty() && prefix.back() == 'R') {
            std::size_t open = source_.find('(', at_);
            if (open == std::string_view::npos) {
                at_ = source_.size();
                return;
            }
            std::string closing = ")" + std::string(source_.substr(at_, open - at_)) + "\"";
            while (at_ <= open)
                advance();
            std::size_t end = source_.find(closing, at_);
            if (end == std::string_view::npos)
                end = source_.size();
            text = std::string(source_.substr(at_, end - at_));
            while (at_ < end)
                advance();
            at_ = std::min(source_.size(), at_ + closing.size());
        } else {
            // An ordinary literal ends at its quote or, if unclosed, at the end of the line.
            while (!atEnd() && peek() != quote && peek() != '\n') {
                if (peek() == '\\')
                    escape(text);
                else {
                    text += peek();
                    advance();
                }
            }
            if (!atEnd() && peek() == quote)
                advance();
        }
        last_ = 'a';
        // Adjacent C++ literals are one text.
        if (language_ == SourceLanguage::cpp && hasPending_) {
            // The joined literal keeps the line of its first piece.
            pending_.text += text;
            return;
        }
        flush();
        pending_ = SourceLiteral{std::move(text), line};
        hasPending_ = true;
        // TypeScript literals are stored at once and never joined.
        if (language_ != SourceLanguage::cpp)
            flush();
    }

    void escape(std::string& out)
    {
        advance(); // the backslash
        if (atEnd())
            return;
        char c = peek();
        advance();
        // Reads at most `most` hex digits, stopping at the first other character; with none it
        // yields 0.
        auto hexDigits = [&](std::size_t most) {
            std::uint32_t value = 0;
            for (std::size_t n = 0; n < most && !atEnd() && isHex(peek()); ++n) {
                char digit = char(std::tolower(static_cast<unsigned char>(peek())));
                value = value * 16 + std::uint32_t(digit <= '9' ? digit - '0' : digit - 'a' + 10);
                advance();
            }
            return value;
        };
        switch (c) {
        case 'n': out += '\n'; return;
        case 't': out += '\t'; return;
        case 'r': out += '\r'; return;
        case 'a': out += '\a'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'v': out += '\v'; return;
        case '\n': return; // a continued line
        case 'x':
            // C++ spells bytes; TypeScript spells a code point.
            if (language_ == SourceLanguage::cpp)
                out += char(hexDigits(8) & 0xFF);
            else
                appendUtf8(out, hexDigits(2));
            return;
        case 'u':
            if (language_ == SourceLanguage::typescript && peek() == '{') {
                advance();
                appendUtf8(out, hexDigits(6));
                if (peek() == '}')
                    advance();
                return;
            }
            appendUtf8(out, hexDigits(4));
            return;
        case 'U':
            if (language_ == SourceLanguage::cpp) {
                appendUtf8(out, hexDigits(8));
                return;
            }
            // In TypeScript \U has no special meaning and falls through to the plain character
            // 'U'.
            break;
        default:
            break;
        }
        // A C++ octal escape takes up to three digits, for example \101 gives 65; the value is cut
        // to one byte.
        if (language_ == SourceLanguage::cpp && c >= '0' && c <= '7') {
            std::uint32_t value = std::uint32_t(c - '0');
            for (int n = 0; n < 2 && peek() >= '0' && peek() <= '7'; ++n) {
                value = value * 8 + std::uint32_t(peek() - '0');
                advance();
            }
            out += char(value & 0xFF);
            return;
        }
        out += c; // \\ \" \' \? and a redundant escape
    }

    // The text parts of a template, an expression's place marked "{}".
    void templateLiteral()
    {
        int line = line_;
        std::string text;
        advance();
        while (!atEnd() && peek() != '`') {
            if (peek() == '\\') {
                escape(text);
            } else if (startsWith("${")) {
                // Only the text parts are kept. The '$' is consumed first, then depth counts
                // braces, so the opening brace brings it to 1 and nested braces inside the
                // expression are skipped up to its matching closing one.
                text += "{}";
                advance();
                int depth = 0;
                while (!atEnd()) {
                    char c = peek();
                    advance();
                    if (c == '{')
                        ++depth;
                    else if (c == '}' && --depth == 0)
                        break;
                }
            } else {
                text += peek();
                advance();
            }
        }
        if (!atEnd())
            advance();
        last_ = 'a';
        // Stored straight into found_; the caller has already flushed, and templates never join.
        found_.push_back({std::move(text), line});
    }

    // A slash after an operand divides; anywhere else it opens a pattern.
    bool regexMayStart() const
    {
        if (startsWith("//") || startsWith("/*"))
            return false;
        // After a name, number, literal, ')' or ']' a slash divides; after '=', '(' or at the
        // start (last_ is '\0') it opens a pattern.
        return !(isWordChar(last_) || last_ == ')' || last_ == ']');
    }

    void skipRegex()
    {
        advance();
        // A '/' inside a [...] class does not end the pattern; an unclosed pattern stops at the
        // line's end, and trailing flags are skipped at the end.
        bool inClass = false;
        while (!atEnd() && peek() != '\n') {
            char c = peek();
            if (c == '\\') {
                advance();
            } else if (c == '[') {
                inClass = true;
            } else if (c == ']') {
                inClass = false;
            } else if (c == '/' && !inClass) {
                advance();
                break;
            }
            if (!atEnd())
                advance();
        }
        while (!atEnd() && isWordChar(peek()))
            advance();
        last_ = 'a';
    }

    void flush()
    {
        if (hasPending_)
            found_.push_back(std::move(pending_));
        hasPending_ = false;
    }

    std::string_view source_;
    SourceLanguage language_;
    std::size_t at_ = 0;
    int line_ = 1;
    bool lineStart_ = true;
    char last_ = '\0';
    // The literal being read, which a C++ literal right after it extends.
    SourceLiteral pending_;
    bool hasPending_ = false;
    std::vector<SourceLiteral> found_;
};

} // namespace

std::vector<SourceLiteral> sourceLiterals(std::string_view source, SourceLanguage language)
{
    return Scanner(source, language).run();
}

} // namespace mirel::testing
