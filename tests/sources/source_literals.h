#pragma once
// The texts a source file spells out: its string literals, as the program
// holds them (escapes decoded, adjacent C++ literals joined), with the line
// each starts on. Comments, character literals, #include lines and (in
// TypeScript) regular expressions and template expressions are not texts.

#include <string>
#include <string_view>
#include <vector>

namespace mirel::testing {

enum class SourceLanguage { cpp, typescript };

struct SourceLiteral {
    std::string text;
    int line = 0;
};

std::vector<SourceLiteral> sourceLiterals(std::string_view source, SourceLanguage language);

} // namespace mirel::testing
