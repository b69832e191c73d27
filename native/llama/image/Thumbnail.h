#pragma once
// Shrinks a picture so that its longest side is at most a given length,
// never enlarging it, by averaging the area each new pixel covers.

#include "native/llama/image/RgbaImage.h"

namespace mirel::llama {

RgbaImage shrinkToFit(const RgbaImage& image, int maxSide);

} // namespace mirel::llama
