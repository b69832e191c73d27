// The reply text on its way to a synthesizer. The cleaning uses ICU's
// regular expressions because the four expressions are written in their
// dialect (\s is Unicode white space, (?m) anchors at every line);
// sentences come from ICU's sentence break rules, and every length is a
// count of grapheme clusters, as a reader counts characters.

#include "native/notch/voice/speech/SpokenText.h"

#include <algorithm>
#include <memory>

#include <cld2/public/compact_lang_det.h>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {

namespace {

// Both limits count grapheme clusters through countCharacters, not bytes. wordChunks uses 300 and
// kokoroChunks uses 900.
constexpr std::size_t kWordChunkLimit = 300;
constexpr std::size_t kSentenceChunkLimit = 900;
// Language detection reads only the first 4,000 clusters of the text.
constexpr std::size_t kDetectionCharacters = 4'000;

// The four replacements, in order. Patterns are compiled once: they are
// constant, and a reply is cleaned on every spoken turn.
struct Replacement {
    // Written in ICU regex syntax.
    const char* pattern;
    // The replacement as ICU replaceAll reads it, so "$1" is the first group. A null here means
    // kCodeShownInChat is used instead.
    const char* with;
};
// The order matters. Code fences go first, so asterisks and backticks inside code vanish with the
// block. Links go before emphasis, so an underscore inside a URL is dropped with the URL instead
// of being stripped alone.
constexpr Replacement kReplacements[] = {
    {"```[\\s\\S]*?```", nullptr}, // the code sentence, filled in below
    {"\\[([^\\]]+)\\]\\([^)]*\\)", "$1"},
    {"(?m)^\\s{0,3}(#{1,6} |[-*>] )", ""},
    {"[*_`~]", ""},
};

// A function-local static is initialised once, even with concurrent callers. A pattern that fails
// to compile stays as a null slot, so indexes still match kReplacements, and spokenText skips that
// slot.
const std::vector<std::unique_ptr<icu::RegexPattern>>& patterns()
{
    static const auto compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> list;
        for (const auto& replacement : kReplacements) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where;
            list.emplace_back(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(replacement.pattern), where, status));
            if (U_FAILURE(status))
                list.back().reset();
        }
        return list;
    }();
    return compiled;
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The longest prefix of `text` with at most `count` grapheme clusters.
std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    // Every grapheme cluster has at least one byte, so text of at most `count` bytes has at most
    // `count` clusters and needs no iterator.
    if (count >= text.size())
        return text; // a cluster has at least one byte
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // Uses the root locale's grapheme-cluster iterator. If ICU cannot create it, the code falls
    // back to firstScalarValues.
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return firstScalarValues(text, count);
    clusters->setText(wide);
    int32_t end = clusters->first();
    // Advances one cluster boundary per step. Reaching DONE first means the text has fewer than
    // `count` clusters, so all of it is returned.
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    // Back to bytes: the UTF-8 length of the first `end` code units.
    std::string prefix = utf8(wide.tempSubString(0, end));
    // The byte length is found by re-encoding the UTF-16 prefix. std::min keeps the result inside
    // `text` if the round trip changed byte lengths.
    return text.substr(0, std::min(prefix.size(), text.size()));
}

// Flushes a non-empty chunk. `current` is cleared after the move because a moved-from string's
// contents are unspecified.
void close(std::vector<std::string>& chunks, std::string& current)
{
    if (!current.empty())
        chunks.push_back(std::move(current));
    current.clear();
}

} // namespace

std::string spokenText(std::string_view text)
{
    // The text is converted to UTF-16 once; each pass then works on the previous pass's output.
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto& compiled = patterns();
    for (std::size_t index = 0; index < compiled.size(); ++index) {
        if (!compiled[index])
            continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(compiled[index]->matcher(wide, status));
        if (U_FAILURE(status))
            continue;
        // Only the replacement string is parsed for "$" references. A "$1" in the reply itself is
        // left alone, as the tests check.
        icu::UnicodeString with = icu::UnicodeString::fromUTF8(
            kReplacements[index].with ? kReplacements[index].with : sentences::kCodeShownInChat);
        icu::UnicodeString replaced = matcher->replaceAll(with, status);
        // If a replacement fails, the text from the previous pass is kept.
        if (U_SUCCESS(status))
            wide = replaced;
    }
    return utf8(wide);
}

std::vector<std::string> wordChunks(std::string_view text)
{
    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentCount = 0;
    // Words are rejoined with single spaces, so newlines, tabs and runs of white space become one
    // space.
    for (std::string_view word : splitAtWhiteSpace(text)) {
        std::size_t count = countCharacters(word);
        // The +1 is the joining space. For example, 150 + 149 + 1 = 300 fits, while 150 + 150 + 1
        // = 301 closes the chunk. A word over the limit enters an empty chunk alone, and the next
        // word closes it.
        if (!current.empty() && currentCount + count + 1 > kWordChunkLimit) {
            close(chunks, current);
            currentCount = 0;
        }
        if (!current.empty()) {
            current += ' ';
            ++currentCount;
        }
        current += word;
        currentCount += count;
    }
    close(chunks, current);
    return chunks;
}

// Sentences come from ICU's root sentence iterator and are trimmed, then packed like words. If the
// iterator cannot be created or finds no breaks, the whole text is taken as one sentence.
std::vector<std::string> kokoroChunks(std::string_view text)
{
    std::vector<std::string> sentenceList;
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        sentences->setText(wide);
        int32_t start = sentences->first();
        for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE; start = end, end = sentences->next()) {
            std::string piece = utf8(wide.tempSubString(start, end - start));
            sentenceList.emplace_back(trimUnicodeWhiteSpace(piece));
        }
    }
    if (sentenceList.empty())
        sentenceList.emplace_back(text);

    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentCount = 0;
    for (const auto& sentence : sentenceList) {
        // Pieces that were only white space are empty after trimming and are skipped, so blank
        // text gives no chunks.
        if (sentence.empty())
            continue;
        std::size_t count = countCharacters(sentence);
        // Uses the same +1 joining-space rule as wordChunks. Four 200-cluster sentences make 803;
        // a fifth would make 1004 > 900, so the chunk closes.
        if (!current.empty() && currentCount + count + 1 > kSentenceChunkLimit) {
            close(chunks, current);
            currentCount = 0;
        }
        if (count <= kSentenceChunkLimit) {
            if (!current.empty()) {
                current += ' ';
                ++currentCount;
            }
            current += sentence;
            currentCount += count;
            continue;
        }
        // A sentence over 900 closes the open chunk first to keep the order. Its word chunks are
        // appended alone, so the next sentence starts a new chunk.
        close(chunks, current);
        currentCount = 0;
        for (auto& piece : wordChunks(sentence))
            chunks.push_back(std::move(piece));
    }
    close(chunks, current);
    return chunks;
}

char detectedVoiceLetter(std::string_view text)
{
    // Only the first 4,000 clusters are checked. Invalid UTF-8 is replaced before the bytes reach
    // the detector.
    std::string_view sample = firstCharacters(text, kDetectionCharacters);
    // The detector reads bytes and trusts them to be UTF-8.
    std::string valid = replaceInvalidUtf8(sample);
    bool reliable = false;
    CLD2::Language top[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percent[3] = {0, 0, 0};
    int scored = 0;
    // The summary, not the plain call: that one answers English for text
    // without letters, where there is no dominant language at all.
    CLD2::DetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true, top, percent, &scored, &reliable);
    // A top share of 0 percent means no language scored, so nothing is detected.
    if (percent[0] == 0)
        return 0;
    // Each result is a Kokoro voice-name prefix; simplified and traditional Chinese both map to
    // 'z'. Any other language gives 0, and 'b' is never returned.
    switch (top[0]) {
    case CLD2::ENGLISH: return 'a';
    case CLD2::FRENCH: return 'f';
    case CLD2::SPANISH: return 'e';
    case CLD2::HINDI: return 'h';
    case CLD2::ITALIAN: return 'i';
    case CLD2::JAPANESE: return 'j';
    case CLD2::PORTUGUESE: return 'p';
    case CLD2::CHINESE:
    case CLD2::CHINESE_T: return 'z';
    default: return 0;
    }
}

std::string kokoroVoiceFor(std::string_view text, const std::string& preferred, const std::string& language)
{
    const auto& voices = kokoroVoices();
    // A preferred name that kokoroVoices does not list falls back to "af_heart".
    std::string voice = std::find(voices.begin(), voices.end(), preferred) != voices.end() ? preferred : "af_heart";
    std::string letter;
    if (language == "auto") {
        char detected = detectedVoiceLetter(text);
        if (detected == 0)
            return voice;
        // A British voice already speaks English.
        if (detected == 'a' && startsWith(voice, "b"))
            return voice;
        // From here an automatic result takes the same path as an explicit letter.
        letter.assign(1, detected);
    } else {
        // An explicit letter is used as given. If no voice starts with it, the loop finds nothing
        // and `voice` is kept.
        letter = language;
    }
    // A voice that already matches the letter stays. Otherwise the first voice in kokoroVoices
    // order with that prefix is chosen.
    if (startsWith(voice, letter))
        return voice;
    for (const auto& candidate : voices) {
        if (startsWith(candidate, letter))
            return candidate;
    }
    return voice;
}

std::string previewText(std::string_view kokoroVoice)
{
    // An empty name maps to '\0', which reaches the English default along with 'a', 'b' and any
    // unlisted letter.
    switch (kokoroVoice.empty() ? '\0' : kokoroVoice.front()) {
    case 'e': return sentences::kGreetingSpanish;
    case 'f': return sentences::kGreetingFrench;
    case 'h': return sentences::kGreetingHindi;
    case 'i': return sentences::kGreetingItalian;
    case 'j': return sentences::kGreetingJapanese;
    case 'p': return sentences::kGreetingPortuguese;
    case 'z': return sentences::kGreetingChinese;
    default: return sentences::kGreetingEnglish;
    }
}

} // namespace mirel::notch
