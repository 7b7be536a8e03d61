#pragma once
// The CPU mip-chain generator: fills levels 1..mipCount-1 of a tightly packed
// chain in place from level 0, each level a bilinear halving of the one
// before; volumes also average pairs of slices.
//
// Contract: `data` holds the whole chain of the format (the caller sized it).
// Zero width or height logs the warning "Invalid width (%d) or height (%d)
// used for creating mipmaps." and writes nothing. Allocates at most one
// temporary slice (volumes only). Any thread, one chain at a time.
#include "Runtime/Graphics/GraphicsFormat.h"

#include <cstdint>

void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format);
