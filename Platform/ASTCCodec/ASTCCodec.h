#pragma once
// The ASTC block codec as the engine calls it: prepare the codec's tables
// once, turn a 16-byte physical block into its symbolic form, and decode the
// symbolic block into four floats per texel.
//
// This machine has no ASTC codec. The layer decodes what it can do exactly,
// constant-colour (void-extent) blocks, LDR (UNORM16) and HDR (half floats),
// and gives every other block the error colour (1, 0, 1, 1), so a texture
// the CPU cannot decode shows plainly instead of as garbage.
//
// Threads: PrepareTables must finish before the first decode (the engine
// serialises it under its own lock); decoding is a pure function after that.
#include <cstdint>

namespace astccodec
{
    enum DecodeMode : int
    {
        kDecodeLDR = 1,
        kDecodeHDR = 2,
    };

    struct SymbolicBlock
    {
        bool constantColor = false;  // a void-extent block
        bool hdr = false;            // its colour is four half floats
        uint16_t color[4] = {};      // r, g, b, a
    };

    void PrepareTables();
    bool TablesPrepared();

    void physical_to_symbolic(int blockWidth, int blockHeight, int blockDepth, const uint8_t physical[16], SymbolicBlock* out);
    // Writes blockWidth x blockHeight x blockDepth texels of four floats.
    void decompress_symbolic_block(DecodeMode mode, bool alpha, int blockWidth, int blockHeight, int blockDepth, int x, int y, int z,
                                   const SymbolicBlock& block, float* texels);
    // The codec's error hook: prints "ASTCenc: Internal error: File=%s Line=%d\n".
    void astc_codec_internal_error(const char* file, int line);
}
