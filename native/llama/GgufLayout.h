#pragma once
// The structure of a GGUF model file, read before llama-server is asked to
// load it: a file cut short or damaged ends the server while it loads, and
// the user would learn no more than that it stopped. Only the header and
// the tensor table are read (a few megabytes of a file of gigabytes): the
// magic "GGUF", the version (2 or 3, the forms the server loads), the
// counts, every metadata pair, every tensor's description, and that each
// tensor's data lies inside the file. What the server makes of the values
// (the architecture, the vocabulary) is its own to judge; a tensor type
// this reader does not know passes, since a newer server may know it.
//
// The file is outside input: every count and length is checked against
// what is left of the file before it is used, nothing is allocated by what
// the file says, and arrays nest only so deep.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel::llama {

struct GgufLayout {
    std::uint32_t version = 0;
    std::uint64_t tensorCount = 0;
    std::uint64_t metadataCount = 0;
    // "general.alignment", else 32.
    std::uint64_t alignment = 32;
    // Where the tensor data begins: the end of the tensor table, aligned.
    std::uint64_t dataOffset = 0;
    // "general.architecture", when the file names one in a short string.
    std::optional<std::string> architecture;
};

// No model's header (its vocabulary included) comes near this; a file whose
// header goes on beyond it is refused rather than read on.
inline constexpr std::uint64_t kMaxGgufHeaderBytes = 256u << 20;

// The layout of the GGUF file `bytes`, or why it is not a complete one, as
// a phrase that follows "… is not a complete GGUF model: " ("it ends inside
// the data of tensor 3 of 12").
[[nodiscard]] tl::expected<GgufLayout, std::string> decodeGgufLayout(std::string_view bytes);

// The same for the file at `path` (a link to one is followed); only a
// regular file is read, never a pipe or a device.
[[nodiscard]] tl::expected<GgufLayout, std::string> readGgufLayout(const std::filesystem::path& path);

} // namespace mirel::llama
