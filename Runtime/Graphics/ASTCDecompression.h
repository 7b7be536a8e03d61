#pragma once
// ASTC blocks into any destination format through Debian's ASTC codec
// (astcenc): each block becomes float texels written with the float pixel
// writer, only those inside dstWidth x dstHeight. HDR sources decode in the
// codec's HDR profile, LDR sources (sRGB ones too: no colour-space conversion
// here) in its linear LDR profile. Blocks with an invalid encoding show the
// error colour, magenta.
//
// Threads: any thread, several at once. A codec context decodes one image
// at a time, so every thread keeps its own decode-only contexts (one per
// profile and block footprint, made on first use, freed when the thread
// ends). Making a context fills the codec's process-wide tables, so contexts
// are made under ASTCCodec::lock.
// The caller has checked the source size (whole blocks of 16 bytes).
// Returns false only when the codec cannot make a context for the format.
#include "Runtime/Graphics/GraphicsFormat.h"

#include <mutex>

namespace ASTCCodec
{
    extern std::mutex lock;
}

bool DecompressASTC(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, int dstWidth, int dstHeight,
                    void* dst);

// Reports a codec failure: prints "ASTCenc: Internal error: File=%s Line=%d\n".
void astc_codec_internal_error(const char* file, int line);
