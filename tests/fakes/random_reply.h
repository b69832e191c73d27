#pragma once
// Chat replies of every shape a model writes, drawn from a seed: one word,
// the short garbled line of a tiny model, a sentence, a few paragraphs, or
// a Markdown document of up to a screenful and more (headings, lists,
// quotes, code fences with lines far wider than any card, tables, links,
// emphasis). The same seed and index always give the same reply.

#include <cstdint>
#include <string>

namespace mirel::fakes {

// What a tiny model's answer to a greeting looks like: random words that
// wrap onto a second line.
inline constexpr const char* kTinyModelReply = "worldx help with andw model local hello";

struct RandomReply {
    std::string text;
    int delayMs = 0; // how long the model "thinks" before answering
};

// The `index`-th reply of the series `seed`, with a wait from `minDelayMs`
// to `maxDelayMs`.
RandomReply randomReply(std::uint64_t seed, std::uint64_t index, int minDelayMs, int maxDelayMs);

} // namespace mirel::fakes
