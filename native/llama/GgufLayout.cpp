#include "native/llama/GgufLayout.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::llama {

namespace {

// The value types of a metadata pair.
enum ValueType : std::uint32_t {
    kUint8 = 0,
    kInt8 = 1,
    kUint16 = 2,
    kInt16 = 3,
    kUint32 = 4,
    kInt32 = 5,
    kFloat32 = 6,
    kBool = 7,
    kString = 8,
    kArray = 9,
    kUint64 = 10,
    kInt64 = 11,
    kFloat64 = 12,
};

// Bytes of one value of a fixed-size type; 0 for a string, an array or a
// type that does not exist.
std::uint64_t fixedSize(std::uint32_t type)
{
    switch (type) {
    case kUint8:
    case kInt8:
    case kBool:
        return 1;
    case kUint16:
    case kInt16:
        return 2;
    case kUint32:
    case kInt32:
    case kFloat32:
        return 4;
    case kUint64:
    case kInt64:
    case kFloat64:
        return 8;
    default:
        return 0;
    }
}

// How the tensor types the server knows store their elements: a block of
// `elements` takes `bytes`. Numbers without an entry were never assigned or
// were withdrawn; a type beyond the table may be a newer one.
struct Block {
    std::uint32_t elements = 0;
    std::uint32_t bytes = 0;
};
constexpr std::array<Block, 40> kBlocks = {{
    {1, 4}, // F32
    {1, 2}, // F16
    {32, 18}, // Q4_0
    {32, 20}, // Q4_1
    {}, {}, // withdrawn
    {32, 22}, // Q5_0
    {32, 24}, // Q5_1
    {32, 34}, // Q8_0
    {32, 36}, // Q8_1
    {256, 84}, // Q2_K
    {256, 110}, // Q3_K
    {256, 144}, // Q4_K
    {256, 176}, // Q5_K
    {256, 210}, // Q6_K
    {256, 292}, // Q8_K
    {256, 66}, // IQ2_XXS
    {256, 74}, // IQ2_XS
    {256, 98}, // IQ3_XXS
    {256, 50}, // IQ1_S
    {32, 18}, // IQ4_NL
    {256, 110}, // IQ3_S
    {256, 82}, // IQ2_S
    {256, 136}, // IQ4_XS
    {1, 1}, // I8
    {1, 2}, // I16
    {1, 4}, // I32
    {1, 8}, // I64
    {1, 8}, // F64
    {256, 56}, // IQ1_M
    {1, 2}, // BF16
    {}, {}, {}, // withdrawn
    {256, 54}, // TQ1_0
    {256, 66}, // TQ2_0
    {}, {}, {}, // withdrawn
    {32, 17}, // MXFP4
}};

constexpr std::uint32_t kMaxDimensions = 4;
// Arrays of arrays are rare; a file that nests deeper is damaged.
constexpr int kMaxArrayDepth = 8;
// Keys and the architecture are read only when they are this short; a
// longer one is skipped unread, never compared.
constexpr std::uint64_t kMaxReadString = 256;
// The smallest a metadata pair and a tensor's description can be, to turn
// away a count larger than the file could hold before it is walked.
constexpr std::uint64_t kMinPairBytes = 8 + 4 + 1;
constexpr std::uint64_t kMinTensorBytes = 8 + 4 + 4 + 8;

std::string ordinal(std::uint64_t index, std::uint64_t count)
{
    return std::to_string(index + 1) + " of " + std::to_string(count);
}

// A cursor over the source: little-endian values through a window of the
// file, so that a vocabulary of many short strings costs few reads.
class Reader {
public:
    using ReadAt = std::function<std::optional<std::size_t>(std::uint64_t offset, char* into, std::size_t length)>;

    Reader(std::uint64_t size, ReadAt readAt)
        : size_(size)
        , readAt_(std::move(readAt))
    {
    }

    std::uint64_t position() const { return position_; }
    std::uint64_t left() const { return size_ - position_; }
    std::uint64_t size() const { return size_; }
    // Set by a read that failed in the system rather than in the file.
    const std::optional<std::string>& readError() const { return readError_; }
    // Set by a read or skip that would have gone beyond kMaxGgufHeaderBytes.
    bool beyondHeaderLimit() const { return beyondHeaderLimit_; }

    // Copies `length` bytes at the position into `into` and moves past
    // them; false when the file ends before, or the header would go on
    // beyond its limit.
    bool read(char* into, std::size_t length)
    {
        if (!within(length))
            return false;
        if (position_ < windowStart_ || position_ + length > windowStart_ + window_.size()) {
            window_.resize(std::min<std::uint64_t>(kWindow, left()));
            auto got = readAt_(position_, window_.data(), window_.size());
            if (!got) {
                readError_ = "it could not be read: " + std::string(std::strerror(errno));
                return false;
            }
            window_.resize(*got);
            windowStart_ = position_;
            if (length > window_.size())
                return false;
        }
        std::memcpy(into, window_.data() + (position_ - windowStart_), length);
        position_ += length;
        return true;
    }
    template<typename T>
    bool number(T& value)
    {
        unsigned char bytes[sizeof(T)];
        if (!read(reinterpret_cast<char*>(bytes), sizeof(T)))
            return false;
        std::uint64_t bits = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            bits = (bits << 8) | bytes[i];
        value = static_cast<T>(bits);
        return true;
    }
    bool skip(std::uint64_t length)
    {
        if (!within(length))
            return false;
        position_ += length;
        return true;
    }
    // A string: its length, then its bytes, read into `text` when it is at
    // most kMaxReadString long, else skipped (and `text` left empty).
    bool string(std::string* text = nullptr)
    {
        std::uint64_t length = 0;
        if (!number(length))
            return false;
        if (!text || length > kMaxReadString)
            return skip(length);
        text->resize(length);
        return read(text->data(), length);
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    // Whether `length` more bytes lie in the file and in the header's
    // limit: only the header and the tensor table are ever read or
    // skipped, so a vocabulary that goes on for gigabytes stops here.
    bool within(std::uint64_t length)
    {
        if (length > left())
            return false;
        if (position_ + length > kMaxGgufHeaderBytes) {
            beyondHeaderLimit_ = true;
            return false;
        }
        return true;
    }

    std::uint64_t size_;
    ReadAt readAt_;
    std::uint64_t position_ = 0;
    std::uint64_t windowStart_ = 0;
    std::string window_;
    std::optional<std::string> readError_;
    bool beyondHeaderLimit_ = false;
};

using Failure = tl::unexpected<std::string>;

Failure fail(const Reader& reader, std::string reason)
{
    if (reader.beyondHeaderLimit())
        reason = "its header goes on beyond 256 MiB, far more than any model's";
    return tl::make_unexpected(reader.readError().value_or(std::move(reason)));
}

enum class Skipped { Past, FileEnds, Damaged };

// Moves past one value of `type` (its type tag already read): damaged is an
// array of an unknown type or nested too deep.
Skipped skipValue(Reader& reader, std::uint32_t type, int depth, std::string* text = nullptr)
{
    auto past = [](bool moved) { return moved ? Skipped::Past : Skipped::FileEnds; };
    if (std::uint64_t size = fixedSize(type))
        return past(reader.skip(size));
    if (type == kString)
        return past(reader.string(text));
    if (type != kArray || depth >= kMaxArrayDepth)
        return Skipped::Damaged;
    std::uint32_t elementType = 0;
    std::uint64_t count = 0;
    if (!reader.number(elementType) || !reader.number(count))
        return Skipped::FileEnds;
    if (std::uint64_t size = fixedSize(elementType))
        return past(count <= reader.left() / size && reader.skip(count * size));
    if (elementType != kString && elementType != kArray)
        return count == 0 ? Skipped::Past : Skipped::Damaged;
    // A string takes at least its length, an array its type and count.
    const std::uint64_t least = elementType == kString ? 8 : 12;
    if (count > reader.left() / least)
        return Skipped::FileEnds;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto skipped = skipValue(reader, elementType, depth + 1); skipped != Skipped::Past)
            return skipped;
    }
    return Skipped::Past;
}

bool isPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// a * b, none when it overflows.
std::optional<std::uint64_t> times(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

struct TensorInfo {
    std::uint64_t dimensions[kMaxDimensions] = {1, 1, 1, 1};
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
};

// The bytes of the tensor's data, none for a type not in the table;
// a reason when its shape cannot be stored in its type.
tl::expected<std::optional<std::uint64_t>, std::string> dataBytes(const TensorInfo& tensor, const std::string& which)
{
    if (tensor.type >= kBlocks.size() || kBlocks[tensor.type].elements == 0)
        return std::nullopt;
    const Block block = kBlocks[tensor.type];
    if (tensor.dimensions[0] % block.elements != 0)
        return tl::make_unexpected("the rows of tensor " + which + " are not whole blocks of its type");
    std::optional<std::uint64_t> bytes = times(tensor.dimensions[0] / block.elements, block.bytes);
    for (std::uint32_t d = 1; d < kMaxDimensions && bytes; ++d)
        bytes = times(*bytes, tensor.dimensions[d]);
    if (!bytes)
        return tl::make_unexpected("tensor " + which + " is larger than any file");
    return bytes;
}

tl::expected<GgufLayout, std::string> readLayout(Reader& reader)
{
    GgufLayout layout;
    char magic[4];
    if (!reader.read(magic, sizeof magic))
        return fail(reader, "it is shorter than the four bytes \"GGUF\" that begin one");
    if (std::memcmp(magic, "GGUF", 4) != 0)
        return fail(reader, "it does not begin with \"GGUF\"");
    if (!reader.number(layout.version) || !reader.number(layout.tensorCount) || !reader.number(layout.metadataCount))
        return fail(reader, "it ends inside its header");
    if (layout.version != 2 && layout.version != 3)
        return fail(reader, "it is of GGUF version " + std::to_string(layout.version) + ", not 2 or 3");
    if (layout.tensorCount == 0)
        return fail(reader, "it holds no tensors");
    if (layout.metadataCount > reader.left() / kMinPairBytes)
        return fail(reader, "it ends inside its metadata");
    if (layout.tensorCount > reader.left() / kMinTensorBytes)
        return fail(reader, "it ends inside its tensor table");

    for (std::uint64_t i = 0; i < layout.metadataCount; ++i) {
        const std::string which = ordinal(i, layout.metadataCount);
        std::string key;
        std::uint32_t type = 0;
        if (!reader.string(&key) || !reader.number(type))
            return fail(reader, "it ends inside its metadata (entry " + which + ")");
        if (type > kFloat64)
            return fail(reader, "metadata entry " + which + " has a value of an unknown type");
        if (key == "general.alignment") {
            std::uint32_t alignment = 0;
            if (type != kUint32)
                return fail(reader, "its alignment (general.alignment) is not an unsigned 32-bit number");
            if (!reader.number(alignment))
                return fail(reader, "it ends inside its metadata (entry " + which + ")");
            if (!isPowerOfTwo(alignment))
                return fail(reader, "its alignment (general.alignment) is not a power of two");
            layout.alignment = alignment;
        } else {
            std::string value;
            const bool architecture = key == "general.architecture" && type == kString;
            switch (skipValue(reader, type, 0, architecture ? &value : nullptr)) {
            case Skipped::Past:
                break;
            case Skipped::FileEnds:
                return fail(reader, "it ends inside its metadata (entry " + which + ")");
            case Skipped::Damaged:
                return fail(reader, "metadata entry " + which + " is an array of an unknown type or nested too deep");
            }
            if (architecture && !value.empty())
                layout.architecture = std::move(value);
        }
    }

    // Where the data begins depends on where the table ends: the table is
    // walked first, keeping only the tensor whose data reaches furthest.
    std::uint64_t furthest = 0;
    std::uint64_t furthestTensor = 0;
    for (std::uint64_t i = 0; i < layout.tensorCount; ++i) {
        const std::string which = ordinal(i, layout.tensorCount);
        TensorInfo tensor;
        std::uint32_t dimensions = 0;
        if (!reader.string() || !reader.number(dimensions))
            return fail(reader, "it ends inside its tensor table (tensor " + which + ")");
        if (dimensions > kMaxDimensions)
            return fail(reader, "tensor " + which + " has " + std::to_string(dimensions) + " dimensions, more than 4");
        for (std::uint32_t d = 0; d < dimensions; ++d) {
            if (!reader.number(tensor.dimensions[d]))
                return fail(reader, "it ends inside its tensor table (tensor " + which + ")");
            if (tensor.dimensions[d] > static_cast<std::uint64_t>(INT64_MAX))
                return fail(reader, "tensor " + which + " is larger than any file");
        }
        if (!reader.number(tensor.type) || !reader.number(tensor.offset))
            return fail(reader, "it ends inside its tensor table (tensor " + which + ")");
        if (tensor.offset % layout.alignment != 0)
            return fail(reader, "the data of tensor " + which + " is not aligned as the file says");
        auto bytes = dataBytes(tensor, which);
        if (!bytes)
            return fail(reader, bytes.error());
        std::uint64_t end = 0;
        if (__builtin_add_overflow(tensor.offset, bytes->value_or(0), &end))
            return fail(reader, "tensor " + which + " is larger than any file");
        if (i == 0 || end > furthest) {
            furthest = end;
            furthestTensor = i;
        }
    }
    const std::uint64_t tableEnd = reader.position();
    layout.dataOffset = tableEnd + (layout.alignment - tableEnd % layout.alignment) % layout.alignment;
    std::uint64_t end = 0;
    if (__builtin_add_overflow(layout.dataOffset, furthest, &end) || end > reader.size())
        return fail(reader,
            "it ends inside the data of tensor " + ordinal(furthestTensor, layout.tensorCount)
                + ": the file is cut short");
    return layout;
}

} // namespace

tl::expected<GgufLayout, std::string> decodeGgufLayout(std::string_view bytes)
{
    Reader reader(bytes.size(), [bytes](std::uint64_t offset, char* into, std::size_t length) {
        std::size_t count = std::min<std::uint64_t>(length, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, count);
        return std::optional<std::size_t>(count);
    });
    return readLayout(reader);
}

tl::expected<GgufLayout, std::string> readGgufLayout(const std::filesystem::path& path)
{
    // Non-blocking: a named pipe in the weights' place must not stall us.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return tl::make_unexpected("it could not be opened: " + std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return tl::make_unexpected(std::string("it is not a regular file"));
    }
    Reader reader(static_cast<std::uint64_t>(info.st_size),
        [fd](std::uint64_t offset, char* into, std::size_t length) -> std::optional<std::size_t> {
            std::size_t total = 0;
            while (total < length) {
                ssize_t got = ::pread(fd, into + total, length - total, static_cast<off_t>(offset + total));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return std::nullopt;
                if (got == 0)
                    break;
                total += static_cast<std::size_t>(got);
            }
            return total;
        });
    auto layout = readLayout(reader);
    ::close(fd);
    return layout;
}

} // namespace mirel::llama
