#pragma once
// The prompt field's rules: one logical line of at most 250 characters as
// the user sees them (an emoji sequence is one), every insertion flattened
// to one line and cut to the room that is left.

#include <optional>

#include <QString>

namespace mirel::notch {

inline constexpr int kPromptCharacterLimit = 250;

// CR LF and every other line break become one space each; nothing else
// changes (no trimming, runs of spaces stay).
QString singleLine(const QString& text);

// Characters as the user sees them (grapheme clusters).
int countGraphemes(const QString& text);

// What replaces [from, to) of `current` (UTF-16 positions) when `inserted`
// is typed or pasted there; none when the field is full and nothing may
// change. An empty insertion always applies, so deleting a selection works
// even in a full field.
std::optional<QString> promptInsertion(const QString& current, int from, int to, const QString& inserted);

// Height of the field for the height its text uses: one line is the least.
double promptEditorHeight(double usedHeight);

} // namespace mirel::notch
