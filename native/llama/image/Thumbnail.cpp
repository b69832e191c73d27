/*
 * Shrinks an RGBA picture by area averaging. coverages() works out, for one axis, which source
 * pixels each target pixel overlaps and by what fraction. shrinkToFit builds one such table per
 * axis. It then collapses each source row horizontally into a one-row buffer and adds that buffer,
 * weighted, into every target row that overlaps the source row. Colour is summed multiplied by
 * alpha, and it is divided by the summed alpha only after all rows are done.
 */
#include "native/llama/image/Thumbnail.h"

#include <algorithm>
#include <cmath>

namespace mirel::llama {

namespace {

// For each target index, the source indices it covers and how much of each.
struct Coverage {
    int first = 0;
    // Each weight is the overlap divided by scale, so a target pixel that lies fully inside the
    // source has weights summing to 1.
    std::vector<float> weights;
};

// Worked example, 3 source pixels to 2 target pixels: scale is 1.5. Target 0 spans 0 to 1.5 and
// gets weights 0.667 and 0.333 from sources 0 and 1. Target 1 spans 1.5 to 3 and gets 0.333 and
// 0.667 from sources 1 and 2.
std::vector<Coverage> coverages(int source, int target)
{
    std::vector<Coverage> result(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        double start = i * scale;
        double end = std::min<double>(source, (i + 1) * scale);
        int first = static_cast<int>(std::floor(start));
        // Both ends are clamped to the source, so rounding in (i + 1) * scale cannot reach past
        // the last pixel.
        int last = std::min(source - 1, static_cast<int>(std::ceil(end)) - 1);
        Coverage& coverage = result[static_cast<std::size_t>(i)];
        coverage.first = first;
        for (int s = first; s <= last; ++s) {
            double overlap = std::min<double>(end, s + 1) - std::max<double>(start, s);
            // A rounding error could make an overlap slightly negative, so it is floored at 0.
            coverage.weights.push_back(static_cast<float>(std::max(0.0, overlap) / scale));
        }
    }
    return result;
}

} // namespace

RgbaImage shrinkToFit(const RgbaImage& image, int maxSide)
{
    const int longest = std::max(image.width, image.height);
    if (longest <= maxSide || image.width <= 0 || image.height <= 0)
        return image;
    const double factor = static_cast<double>(maxSide) / longest;
    // Each side is rounded and then clamped to at least 1. A 4000 x 1 strip at 1536 gives 1536 x
    // 1, even though 1 * 0.384 rounds to 0.
    const int width = std::clamp(static_cast<int>(std::lround(image.width * factor)), 1, maxSide);
    const int height = std::clamp(static_cast<int>(std::lround(image.height * factor)), 1, maxSide);
    const auto columns = coverages(image.width, width);
    const auto rows = coverages(image.height, height);

    // Colour is averaged weighted by alpha, so transparent pixels lend no
    // colour to their neighbours. Rows are reduced one at a time, so memory
    // stays at the size of the result.
    std::vector<float> sums(static_cast<std::size_t>(width) * height * 4, 0.0f);
    std::vector<float> reduced(static_cast<std::size_t>(width) * 4);
    int target = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (int x = 0; x < width; ++x) {
            const Coverage& column = columns[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0, a = 0;
            for (std::size_t k = 0; k < column.weights.size(); ++k) {
                const std::uint8_t* p = source + static_cast<std::size_t>(column.first + static_cast<int>(k)) * 4;
                // Multiplying the weight by alpha (0 to 255) means fully transparent pixels add
                // nothing to r, g, b or a.
                float weight = column.weights[k] * p[3];
                r += weight * p[0];
                g += weight * p[1];
                b += weight * p[2];
                a += weight;
            }
            float* out = &reduced[static_cast<std::size_t>(x) * 4];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
        // Target rows are in order, so target only moves forward, past rows whose range ended
        // before y.
        while (target < height && rows[static_cast<std::size_t>(target)].first + static_cast<int>(rows[static_cast<std::size_t>(target)].weights.size()) <= y)
            ++target;
        // With a non-integer scale, one source row can straddle two target rows, so every target
        // row starting at or before y is visited.
        for (int t = target; t < height && rows[static_cast<std::size_t>(t)].first <= y; ++t) {
            const Coverage& row = rows[static_cast<std::size_t>(t)];
            std::size_t k = static_cast<std::size_t>(y - row.first);
            if (k >= row.weights.size())
                continue;
            float weight = row.weights[k];
            float* sum = &sums[static_cast<std::size_t>(t) * width * 4];
            for (std::size_t i = 0; i < reduced.size(); ++i)
                sum[i] += weight * reduced[i];
        }
    }

    RgbaImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); i += 4) {
        float alpha = sums[i + 3];
        auto channel = [&](float value) {
            // Dividing by the summed alpha undoes the alpha weighting; where alpha is 0, the
            // colour is 0.
            return static_cast<std::uint8_t>(std::clamp(std::lround(alpha > 0 ? value / alpha : 0.0f), 0L, 255L));
        };
        result.pixels[i] = channel(sums[i]);
        result.pixels[i + 1] = channel(sums[i + 1]);
        result.pixels[i + 2] = channel(sums[i + 2]);
        // Because the weights along each axis sum to about 1, the summed alpha is already on the 0
        // to 255 scale.
        result.pixels[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
    return result;
}

} // namespace mirel::llama
