/*
 * Tests decodeGgufLayout on files built in memory by GgufBuilder and tinyGguf, and readGgufLayout
 * on files written to a temporary folder. A sound file's layout is checked field by field. Each
 * kind of damage is a case: its bytes are built from a sound file, often by overwriting one field
 * in place with patched, and its expected reason is the whole phrase the decoder returns. Two
 * tests cover size: a large vocabulary that has to be walked, and a sparse file whose header
 * claims gigabytes and must stop at kMaxGgufHeaderBytes. The last test checks which kinds of path
 * are read at all.
 */
#include "native/llama/GgufLayout.h"

#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "native/llama/testing/GgufFiles.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

using testing::GgufBuilder;
using testing::ggufString;
using testing::littleEndian;
using testing::tinyGguf;

// The GGUF value type of an array; it serves both as a pair's type and as the element type of the
// outer arrays in nested.
constexpr std::uint32_t kArray = 9;

// `bytes` with `count` bytes at `offset` replaced by the little-endian `value`.
std::string patched(std::string bytes, std::size_t offset, std::uint64_t value, int count)
{
    // As the cases use it, count 4 at offset 4 rewrites the version, count 8 at offset 8 the
    // tensor count, and count 8 at offset 16 the metadata count. Together with the 4-byte magic
    // these make the 24-byte header.
    bytes.replace(offset, count, littleEndian(value, count));
    return bytes;
}

// An array value of `count` elements of `type`, encoded as `elements`.
std::string arrayOf(std::uint32_t type, std::uint64_t count, const std::string& elements)
{
    // An array is its element type (4 bytes), its count (8 bytes), then the elements. The count is
    // written as given, so a count larger than the elements supplied makes an array that claims
    // more than the file holds.
    return littleEndian(type, 4) + littleEndian(count, 8) + elements;
}

// Arrays nested `depth` deep around one empty array of strings.
std::string nested(int depth)
{
    // The innermost value is one array, and each round wraps it in an array of one array. So
    // nested(7) is eight arrays deep, the deepest the decoder takes, and nested(8) is nine.
    std::string value = arrayOf(GgufBuilder::kString, 0, "");
    for (int i = 0; i < depth; ++i)
        value = arrayOf(kArray, 1, value);
    return value;
}

// One F32 tensor of 8 values (8 × 4 = 32 bytes), so a builder that only sets metadata gets past
// "it holds no tensors" and fails, if at all, on its metadata.
GgufBuilder withTensor(GgufBuilder builder)
{
    return std::move(builder.tensor("t", {8}, GgufBuilder::kF32, 32));
}

TEST(GgufLayout, ASoundFileIsLaidOut)
{
    // The checks below show what tinyGguf writes: version 3, one tensor and two pairs, one of them
    // the architecture "llama".
    const std::string file = tinyGguf("a model");
    auto layout = decodeGgufLayout(file);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->version, 3u);
    EXPECT_EQ(layout->tensorCount, 1u);
    EXPECT_EQ(layout->metadataCount, 2u);
    EXPECT_EQ(layout->alignment, 32u);
    EXPECT_EQ(layout->dataOffset % 32, 0u);
    // The single tensor's 32 bytes start at the aligned data offset and end the file exactly.
    EXPECT_EQ(layout->dataOffset + 32, file.size());
    EXPECT_EQ(layout->architecture, "llama");

    // Tensor a holds 64 F32 values in 256 bytes, and b holds one value of type 0 in 4 bytes. With
    // alignment 64 the data offset must be a multiple of 64, and with no architecture pair the
    // field stays empty.
    auto aligned = decodeGgufLayout(
        GgufBuilder().alignment(64).tensor("a", {64}, GgufBuilder::kF32, 256).tensor("b", {1}, 0, 4).bytes());
    ASSERT_TRUE(aligned) << aligned.error();
    EXPECT_EQ(aligned->alignment, 64u);
    EXPECT_EQ(aligned->dataOffset % 64, 0u);
    EXPECT_EQ(aligned->architecture, std::nullopt);
}

// Each way a file can fail, with the phrase that says why.
TEST(GgufLayout, EachDamageIsSaid)
{
    const std::string tiny = tinyGguf("a model");
    const std::string three = GgufBuilder()
                                  .string("general.architecture", "llama")
                                  .tensor("a", {256, 2}, GgufBuilder::kQ4K, 288)
                                  .tensor("b", {8}, GgufBuilder::kF32, 32)
                                  .tensor("c", {16}, GgufBuilder::kF32, 64)
                                  .bytes();
    // Where the first tensor's description begins in `tiny`: after the
    // header (24 bytes) and its two pairs.
    const std::size_t tinyTable = 24 + (8 + 20 + 4 + 8 + 5) + (8 + 12 + 4 + 8 + 7);
    // The tensor description in tiny is 49 bytes: name length 8, name 17, dimension count 4, one
    // dimension 8, type 4, offset 8. Cutting the last byte, or cutting 3 bytes past the
    // description inside the padding, gives this same phrase, because the data check, not the
    // table, sees the shortage.
    const std::string endsInData = "it ends inside the data of tensor 1 of 1: the file is cut short";
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason; // empty: the file is sound
    };
    // Counts of 2^40 and a key length of 2^62 lie far past the file, so they are refused against
    // what is left of it. A big-endian version 3 reads back as 0x03000000, which is 50331648.
    // Alignments of 48 and 0 both fail the power-of-two test. A dimension of 2^63, or 2^40 × 2^40,
    // exceeds any file. The unaligned case rewrites the tensor's 8-byte data offset to 4. Type 200
    // is unknown here yet passes.
    const std::vector<Case> cases{
        {"nothing", "", "it is shorter than the four bytes \"GGUF\" that begin one"},
        {"the magic alone", "GGUF", "it ends inside its header"},
        {"another magic", "GGUX" + tiny.substr(4), "it does not begin with \"GGUF\""},
        {"version 2", GgufBuilder().version(2).tensor("t", {1}, 0, 4).bytes(), ""},
        {"version 1", patched(tiny, 4, 1, 4), "it is of GGUF version 1, not 2 or 3"},
        {"big-endian", patched(tiny, 4, 0x03000000, 4), "it is of GGUF version 50331648, not 2 or 3"},
        {"no tensors", GgufBuilder().string("general.architecture", "llama").bytes(), "it holds no tensors"},
        {"more pairs than the file holds", patched(tiny, 16, 1ull << 40, 8), "it ends inside its metadata"},
        {"more tensors than the file holds", patched(tiny, 8, 1ull << 40, 8), "it ends inside its tensor table"},
        {"cut in its metadata", tiny.substr(0, 60), "it ends inside its metadata (entry 1 of 2)"},
        {"cut in its tensor table", tiny.substr(0, tinyTable + 10), "it ends inside its tensor table (tensor 1 of 1)"},
        {"cut in the data", tiny.substr(0, tiny.size() - 1), endsInData},
        {"cut before the data", tiny.substr(0, tinyTable + 49 + 3), endsInData},
        {"cut in the last of three", three.substr(0, three.size() - 40),
            "it ends inside the data of tensor 3 of 3: the file is cut short"},
        {"a key longer than the file", patched(tiny, 24, 1ull << 62, 8), "it ends inside its metadata (entry 1 of 2)"},
        {"a value of an unknown type", withTensor(GgufBuilder().pair("k", 13, "")).bytes(),
            "metadata entry 1 of 1 has a value of an unknown type"},
        {"an alignment of 48",
            withTensor(GgufBuilder().pair("general.alignment", GgufBuilder::kUint32, littleEndian(48, 4))).bytes(),
            "its alignment (general.alignment) is not a power of two"},
        {"an alignment of 0",
            withTensor(GgufBuilder().pair("general.alignment", GgufBuilder::kUint32, littleEndian(0, 4))).bytes(),
            "its alignment (general.alignment) is not a power of two"},
        {"an alignment in a string", withTensor(GgufBuilder().string("general.alignment", "32")).bytes(),
            "its alignment (general.alignment) is not an unsigned 32-bit number"},
        {"arrays of numbers and strings",
            withTensor(GgufBuilder()
                           .pair("scores", kArray, arrayOf(6, 3, std::string(12, '\0')))
                           .pair("tokens", kArray, arrayOf(GgufBuilder::kString, 2, ggufString("a") + ggufString("bc"))))
                .bytes(),
            ""},
        {"arrays nested eight deep", withTensor(GgufBuilder().pair("n", kArray, nested(7))).bytes(), ""},
        {"arrays nested nine deep", withTensor(GgufBuilder().pair("n", kArray, nested(8))).bytes(),
            "metadata entry 1 of 1 is an array of an unknown type or nested too deep"},
        {"more numbers than the file holds", withTensor(GgufBuilder().pair("n", kArray, arrayOf(4, 1ull << 40, ""))).bytes(),
            "it ends inside its metadata (entry 1 of 1)"},
        {"more strings than the file holds",
            withTensor(GgufBuilder().pair("n", kArray, arrayOf(GgufBuilder::kString, 1ull << 40, ""))).bytes(),
            "it ends inside its metadata (entry 1 of 1)"},
        {"an array of an unknown type", withTensor(GgufBuilder().pair("n", kArray, arrayOf(77, 1, ""))).bytes(),
            "metadata entry 1 of 1 is an array of an unknown type or nested too deep"},
        {"five dimensions", GgufBuilder().tensor("t", {1, 1, 1, 1, 1}, 0, 4).bytes(),
            "tensor 1 of 1 has 5 dimensions, more than 4"},
        {"rows that are no whole blocks", GgufBuilder().tensor("t", {100}, GgufBuilder::kQ4K, 144).bytes(),
            "the rows of tensor 1 of 1 are not whole blocks of its type"},
        {"a dimension beyond any size", GgufBuilder().tensor("t", {1ull << 63}, 0, 4).bytes(),
            "tensor 1 of 1 is larger than any file"},
        {"a size beyond any file", GgufBuilder().tensor("t", {1ull << 40, 1ull << 40}, 0, 4).bytes(),
            "tensor 1 of 1 is larger than any file"},
        {"data that is not aligned", patched(tiny, tinyTable + 8 + 17 + 4 + 8 + 4, 4, 8),
            "the data of tensor 1 of 1 is not aligned as the file says"},
        {"a type a newer server may know", GgufBuilder().tensor("t", {8}, 200, 32).bytes(), ""},
    };
    // An empty reason expects success. Otherwise the whole expected value is compared, so the
    // phrase must match word for word, and a success where a failure was wanted fails the case
    // too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = decodeGgufLayout(c.bytes);
        if (c.reason.empty()) {
            EXPECT_TRUE(layout) << layout.error();
        } else {
            EXPECT_EQ(layout, tl::make_unexpected(c.reason));
        }
    }
}

// A vocabulary of many strings, as real models carry, is walked without
// reading the data behind it.
TEST(GgufLayout, ALargeVocabularyIsWalked)
{
    // Each ggufString is a length followed by its text, so the array's count of 200000 matches the
    // strings actually written.
    std::string tokens;
    for (int i = 0; i < 200'000; ++i)
        tokens += ggufString("token" + std::to_string(i));
    auto file = GgufBuilder()
                    .string("general.architecture", "llama")
                    .pair("tokenizer.ggml.tokens", kArray, arrayOf(GgufBuilder::kString, 200'000, tokens))
                    .tensor("t", {8}, GgufBuilder::kF32, 32)
                    .bytes();
    auto layout = decodeGgufLayout(file);
    ASSERT_TRUE(layout) << layout.error();
    // The offset lands 32 bytes before the end only if the walk stepped over every one of the
    // 200000 strings exactly.
    EXPECT_EQ(layout->dataOffset + 32, file.size());
}

// A header that claims a vocabulary of gigabytes (here 2^28 empty strings
// in a sparse file of 4 GiB) is read only up to its limit.
TEST(GgufLayout, AHeaderThatGoesOnForGigabytesStopsAtItsLimit)
{
    mirel::testing::TempDir dir;
    const auto file = dir / "endless.gguf";
    // The header claims one tensor and one pair whose array holds 2^28 strings, but writes none of
    // them. The zero bytes after it read as 8-byte lengths of 0, so the strings alone would take
    // 2^28 × 8 bytes = 2 GiB, far past the 256 MiB limit.
    std::ofstream(file, std::ios::binary) << "GGUF" + littleEndian(3, 4) + littleEndian(1, 8) + littleEndian(1, 8)
            + ggufString("tokenizer.ggml.tokens") + littleEndian(kArray, 4)
            + arrayOf(GgufBuilder::kString, 1ull << 28, "");
    std::filesystem::resize_file(file, std::uintmax_t(4) << 30);
    EXPECT_EQ(readGgufLayout(file),
        tl::make_unexpected(std::string("its header goes on beyond 256 MiB, far more than any model's")));
}

TEST(GgufLayout, OnlyARegularFileIsRead)
{
    mirel::testing::TempDir dir;
    const auto sound = dir / "sound.gguf";
    std::ofstream(sound, std::ios::binary) << tinyGguf("a model");
    const auto cut = dir / "cut.gguf";
    const std::string whole = tinyGguf("a model");
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 1);
    const auto pipe = dir / "pipe.gguf";
    // A named pipe would block an open for reading until a writer came, and /dev/zero never ends,
    // so both must be refused by their kind before any read.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(sound, dir / "link.gguf");

    EXPECT_TRUE(readGgufLayout(sound));
    EXPECT_TRUE(readGgufLayout(dir / "link.gguf"));
    EXPECT_EQ(readGgufLayout(cut),
        tl::make_unexpected(std::string("it ends inside the data of tensor 1 of 1: the file is cut short")));
    EXPECT_EQ(readGgufLayout(pipe), tl::make_unexpected(std::string("it is not a regular file")));
    EXPECT_EQ(readGgufLayout(std::filesystem::path("/dev/zero")),
        tl::make_unexpected(std::string("it is not a regular file")));
    // The phrase carries the system's own error text after the colon.
    EXPECT_EQ(readGgufLayout(dir / "missing.gguf"),
        tl::make_unexpected(std::string("it could not be opened: No such file or directory")));
}

} // namespace
} // namespace mirel::llama
