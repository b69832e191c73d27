#pragma once
// What a reply becomes before it is spoken: Markdown cleaned away, cut into
// chunks small enough that the first audio starts while the rest is still
// being synthesised, and the Kokoro voice that fits its language. Pure
// functions; "characters" are grapheme clusters throughout.

#include <string>
#include <string_view>
#include <vector>

namespace mirel::notch {

// Code blocks become one short sentence, links their text; heading, bullet
// and quote markers and emphasis characters go. Nothing is trimmed.
std::string spokenText(std::string_view text);

// Words joined into chunks of at most 300 characters; a longer word is a
// chunk of its own. No words, no chunks.
std::vector<std::string> wordChunks(std::string_view text);

// Sentences joined into chunks of at most 900 characters; a longer sentence
// is cut by `wordChunks`.
std::vector<std::string> kokoroChunks(std::string_view text);

// The Kokoro voice for `text`: `preferred` when Kokoro offers it (else
// "af_heart"), moved to the first voice of the text's language. `language`
// is a voice letter, or "auto" to detect it from the text.
std::string kokoroVoiceFor(std::string_view text, const std::string& preferred, const std::string& language);

// The dominant language of `text` as a Kokoro voice letter ('a' English,
// 'f' French, …), or 0 when there is none or Kokoro has no voice for it.
char detectedVoiceLetter(std::string_view text);

// The greeting a preview speaks, in the language of the voice's first letter.
std::string previewText(std::string_view kokoroVoice);

} // namespace mirel::notch
