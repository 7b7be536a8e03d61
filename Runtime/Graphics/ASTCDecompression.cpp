#include "Runtime/Graphics/ASTCDecompression.h"

#include "Platform/ASTCCodec/ASTCCodec.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"

#include <algorithm>
#include <mutex>

namespace ASTCCodec
{
    std::mutex lock;
}

bool DecompressASTC(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, int dstWidth, int dstHeight,
                    void* dst)
{
    if (!astccodec::TablesPrepared())
    {
        std::lock_guard<std::mutex> guard(ASTCCodec::lock);
        if (!astccodec::TablesPrepared())
            astccodec::PrepareTables();
    }
    const bool hdr = IsHDRFormat(srcFormat);
    const GraphicsFormat linearDst = GetLinearFormat(dstFormat);
    const astccodec::DecodeMode mode = hdr ? astccodec::kDecodeHDR : astccodec::kDecodeLDR;
    const bool alpha = hdr && HasAlphaChannel(linearDst);
    const int bw = int(GetBlockWidth(srcFormat)), bh = int(GetBlockHeight(srcFormat));
    const int blocksX = (width + bw - 1) / bw, blocksY = (height + bh - 1) / bh;
    const uint8_t* blocks = static_cast<const uint8_t*>(src);
    float texels[12 * 12 * 4];
    ColorRGBAf colors[12 * 12];
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, blocks += 16)
        {
            astccodec::SymbolicBlock symbolic;
            astccodec::physical_to_symbolic(bw, bh, 1, blocks, &symbolic);
            astccodec::decompress_symbolic_block(mode, alpha, bw, bh, 1, bx * bw, by * bh, 0, symbolic, texels);
            const int w = std::min(bw, dstWidth - bx * bw), h = std::min(bh, dstHeight - by * bh);
            if (w <= 0 || h <= 0)
                continue;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const float* t = texels + (y * bw + x) * 4;
                    colors[y * w + x] = ColorRGBAf(t[0], t[1], t[2], t[3]);
                }
            SetImagePixelBlock(static_cast<uint8_t*>(dst), dstWidth, dstHeight, linearDst, bx * bw, by * bh, w, h, w * h, colors);
        }
    return true;
}
