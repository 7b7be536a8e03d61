#pragma once
// ASTC blocks into any destination format through the ASTC codec layer:
// each block becomes float texels written with the float pixel writer, only
// those inside dstWidth x dstHeight. HDR sources decode in the codec's HDR
// mode. The codec's tables are prepared once, on first use, under a lock.
// The caller has checked the source size (whole blocks of 16 bytes).
#include "Runtime/Graphics/GraphicsFormat.h"

bool DecompressASTC(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, int dstWidth, int dstHeight,
                    void* dst);
