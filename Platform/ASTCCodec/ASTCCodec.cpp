/*
 * Decodes constant-colour ASTC blocks and paints the rest in an error colour. physical_to_symbolic
 * pulls the flags and colour out of the 16 bytes, and decompress_symbolic_block turns that result
 * into floats and repeats it for each texel. The prepared flag is only stored and reported;
 * neither decoding step reads it.
 */
#include "Platform/ASTCCodec/ASTCCodec.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace astccodec
{
    namespace
    {
        std::atomic<bool> g_TablesPrepared{false};

        // Exponent 0 means zero or a subnormal, 31 infinity or NaN. Otherwise the hidden bit is
        // added and 25 taken off, the bias of 15 plus 10 mantissa bits: 0x3C00 has exponent 15 and
        // mantissa 0, so 1024 * 2^-10 = 1.
        float HalfToFloat(uint16_t h)
        {
            const int sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
            float value;
            if (exponent == 0)
                value = std::ldexp(float(mantissa), -24);
            else if (exponent == 31)
                value = mantissa != 0 ? NAN : INFINITY;
            else
                value = std::ldexp(float(mantissa | 1024), exponent - 25);
            return sign ? -value : value;
        }
    }

    void PrepareTables()
    {
        // Only constant-colour blocks are decoded here: no tables to build.
        g_TablesPrepared.store(true, std::memory_order_release);
    }

    bool TablesPrepared()
    {
        return g_TablesPrepared.load(std::memory_order_acquire);
    }

    void physical_to_symbolic(int, int, int, const uint8_t physical[16], SymbolicBlock* out)
    {
        *out = SymbolicBlock();
        // Void extent: block mode bits 0-8 are 1 1111 1100 (2D).
        const uint32_t low = uint32_t(physical[0]) | uint32_t(physical[1]) << 8;
        // Any other block keeps the default symbolic form, whose constantColor is false, and so
        // decodes to the error colour.
        if ((low & 0x1FF) != 0x1FC)
            return;
        out->constantColor = true;
        // Bit 9 selects half floats: first bytes FC FD give 0xFDFC, an LDR block, and FC FF give
        // 0xFFFC, an HDR one.
        out->hdr = (low & 0x200) != 0;
        for (int c = 0; c < 4; ++c)
            out->color[c] = uint16_t(physical[8 + c * 2] | physical[9 + c * 2] << 8);
    }

    void decompress_symbolic_block(DecodeMode mode, bool, int blockWidth, int blockHeight, int blockDepth, int, int, int,
                                   const SymbolicBlock& block, float* texels)
    {
        // The error colour stays in place for an HDR block decoded in LDR mode too.
        float color[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        if (block.constantColor && (!block.hdr || mode == kDecodeHDR))
            for (int c = 0; c < 4; ++c)
                color[c] = block.hdr ? HalfToFloat(block.color[c]) : float(block.color[c]) / 65535.0f;
        // A depth of 0 counts as 1, so a 6 x 6 block fills 36 texels and texels needs room for 144
        // floats.
        const int count = blockWidth * blockHeight * (blockDepth > 0 ? blockDepth : 1);
        for (int i = 0; i < count; ++i)
            std::memcpy(texels + i * 4, color, sizeof(color));
    }

    void astc_codec_internal_error(const char* file, int line)
    {
        std::printf("ASTCenc: Internal error: File=%s Line=%d\n", file, line);
    }
}
