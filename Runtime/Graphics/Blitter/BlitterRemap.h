#pragma once
// The conversion layer of the CPU image blitter: 23 pixel layouts, a table
// of direct converters between them (a generic per-pixel converter per cell,
// and for the hot cells a vector twin that gives the same bytes), and a
// converter for any pair built from two table cells and one intermediate
// layout.
//
// Contract:
// - InitRemapBlitterTable builds the table once; the blitter calls it under
//   a once-guard before its first conversion. Afterwards everything here is
//   read-only and any number of threads may convert at once. Half-float
//   layouts use the engine's float-to-half table, which start-up builds.
// - A converter reads `width` pixels at `src` and writes `width` pixels at
//   `dst`; a vector converter never reads or writes past the run plus the
//   cell's declared overrun, and BlitFuncExecuteSIMD holds back enough
//   pixels that the overrun stays inside the run.
// - A BlitterRemapAny belongs to one blit on one thread; it owns its
//   intermediate row buffer (Release frees it).
#include "Runtime/Graphics/GraphicsFormat.h"

#include <cstddef>
#include <cstdint>

namespace blitkit
{
    // One run of pixels handed to a converter or stretcher.
    struct InnerInfo
    {
        uint8_t* dst;
        const uint8_t* src;
        const uint8_t* src2;  // lower source row (bilinear stretchers only)
        uint8_t dstBytesPerPixel;
        uint8_t srcBytesPerPixel;
        size_t width;     // destination pixels to produce
        size_t srcWidth;  // pixels of a source row (stretchers only)
        uint32_t u;       // 16.16 source x of the first destination pixel
        uint32_t du;      // 16.16 step per destination pixel
        uint32_t yFraction;  // integer stretchers: 16-bit weight of src2; float stretchers: float bits
    };

    typedef void (*BlitFunc)(const InnerInfo& info, const void* context);
    typedef void (*InnerFunc)(const InnerInfo& info);

    // A converter or stretcher: call func(info, context). Null func: empty.
    struct Blitter
    {
        BlitFunc func = nullptr;
        const void* context = nullptr;

        bool IsEmpty() const { return func == nullptr; }
        void operator()(const InnerInfo& info) const { func(info, context); }
    };

    // The context is an InnerFunc; calls it.
    void BlitFuncExecuteFromSelectInfo(const InnerInfo& info, const void* context);

    // One cell of the remap table.
    struct BlitFuncInfoSIMD
    {
        InnerFunc func = nullptr;      // generic converter
        InnerFunc funcSIMD = nullptr;  // vector twin, whole blocks only
        uint8_t simdBlock = 0;         // pixels per vector step
        uint8_t simdOverrun = 0;       // bytes the vector twin may touch past its run

        Blitter GetBlitter() const;
        // The context is a cell: vector run over whole blocks, generic tail.
        static void BlitFuncExecuteSIMD(const InnerInfo& info, const void* context);
    };

    enum TexFormatComponentKind : uint8_t
    {
        kComponentPacked = 0,
        kComponentInteger = 1,
        kComponentFloat = 2,
        kComponentHalf = 4,
    };

    // How a layout stores its channels. Integer and packed layouts: bits,
    // shift and mask of each field in the little-endian pixel word. Float and
    // half layouts: bits 1, shift = component position, mask 1 << position.
    struct TexFormatInfo
    {
        uint8_t componentKind;
        uint8_t bytesPerPixel;
        uint8_t luminanceBits, alphaBits, redBits, greenBits, blueBits;
        uint8_t luminanceShift, alphaShift, redShift, greenShift, blueShift;
        uint32_t luminanceMask, alphaMask, redMask, greenMask, blueMask;
    };

    enum { kBlitFormatCount = 24 };  // index 0: no layout; 1..23 the layouts

    // The layout record of a format; formats without one read the default
    // record (one byte, alpha in bits 0-7).
    const TexFormatInfo& GetTextureFormatInfo(GraphicsFormat format);
    // True when the format has a record of its own (Alpha8_UNorm included):
    // the blitter refuses the others rather than guess their pixel size.
    bool HasTextureFormatInfo(GraphicsFormat format);
    // The blit layout index 1..23 of a format, 0 when it is none of them.
    int GetBlitFormatIndex(GraphicsFormat format);
    bool IsFloatBlitFormat(GraphicsFormat format);

    // Builds the table; idempotent and thread-safe.
    void InitRemapBlitterTable();

    // The direct converter between two layouts, or the empty blitter.
    Blitter GetBlitterCopy(GraphicsFormat src, GraphicsFormat dst);
    // The generic (scalar) converter of a cell, for tests that compare the
    // two paths; null when the pair has no cell.
    InnerFunc GetGenericConverter(GraphicsFormat src, GraphicsFormat dst);
    const BlitFuncInfoSIMD* GetRemapCell(GraphicsFormat src, GraphicsFormat dst);

    // A converter for any pair: one cell, or two through an intermediate
    // layout (RGBAFloat when both sides are float layouts, else ARGB8888).
    struct BlitterRemapAny
    {
        bool twoStage = false;
        Blitter first;
        Blitter second;
        uint8_t* buffer = nullptr;  // intermediate row, owned
        uint32_t bufferPixels = 0;
        uint32_t intermediateBytesPerPixel = 0;

        bool IsUsable() const { return twoStage ? (!first.IsEmpty() && !second.IsEmpty()) : !first.IsEmpty(); }
        // Converts info.width pixels; false when the intermediate row could
        // not be allocated (nothing is written then).
        bool Blit(const InnerInfo& info);
        bool EnsureBuffer(uint32_t pixels);
        void Release();
    };

    BlitterRemapAny CreateRemapAnyBlitter(GraphicsFormat src, GraphicsFormat dst);

    // Exact half to float, and the engine's float to half rule.
    float HalfToFloat(uint16_t h);
    uint16_t FloatToHalf(float f);
}
