#pragma once
// The last check of a chat reply: a model that loops writes the same block of
// lines again and again, and such a reply is discarded instead of shown.

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::repetition {

// A block counts only when its lines hold at least this many characters
// (Unicode scalar values) together, so short list items may repeat.
inline constexpr std::size_t kMinBlockCharacters = 48;
// Blocks of one to this many lines are looked for.
inline constexpr std::size_t kMaxBlockLines = 4;
// A block followed by three equal copies makes four in a row.
inline constexpr std::size_t kRepeats = 4;

// True when, among the reply's non-empty lines (each trimmed of Unicode
// White_Space), a block of k = 1..4 lines holding at least 48 characters is
// followed at once by three more equal runs of k lines.
bool is_repetitive(std::string_view reply);

// Nothing for a reply that may be shown, else the sentence for a reply that
// got stuck repeating itself.
[[nodiscard]] tl::expected<void, std::string> check_reply_repetition(std::string_view reply);

} // namespace mirel_desktop_lib::repetition
