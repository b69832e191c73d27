// The text side of speaking: cleaning, both chunkers, the Kokoro voice
// choice and the greetings, as tables of cases.

#include <gtest/gtest.h>

#include "common/text/utf8.h"
#include "native/notch/voice/speech/SpokenText.h"

namespace mirel::notch {
namespace {

// Builds test text of an exact length: `times` copies of `piece`.
std::string repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(SpokenText, CleansMarkdownAndNothingElse)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Covers non-greedy fences, so two blocks stay separate. Links keep their text and drop the
    // URL. A marker with up to three leading spaces goes, but four spaces stay. Leading and
    // trailing spaces survive, and "$" or "\" in the reply passes through unchanged.
    const Case cases[] = {
        {"```python\nprint('hi')\n```", "Code is shown in the chat."},
        {"Before\n```\na\n```\nmiddle ```b``` end", "Before\nCode is shown in the chat.\nmiddle Code is shown in the chat. end"},
        {"See [the docs](https://example.com/a_b) now", "See the docs now"},
        {"## Heading\n   # Deep\n    # four spaces stay", "Heading\nDeep\n    # four spaces stay"},
        {"- one\n* two\n> quoted", "one\ntwo\nquoted"},
        {"**bold** and _it_ and `code` ~x~", "bold and it and code x"},
        {"  keeps its spaces  \n", "  keeps its spaces  \n"},
        {"A $1 price and a \\ backslash", "A $1 price and a \\ backslash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spokenText(c.in), c.out) << c.in;
}

TEST(SpokenText, WordChunksCountCharactersNotBytes)
{
    // "e" + combining acute is one character of two code points, three bytes.
    const std::string combining = "e\u0301";
    // Each case is two words whose cluster counts sit just under or just over the 300 limit once
    // the joining space is added.
    struct Case {
        std::string a;
        std::string b;
        std::size_t chunks;
    };
    // 150 + 149 + 1 = 300 is one chunk, and 150 + 150 + 1 = 301 is two. The combining and emoji
    // cases have the same cluster counts with many more bytes, so byte counting would split them.
    const Case cases[] = {
        {repeat("a", 150), repeat("b", 149), 1},
        {repeat("a", 150), repeat("b", 150), 2},
        {repeat(combining, 150), repeat(combining, 149), 1},
        {repeat(combining, 150), repeat(combining, 150), 2},
        {repeat("é", 150), repeat("👍🏽", 149), 1},
    };
    for (const auto& c : cases) {
        // The mixed separator " \n\t" must come back as one space in the single-chunk case.
        auto chunks = wordChunks(c.a + " \n\t" + c.b);
        ASSERT_EQ(chunks.size(), c.chunks) << c.a.size();
        if (c.chunks == 1) {
            EXPECT_EQ(chunks[0], c.a + " " + c.b);
            // Exactly at the limit, which wordChunks still accepts.
            EXPECT_EQ(countCharacters(chunks[0]), 300u);
        } else {
            EXPECT_EQ(chunks[0], c.a);
            EXPECT_EQ(chunks[1], c.b);
        }
    }
    // The no-break space counts as white space, so no word is found.
    EXPECT_TRUE(wordChunks(" \n\t\u00a0 ").empty());
    EXPECT_TRUE(wordChunks("").empty());
    // A word longer than the limit is a chunk of its own.
    auto long_word = wordChunks("hi " + repeat("x", 301) + " there");
    // "hi" closes before the 301-character word, and the word closes before "there".
    EXPECT_EQ(long_word, (std::vector<std::string>{"hi", repeat("x", 301), "there"}));
}

TEST(SpokenText, KokoroChunksJoinSentencesAndCutLongOnes)
{
    // Double spaces and blank lines vanish because sentences are trimmed and joined with single
    // spaces.
    EXPECT_EQ(kokoroChunks("Hello there.  How are you?\n\nFine."),
        (std::vector<std::string>{"Hello there. How are you? Fine."}));
    EXPECT_TRUE(kokoroChunks("   \n ").empty());
    EXPECT_TRUE(kokoroChunks("").empty());

    // One sentence of 950 characters: word chunks of at most 300.
    std::string sentence = "Word ";
    // Only the first word is capitalised, so ICU sees a single sentence however long it grows.
    while (countCharacters(sentence) < 950)
        sentence += "word ";
    // 949 clusters plus the period makes 950, over the 900 limit, so the sentence is cut by
    // wordChunks.
    sentence = sentence.substr(0, 949) + ".";
    ASSERT_EQ(countCharacters(sentence), 950u);
    auto chunks = kokoroChunks("Short one. " + sentence + " After.");
    // "Short one." is closed before the long sentence, and "After." starts after its word chunks,
    // so both stay at the ends.
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(chunks.front(), "Short one.");
    EXPECT_EQ(chunks.back(), "After.");
    std::string rejoined;
    // Skips the first and last chunks and checks only the word chunks of the long sentence.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_LE(countCharacters(chunks[i]), 300u);
        rejoined += (rejoined.empty() ? "" : " ") + chunks[i];
    }
    // The sentence has single spaces, so rejoining its word chunks with single spaces must
    // reproduce it exactly.
    EXPECT_EQ(rejoined, sentence);

    // Sentences fill a chunk up to 900 characters, then a new one starts.
    // (A sentence ends before a capital letter, not before a small one.)
    std::string two_hundred = "A" + repeat("a", 198) + ".";
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += two_hundred + " ";
    auto filled = kokoroChunks(text);
    ASSERT_EQ(filled.size(), 2u);
    // Four sentences plus three joining spaces make 803 clusters; adding the fifth would make
    // 1004.
    EXPECT_EQ(countCharacters(filled[0]), 4 * 200u + 3);
    // The fifth sentence is trimmed, so the trailing space is gone.
    EXPECT_EQ(filled[1], two_hundred);
}

TEST(SpokenText, KokoroVoiceFollowsTheLanguage)
{
    // Long, plain texts so the detector reaches a clear result.
    const std::string english = "The weather today is sunny with a light breeze, and the forecast says it will stay "
                                "warm through the weekend, so it is a good time for a walk in the park.";
    const std::string french = "Le temps aujourd'hui est ensoleillé avec une brise légère, et les prévisions disent "
                               "qu'il fera chaud tout le week-end, donc c'est un bon moment pour se promener.";
    const std::string japanese = "今日はとても良い天気です。週末もずっと暖かいので、公園を散歩するのに良い時期です。";
    struct Case {
        std::string text;
        std::string preferred;
        std::string language;
        std::string voice;
    };
    // Each case checks one rule. A British voice keeps English text. A mismatched voice moves to
    // the first voice of the detected letter. An explicit "a" overrides Japanese text. An unknown
    // name becomes af_heart. Digits leave the preference alone. A letter with no voice keeps it
    // too.
    const Case cases[] = {
        {english, "bf_emma", "auto", "bf_emma"},
        {english, "ff_siwis", "auto", "af_heart"},
        {french, "af_heart", "auto", "ff_siwis"},
        {japanese, "af_heart", "auto", "jf_alpha"},
        {japanese, "jf_alpha", "a", "af_heart"},
        {english, "alba", "auto", "af_heart"},    // not a Kokoro voice
        {"12345 ...", "ef_dora", "auto", "ef_dora"}, // nothing to detect
        {english, "af_bella", "q", "af_bella"},      // no voice of that letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(kokoroVoiceFor(c.text, c.preferred, c.language), c.voice) << c.preferred << " " << c.language;
}

TEST(SpokenText, GreetingsByte_for_byte)
{
    // The French greeting uses escaped bytes, so the comparison checks exact bytes. Voices
    // starting with 'a' or 'b', and the empty name, all fall to English.
    const std::pair<std::string, std::string> cases[] = {
        {"ef_dora", "Hola, soy Mirel. ¿En qué puedo ayudarte hoy?"},
        {"ff_siwis", "Bonjour, je suis Mirel. Comment puis-je vous aider aujourd\xE2\x80\x99hui ?"},
        {"hf_alpha", "नमस्ते, मैं Mirel हूँ। आज मैं आपकी कैसे मदद कर सकती हूँ?"},
        {"if_sara", "Ciao, sono Mirel. Come posso aiutarti oggi?"},
        {"jf_alpha", "こんにちは、Mirelです。今日はどのようなお手伝いができますか？"},
        {"pf_dora", "Olá, eu sou Mirel. Como posso ajudar você hoje?"},
        {"zf_xiaoxiao", "你好，我是Mirel。今天有什么可以帮你的吗？"},
        {"af_heart", "Hello, I'm Mirel. How can I help you today?"},
        {"bf_emma", "Hello, I'm Mirel. How can I help you today?"},
        {"", "Hello, I'm Mirel. How can I help you today?"},
    };
    for (const auto& [voice, greeting] : cases)
        EXPECT_EQ(previewText(voice), greeting) << voice;
}

} // namespace
} // namespace mirel::notch
