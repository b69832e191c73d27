/*
 * Unpacks a data address, decodes its picture within size and pixel limits, shrinks it, turns it
 * upright and re-encodes it as a PNG data address. Any failure before encoding yields the
 * unreadable-image sentence.
 */
#include "native/llama/image/PreparedImage.h"

#include "common/encoding/base64.h"
#include "native/llama/Sentences.h"
#include "native/llama/image/ExifOrientation.h"
#include "native/llama/image/ImageDecoder.h"
#include "native/llama/image/PngEncoder.h"
#include "native/llama/image/Thumbnail.h"

namespace mirel::llama {

namespace {

constexpr std::size_t kMaxImageBytes = 20'971'520;
constexpr int kMaxSide = 1536;
// Far above any real screenshot (7680 x 4320 is 33 million); a decode beyond
// it would take gigabytes.
constexpr std::int64_t kMaxPixels = 100'000'000;

} // namespace

tl::expected<std::string, std::string> preparedImage(const std::string& dataAddress)
{
    auto unreadable = tl::make_unexpected(std::string(sentences::kUnreadableImage));
    auto comma = dataAddress.find(',');
    // Only the prefix and a comma are checked; the picture's format is taken from its decoded
    // bytes, not from the type named in the address.
    if (!dataAddress.starts_with("data:image/") || comma == std::string::npos)
        return unreadable;
    auto data = base64DecodeStrict(std::string_view(dataAddress).substr(comma + 1));
    if (!data || data->size() > kMaxImageBytes)
        return unreadable;
    auto decoded = decodeImage(*data, {.maxPixels = kMaxPixels, .smallestLongestSide = kMaxSide});
    if (!decoded)
        return unreadable;
    // Shrinking comes first so the turn works on the smaller picture; the orientation comes from
    // the decode and does not depend on size.
    RgbaImage upright = applyOrientation(shrinkToFit(decoded->image, kMaxSide), decoded->orientation);
    auto png = encodePng(upright);
    if (!png)
        return tl::make_unexpected(std::string(sentences::kCouldNotPrepareImage));
    return "data:image/png;base64," + base64Encode(*png);
}

} // namespace mirel::llama
