/*
 * Decodes ASTC images on the CPU, one block at a time, into an uncompressed destination format.
 * DecompressASTC picks a profile and footprint from the source format, borrows this thread's codec
 * context from ThreadContext, decodes each block to floats and passes the part inside the
 * destination to SetImagePixelBlock. Contexts are built once per thread under a shared lock and
 * then reused without it.
 */
#include "Runtime/Graphics/ASTCDecompression.h"

#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Logging/LogAssert.h"

#include <astcenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace ASTCCodec
{
    std::mutex lock;
}

// Logs and returns; the caller decides how to go on.
void astc_codec_internal_error(const char* file, int line)
{
    printf_console("ASTCenc: Internal error: File=%s Line=%d\n", file, line);
}

namespace
{
    // The engine's ASTC formats have square footprints of these sizes.
    constexpr std::array<int, 6> kFootprints = {4, 5, 6, 8, 10, 12};
    // Linear LDR and full HDR. (The codec's HDR-colour, LDR-alpha profile
    // differs only in alpha, which a destination without alpha drops.)
    constexpr std::array<astcenc_profile, 2> kProfiles = {ASTCENC_PRF_LDR, ASTCENC_PRF_HDR};

    struct ContextDeleter
    {
        void operator()(astcenc_context* context) const { astcenc_context_free(context); }
    };
    using ContextPtr = std::unique_ptr<astcenc_context, ContextDeleter>;

    int FootprintIndex(int size)
    {
        for (size_t i = 0; i < kFootprints.size(); ++i)
            if (kFootprints[i] == size)
                return int(i);
        return -1;
    }

    // This thread's decode-only context for a profile and footprint; null
    // when the codec refuses the configuration.
    astcenc_context* ThreadContext(int profileIndex, int footprintIndex)
    {
        // Each thread owns its contexts, so decoding needs no lock, and they are freed when the
        // thread ends. The slot is profile * 6 + footprint index: HDR with 8x8 blocks is 1 * 6 + 3
        // = 9.
        thread_local std::array<ContextPtr, kProfiles.size() * kFootprints.size()> contexts;
        ContextPtr& slot = contexts[size_t(profileIndex) * kFootprints.size() + size_t(footprintIndex)];
        if (slot)
            return slot.get();
        const unsigned size = unsigned(kFootprints[size_t(footprintIndex)]);
        astcenc_config config{};
        // Taken only when a context has to be built. If either codec call below fails the slot
        // stays empty, and the next request tries again.
        std::lock_guard<std::mutex> guard(ASTCCodec::lock);
        if (astcenc_config_init(kProfiles[size_t(profileIndex)], size, size, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
            ASTCENC_SUCCESS)
            return nullptr;
        astcenc_context* context = nullptr;
        if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
            return nullptr;
        slot.reset(context);
        return context;
    }
}

bool DecompressASTC(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, int dstWidth, int dstHeight,
                    void* dst)
{
    // Texels are written through the linear twin of the format, so that storing them adds no sRGB
    // encoding to the decoded values.
    const GraphicsFormat linearDst = GetLinearFormat(dstFormat);
    const int profileIndex = IsHDRFormat(srcFormat) ? 1 : 0;
    const int bw = int(GetBlockWidth(srcFormat)), bh = int(GetBlockHeight(srcFormat));
    const int footprintIndex = FootprintIndex(bw);
    // Footprints that are not square or not listed are refused before the destination is touched.
    if (footprintIndex < 0 || bw != bh)
        return false;
    astcenc_context* context = ThreadContext(profileIndex, footprintIndex);
    if (context == nullptr)
    {
        astc_codec_internal_error(__FILE__, __LINE__);
        return false;
    }

    // Rounds up so that partial blocks at the edge count: a width of 10 with 4-texel blocks gives
    // 13 / 4 = 3 blocks.
    const int blocksX = (width + bw - 1) / bw, blocksY = (height + bh - 1) / bh;
    const uint8_t* blocks = static_cast<const uint8_t*>(src);
    // Sized for the largest footprint, 12x12. Smaller blocks fill just the front, with rows packed
    // at the block's own width.
    float texels[12 * 12 * 4];
    void* slices[1] = {texels};
    astcenc_image image{unsigned(bw), unsigned(bh), 1, ASTCENC_TYPE_F32, slices};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    ColorRGBAf colors[12 * 12];
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, blocks += 16)
        {
            // Crops the block to the destination. For a width of 10 and 4-texel blocks, the third
            // block keeps 2 columns. A block wholly outside is skipped, while the loop header
            // still steps over its 16 bytes.
            const int w = std::min(bw, dstWidth - bx * bw), h = std::min(bh, dstHeight - by * bh);
            if (w <= 0 || h <= 0)
                continue;
            if (astcenc_decompress_image(context, blocks, 16, &image, &identity, 0) != ASTCENC_SUCCESS)
            {
                astc_codec_internal_error(__FILE__, __LINE__);
                // NaN in every texel makes the test below paint the whole block in the error
                // colour, and the remaining blocks are still decoded.
                std::fill(texels, texels + bw * bh * 4, std::numeric_limits<float>::quiet_NaN());
            }
            // The codec marks the texels of an invalid block NaN in float
            // output; they show as the error colour.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Source rows are `bw` texels apart but `colors` is packed at the cropped
                    // width: with bw 4 and w 2, the first texel of row 1 moves from index 4 to
                    // index 2.
                    const float* t = texels + (y * bw + x) * 4;
                    const bool invalid = std::isnan(t[0]) || std::isnan(t[1]) || std::isnan(t[2]) || std::isnan(t[3]);
                    colors[y * w + x] = invalid ? ColorRGBAf(1.0f, 0.0f, 1.0f, 1.0f) : ColorRGBAf(t[0], t[1], t[2], t[3]);
                }
            SetImagePixelBlock(static_cast<uint8_t*>(dst), dstWidth, dstHeight, linearDst, bx * bw, by * bh, w, h, w * h, colors);
        }
    // Also reached when single blocks failed; those show up in the log and as error-coloured
    // texels.
    return true;
}
