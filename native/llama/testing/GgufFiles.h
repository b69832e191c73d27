#pragma once
// GGUF files for tests, laid out as the format lays them out: the header,
// the metadata pairs, the tensor table, then the data of each tensor at an
// aligned offset. tinyGguf is a complete model file of a few hundred bytes
// that the fake llama-server loads; a test damages a copy of one to make
// the file it needs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::llama::testing {

inline std::string littleEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

inline std::string ggufString(std::string_view text)
{
    return littleEndian(text.size(), 8) + std::string(text);
}

class GgufBuilder {
public:
    static constexpr std::uint32_t kString = 8;
    static constexpr std::uint32_t kUint32 = 4;
    static constexpr std::uint32_t kF32 = 0;
    static constexpr std::uint32_t kQ4K = 12;

    GgufBuilder& version(std::uint32_t value)
    {
        version_ = value;
        return *this;
    }
    // A pair whose value is already encoded (`value`, of `type`).
    GgufBuilder& pair(std::string_view key, std::uint32_t type, std::string value)
    {
        pairs_.push_back(ggufString(key) + littleEndian(type, 4) + value);
        return *this;
    }
    GgufBuilder& string(std::string_view key, std::string_view value) { return pair(key, kString, ggufString(value)); }
    GgufBuilder& alignment(std::uint32_t value)
    {
        alignment_ = value;
        return pair("general.alignment", kUint32, littleEndian(value, 4));
    }
    // A tensor of `type` with the given dimensions; `dataBytes` of data
    // follow at the next aligned offset.
    GgufBuilder& tensor(std::string_view name, std::initializer_list<std::uint64_t> dimensions, std::uint32_t type,
        std::uint64_t dataBytes)
    {
        std::string info = ggufString(name) + littleEndian(dimensions.size(), 4);
        for (auto dimension : dimensions)
            info += littleEndian(dimension, 8);
        info += littleEndian(type, 4) + littleEndian(dataSize_, 8);
        tensors_.push_back(info);
        dataSize_ += dataBytes;
        dataSize_ += (alignment_ - dataSize_ % alignment_) % alignment_;
        return *this;
    }

    std::string bytes() const
    {
        std::string out = "GGUF" + littleEndian(version_, 4) + littleEndian(tensors_.size(), 8)
            + littleEndian(pairs_.size(), 8);
        for (const auto& pair : pairs_)
            out += pair;
        for (const auto& tensor : tensors_)
            out += tensor;
        out.append((alignment_ - out.size() % alignment_) % alignment_, '\0');
        out.append(dataSize_, 'd');
        return out;
    }

private:
    std::uint32_t version_ = 3;
    std::uint64_t alignment_ = 32;
    std::vector<std::string> pairs_;
    std::vector<std::string> tensors_;
    std::uint64_t dataSize_ = 0;
};

// A complete model file named `name`: an architecture, and one small F32
// tensor. Different names give different files.
inline std::string tinyGguf(std::string_view name)
{
    return GgufBuilder()
        .string("general.architecture", "llama")
        .string("general.name", name)
        .tensor("token_embd.weight", {8}, GgufBuilder::kF32, 32)
        .bytes();
}

} // namespace mirel::llama::testing
