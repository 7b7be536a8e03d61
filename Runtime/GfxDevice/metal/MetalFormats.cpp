// The Metal format tables.
#include "Runtime/GfxDevice/metal/MetalFormats.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <atomic>

namespace metal
{
namespace
{
    // Answers format questions from constant tables and fixed number sets, so nearly every result
    // depends on its argument alone. The one piece of shared state that can change is this version
    // number: it decides whether graphics format 78 and pixel format 94 map to each other and
    // whether 78 gets usage flags. Depth formats pass through the pixel-format table once and are
    // then kept; the stencil answer builds on the depth one, and the blending answer on
    // renderability. The usage flags are filled for one device in a single pass and do not follow
    // a later change of the version.
    std::atomic<int> s_OSVersion{1200};

    // Both tables use this row. Only PixelFormat reads `actual`; the table for the other direction
    // holds -1 throughout.
    struct Pair
    {
        int32_t from;
        uint32_t to;
        int32_t actual; // -1: the input itself
    };
    // GraphicsFormat -> MTLPixelFormat ("as n" in the third column).
    const Pair kPixelFormats[] = {
        {1, 11, -1}, {2, 31, -1}, {3, 71, 4}, {4, 71, -1}, {5, 10, -1}, {6, 30, -1}, {7, 70, 8}, {8, 70, -1}, {9, 12, -1}, {10, 32, -1},
        {11, 72, 12}, {12, 72, -1}, {13, 13, -1}, {14, 33, -1}, {15, 73, 16}, {16, 73, -1}, {17, 14, -1}, {18, 34, -1}, {19, 74, 20},
        {20, 74, -1}, {21, 20, -1}, {22, 60, -1}, {23, 110, 24}, {24, 110, -1}, {25, 22, -1}, {26, 62, -1}, {27, 112, 28}, {28, 112, -1},
        {29, 23, -1}, {30, 63, -1}, {31, 113, 32}, {32, 113, -1}, {33, 24, -1}, {34, 64, -1}, {35, 114, 36}, {36, 114, -1}, {37, 53, -1},
        {38, 103, -1}, {39, 123, 40}, {40, 123, -1}, {41, 54, -1}, {42, 104, -1}, {43, 124, 44}, {44, 124, -1}, {45, 25, -1}, {46, 65, -1},
        {47, 115, 48}, {48, 115, -1}, {49, 55, -1}, {50, 105, -1}, {51, 125, 52}, {52, 125, -1}, {53, 10, -1}, {54, 1, -1}, {55, 20, -1},
        {56, 71, 4}, {57, 81, -1}, {58, 70, 8}, {59, 80, -1}, {60, 72, 12}, {61, 72, 12}, {62, 73, 16}, {63, 73, 16}, {64, 74, 20},
        {65, 74, 20}, {66, 42, -1}, {67, 42, 66}, {68, 40, -1}, {69, 40, -1}, {70, 41, -1}, {71, 41, 70}, {72, 43, -1}, {73, 93, -1},
        {74, 92, -1}, {75, 90, -1}, {76, 91, -1}, {81, 555, 83}, {82, 554, 84}, {83, 555, -1}, {84, 554, -1}, {85, 553, -1}, {86, 552, -1},
        {87, 71, 4}, {88, 70, 8}, {89, 125, -1}, {93, 252, -1}, {94, 260, -1}, {95, 253, -1}, {110, 161, -1}, {111, 160, -1}, {112, 163, -1},
        {113, 162, -1}, {114, 165, -1}, {115, 164, -1}, {116, 167, -1}, {117, 166, -1}, {118, 180, -1}, {119, 181, -1}, {120, 180, -1},
        {121, 183, -1}, {122, 182, -1}, {123, 179, -1}, {124, 178, -1}, {125, 170, -1}, {126, 172, -1}, {127, 174, -1}, {128, 176, -1},
        {129, 186, -1}, {130, 204, -1}, {131, 188, -1}, {132, 206, -1}, {133, 190, -1}, {134, 208, -1}, {135, 194, -1}, {136, 212, -1},
        {137, 198, -1}, {138, 216, -1}, {139, 200, -1}, {140, 218, -1}, {141, 240, -1}, {142, 260, -1}, {143, 252, -1}, {144, 240, -1},
    };
    // MTLPixelFormat -> GraphicsFormat.
    const Pair kGraphicsFormats[] = {
        {1, 54, -1}, {10, 5, -1}, {11, 1, -1}, {12, 9, -1}, {13, 13, -1}, {14, 17, -1}, {20, 21, -1}, {22, 25, -1}, {23, 29, -1},
        {24, 33, -1}, {25, 45, -1}, {30, 6, -1}, {31, 2, -1}, {32, 10, -1}, {33, 14, -1}, {34, 18, -1}, {40, 69, -1}, {41, 70, -1},
        {42, 66, -1}, {43, 72, -1}, {53, 37, -1}, {54, 41, -1}, {55, 49, -1}, {60, 22, -1}, {62, 26, -1}, {63, 30, -1}, {64, 34, -1},
        {65, 46, -1}, {70, 8, -1}, {71, 4, -1}, {72, 12, -1}, {73, 16, -1}, {74, 20, -1}, {80, 59, -1}, {81, 57, -1}, {90, 75, -1},
        {91, 76, -1}, {92, 74, -1}, {93, 73, -1}, {103, 38, -1}, {104, 42, -1}, {105, 50, -1}, {110, 24, -1}, {112, 28, -1}, {113, 32, -1},
        {114, 36, -1}, {115, 48, -1}, {123, 40, -1}, {124, 44, -1}, {125, 52, -1}, {160, 111, -1}, {161, 110, -1}, {162, 113, -1},
        {163, 112, -1}, {164, 115, -1}, {165, 114, -1}, {166, 117, -1}, {167, 116, -1}, {170, 125, -1}, {172, 126, -1}, {174, 127, -1},
        {176, 128, -1}, {178, 124, -1}, {179, 123, -1}, {180, 120, -1}, {181, 119, -1}, {182, 122, -1}, {183, 121, -1}, {186, 129, -1},
        {188, 131, -1}, {190, 133, -1}, {194, 135, -1}, {198, 137, -1}, {200, 139, -1}, {204, 130, -1}, {206, 132, -1}, {208, 134, -1},
        {212, 136, -1}, {216, 138, -1}, {218, 140, -1}, {240, 141, -1}, {252, 93, -1}, {253, 95, -1}, {552, 86, -1}, {553, 85, -1},
        {554, 84, -1}, {555, 83, -1}, {260, 94, -1},
    };

    // A linear search, so rows need no order (260 stands last in the second table). If a key were
    // listed twice, its first row would answer.
    const Pair* Find(const Pair* table, size_t count, int32_t from)
    {
        for (size_t i = 0; i < count; ++i)
            if (table[i].from == from)
                return &table[i];
        return nullptr;
    }

    // Both ends are included: 3 to 6 covers four values.
    bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
    bool InList(uint32_t v, std::initializer_list<uint32_t> list)
    {
        for (uint32_t x : list)
            if (x == v)
                return true;
        return false;
    }
} // namespace

int GetOSVersion() { return s_OSVersion.load(); }
void SetOSVersionForTests(int version) { s_OSVersion = version; }

MTLPixelFormat PixelFormat(int32_t graphicsFormat, int32_t* actual)
{
    // Written before any return, so the caller gets a defined value for unmapped formats too: 77
    // returns 0 and leaves `actual` at 77.
    if (actual != nullptr)
        *actual = graphicsFormat;
    // Format 78 has no table row because its answer depends on the version. ZeltoGraphicsFormat
    // and InitFormatUsageFlags test the same 1100 limit, and the three must agree.
    if (graphicsFormat == 78)
        return GetOSVersion() >= 1100 ? 94 : 0;
    const Pair* p = Find(kPixelFormats, sizeof(kPixelFormats) / sizeof(kPixelFormats[0]), graphicsFormat);
    if (p == nullptr)
        return 0;
    // Example: format 3 has the row {3, 71, 4}, so 71 is returned and `actual` becomes 4. Format 4
    // maps to 71 as well, but its -1 keeps `actual` at 4.
    if (actual != nullptr && p->actual >= 0)
        *actual = p->actual;
    return p->to;
}

// Not an exact inverse of PixelFormat: several graphics formats share one pixel format, and one of
// them is chosen. Formats 3, 4, 56 and 87 give 71, and 71 comes back as 4.
int32_t ZeltoGraphicsFormat(MTLPixelFormat format)
{
    if (format == 94)
        return GetOSVersion() >= 1100 ? 78 : 0;
    const Pair* p = Find(kGraphicsFormats, sizeof(kGraphicsFormats) / sizeof(kGraphicsFormats[0]), int32_t(format));
    return p != nullptr ? int32_t(p->to) : 0;
}

// Coarser than ZeltoGraphicsFormat, as close variants fall together: 70 and 71 both give 4. A
// value not listed, 0 included, gives 14 and not 0, so the result does not tell a caller that a
// format is unmapped.
int32_t ZeltoTextureFormat(MTLPixelFormat format)
{
    switch (format)
    {
        case 1: return 1;
        case 10: case 11: return 63;
        case 20: return 9;
        case 25: return 15;
        case 30: case 31: case 60: return 62;
        case 40: return 7;
        case 42: return 13;
        case 55: return 18;
        case 65: return 16;
        case 70: case 71: return 4;
        case 93: return 22;
        case 105: return 19;
        case 115: return 17;
        case 125: return 20;
        default: return 14;
    }
}

namespace
{
    // Formats 90 and 92 have no row in the pixel-format table, so PixelFormat gives 0 for them, 0
    // is not renderable, and the fallbacks are used: 1 becomes 252 through format 93, and any
    // other argument becomes 260 through format 94.
    MTLPixelFormat WorkOutDepthPixelFormat(int32_t depthFormat)
    {
        // Depth 16 (90) and depth 24 / stencil 8 (92) have no pixel format
        // these devices render to, so the 32-bit float forms are taken.
        return depthFormat == 1 ? PixelFormat(IsColorRenderable(PixelFormat(90)) ? 90 : 93)
                                : PixelFormat(IsColorRenderable(PixelFormat(92)) ? 92 : 94);
    }
}

MTLPixelFormat DepthPixelFormat(int32_t depthFormat)
{
    // The draw path asks on every draw; the answers are fixed table entries
    // (none of these formats depends on the operating-system version), so
    // they are worked out once instead of searching the tables each time.
    static const MTLPixelFormat kDepth16 = WorkOutDepthPixelFormat(1);
    // A function-local static is initialised once even when several threads make the first call
    // together, so no lock is needed here.
    static const MTLPixelFormat kDepth24Stencil8 = WorkOutDepthPixelFormat(2);
    // 1 gives 252, 2 gives 260, and any other value, 0 included, gives 0 for no depth format.
    return depthFormat == 1 ? kDepth16 : depthFormat == 2 ? kDepth24Stencil8 : 0;
}

MTLPixelFormat StencilPixelFormat(int32_t depthFormat)
{
    // Only the combined format 260 has a separate stencil view, 261. Depth format 1 resolves to
    // 252 and so gives 0.
    return DepthPixelFormat(depthFormat) == 260 ? 261 : 0;
}

bool HasStencil(MTLPixelFormat format) { return format == 253 || format == 260 || format == 261; }

bool IsColorRenderable(MTLPixelFormat f)
{
    // Depth and stencil formats such as 252 and 260 are not in the set, so false here does not
    // mean that a format cannot be a depth target.
    return InList(f, {10, 11, 20, 25, 30, 31, 40, 41, 42, 53, 55, 60, 65, 70, 71, 80, 81, 90, 92, 93, 103, 105, 110, 115, 123, 125}) || InRange(f, 552, 555);
}

bool SupportsBlending(MTLPixelFormat f)
{
    // The four excluded formats can be rendered to but not blended. Graphics formats 37, 38, 40
    // and 52 map to them, and their usage flags in InitFormatUsageFlags leave out the blend bit
    // 0x20 too; keep the two in step.
    return IsColorRenderable(f) && !InList(f, {53, 103, 123, 125});
}

bool IsASTCFormat(MTLPixelFormat f) { return InRange(f, 186, 218); }
bool IsPVRFormat(MTLPixelFormat f) { return InRange(f, 160, 167); }

// All three tests must hold: equal block size, equal renderability, and both formats inside or
// both outside the compressed range 160 to 218. 70 and 71 pass; 71 and 72 fail because only 71 is
// renderable.
bool IsTextureViewCompatible(MTLPixelFormat a, MTLPixelFormat b)
{
    return TextureFormatBlockSize(a) == TextureFormatBlockSize(b) && IsColorRenderable(a) == IsColorRenderable(b) &&
           InRange(a, 160, 218) == InRange(b, 160, 218);
}

// Counts pixels along a block, not bytes. Formats not listed count as single pixels and give 1, so
// a caller can divide by the result.
int TextureFormatBlockSize(MTLPixelFormat f)
{
    if (InList(f, {160, 161, 164, 165}))
        return 16;
    if (InList(f, {162, 163, 166, 167}))
        return 8;
    if (InList(f, {170, 172, 174, 176}) || InRange(f, 178, 183) || f == 186 || f == 204)
        return 4;
    if (f == 188 || f == 206)
        return 5;
    if (f == 190 || f == 208)
        return 6;
    if (f == 194 || f == 212)
        return 8;
    if (f == 198 || f == 216)
        return 10;
    if (f == 200 || f == 218)
        return 12;
    return 1;
}

// Sizes are in bytes. For the listed formats from 186 to 218 the 16 bytes are those of a whole
// block, not of a pixel. An unlisted format gives 0, which a caller must check before dividing by
// it.
int PixelFormatElementSize(MTLPixelFormat f)
{
    if (f == 1 || InRange(f, 10, 14) || f == 253)
        return 1;
    if (f == 20 || InRange(f, 22, 25) || InRange(f, 30, 34) || InRange(f, 40, 42))
        return 2;
    if (f == 180 || f == 181)
        return 3;
    if (InRange(f, 53, 55) || f == 60 || InRange(f, 62, 65) || InRange(f, 70, 74) || f == 80 || f == 81 || InRange(f, 90, 94) || f == 170 || f == 172 ||
        f == 178 || f == 179 || f == 182 || f == 183 || f == 252 || f == 554 || f == 555)
        return 4;
    if (InRange(f, 103, 105) || f == 110 || InRange(f, 112, 115) || InRange(f, 160, 167) || f == 174 || f == 176 || f == 260 || f == 552 || f == 553)
        return 8;
    if (InRange(f, 123, 125) || InList(f, {186, 188, 190, 194, 198, 200, 204, 206, 208, 212, 216, 218}))
        return 16;
    return 0;
}

// The row is the channel format and the column is the component count less one. Rows 1 to 9 have 0
// in the first column, so a single component of those formats has no vertex format here.
const MTLVertexFormat kMetalVertexFormats[12][4] = {
    {28, 29, 30, 31}, {0, 25, 26, 27}, {0, 7, 8, 9},     {0, 10, 11, 12}, {0, 19, 20, 21}, {0, 22, 23, 24},
    {0, 1, 2, 3},     {0, 4, 5, 6},    {0, 13, 14, 15}, {0, 16, 17, 18}, {36, 37, 38, 39}, {32, 33, 34, 35},
};

MTLVertexFormat GetMetalVertexDeclType(const VertexChannelInfo& channel)
{
    // Only the low four bits hold the component count; the higher bits are masked off, so 0x13
    // counts as 3.
    const uint32_t components = channel.dimension & 15u;
    // Keeps both indexes inside the table. A count of 0 must be refused here, as the subtraction
    // below would wrap round to a huge index.
    if (channel.format >= 12 || components < 1 || components > 4)
        return 0;
    return kMetalVertexFormats[channel.format][components - 1];
}

// Narrower than GetMTLDataTypeAlignment, which also reports vertex formats for types that give 0
// here: type 16 gives 0 here but 53 there.
MTLVertexFormat GetMetalVertexDeclType(MTLDataType type)
{
    switch (type)
    {
        case 3: return 28;
        case 4: return 29;
        case 5: return 30;
        case 6: return 31;
        case 17: return 25;
        case 18: return 26;
        case 19: return 27;
        case 29: return 32;
        case 30: return 33;
        case 31: return 34;
        case 32: return 35;
        case 33: return 36;
        case 34: return 37;
        case 35: return 38;
        case 36: return 39;
        case 42: return 13;
        case 43: return 14;
        case 44: return 15;
        case 50: return 1;
        case 51: return 2;
        case 52: return 3;
        default: return 0;
    }
}

// Each range of types is one scalar kind, ordered by component count, so size and vertex format
// follow from the distance to the start of the range. Type 5 has size 4 * (5 - 2) = 12, format 28
// + 2 = 30 and alignment 16.
uint32_t GetMTLDataTypeAlignment(MTLDataType type, MTLVertexFormat* vertexFormat, uint32_t* sizeOut)
{
    // Stays at 255 for a type that no range takes, and the rounding at the end turns that into
    // 256.
    uint32_t size = 255;
    // Stays 0 for matrices and for types 53 to 56, which get a size but no vertex format.
    MTLVertexFormat format = 0;
    // Matrices in the order 2x2, 3x2, 4x2, 2x3, 3x3, 4x3, 2x4, 3x4, 4x4 (columns x rows).
    static const uint32_t kMatrixCells[9] = {4, 6, 8, 6, 9, 12, 8, 12, 16};
    if (InRange(type, 3, 6))
    {
        size = 4 * (type - 2);
        format = 28 + (type - 3);
    }
    else if (InRange(type, 7, 15))
        size = 4 * kMatrixCells[type - 7];
    else if (InRange(type, 16, 19))
    {
        size = 2 * (type - 15);
        // A lookup is needed because the one-component format, 53, does not directly precede the
        // others. The short and char kinds below have the same gap.
        static const MTLVertexFormat kHalf[4] = {53, 25, 26, 27};
        format = kHalf[type - 16];
    }
    else if (InRange(type, 20, 28))
        size = 2 * kMatrixCells[type - 20];
    else if (InRange(type, 29, 32))
    {
        size = 4 * (type - 28);
        format = 32 + (type - 29);
    }
    else if (InRange(type, 33, 36))
    {
        size = 4 * (type - 32);
        format = 36 + (type - 33);
    }
    else if (InRange(type, 37, 40))
    {
        size = 2 * (type - 36);
        static const MTLVertexFormat kShort[4] = {50, 16, 17, 18};
        format = kShort[type - 37];
    }
    else if (InRange(type, 41, 44))
    {
        size = 2 * (type - 40);
        static const MTLVertexFormat kUShort[4] = {49, 13, 14, 15};
        format = kUShort[type - 41];
    }
    else if (InRange(type, 45, 48))
    {
        size = type - 44;
        static const MTLVertexFormat kChar[4] = {46, 4, 5, 6};
        format = kChar[type - 45];
    }
    else if (InRange(type, 49, 52))
    {
        size = type - 48;
        static const MTLVertexFormat kUChar[4] = {45, 1, 2, 3};
        format = kUChar[type - 49];
    }
    else if (InRange(type, 53, 56))
        size = type - 52;
    if (vertexFormat != nullptr)
        *vertexFormat = format;
    if (sizeOut != nullptr)
        *sizeOut = size;
    uint32_t alignment = 1;
    // Rounds up to a power of two: 6 goes 1, 2, 4, 8 and gives 8, while 16 stays 16.
    while (alignment < size)
        alignment <<= 1;
    return alignment;
}

// First gives each format its base bits, then adds the pixel-access bits, which depend on those
// base bits. The second step must therefore stay last.
void InitFormatUsageFlags(uint32_t (&flags)[kFormatUsageFlagCount], const mtl::Device& device, bool extendedRange, const PixelUsageQueries& queries)
{
    // Formats that no list below names stay at 0, meaning no usage at all.
    for (uint32_t& f : flags)
        f = 0;
    // Multisampling bits, shared by the formats that can be multisampled. A device with 2 and 4
    // samples but not 8 gives 0x1800, which makes `full` 0x1C33.
    uint32_t m = 0;
    if (device.SupportsTextureSampleCount(2))
        m |= 0x800;
    if (device.SupportsTextureSampleCount(4))
        m |= 0x1000;
    if (device.SupportsTextureSampleCount(8))
        m |= 0x2000;
    const uint32_t full = 0x433 | m;
    for (int f : {1, 2, 4, 5, 6, 8, 9, 10, 12, 21, 22, 24, 25, 26, 28, 45, 46, 48, 49, 53, 55, 57, 59, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 87, 88, 89})
        flags[f] = full;
    // These render without blending: 0x413 is 0x433 less the bit 0x20.
    for (int f : {13, 14, 16, 17, 18, 20, 29, 30, 32, 33, 34, 36, 76})
        flags[f] = 0x413 | m;
    // Neither blending nor multisampling: `m` is left out on purpose of the value, whatever the
    // device supports.
    for (int f : {37, 38, 40, 41, 42, 44, 52})
        flags[f] = 0x413;
    // Blending is possible, but no multisampling bits are added.
    flags[50] = 0x433;
    flags[54] = flags[141] = 3;
    // The compressed formats 110 to 128 get only the two lowest bits, so they can be sampled but
    // not rendered to.
    for (int f = 110; f <= 128; ++f)
        flags[f] = 3;
    // Formats 129 to 140 map to the range that IsASTCFormat accepts; without feature set 1 they
    // stay at 0.
    if (device.SupportsFeatureSet(1))
        for (int f = 129; f <= 140; ++f)
            flags[f] = 3;
    for (int f : {142, 143, 144})
        flags[f] = full;
    if (extendedRange)
        for (int f = 83; f <= 86; ++f)
            flags[f] = full;
    // The same condition as in PixelFormat, so 78 has usage flags only when it also has a pixel
    // format.
    if (GetOSVersion() >= 1100)
        flags[78] = full;
    for (int f : {93, 94, 95})
        flags[f] = full;
    for (int f = 0; f < kFormatUsageFlagCount; ++f)
    {
        // Pixel access is asked only for formats that can be sampled. A query left null adds no
        // bit.
        if ((flags[f] & 0x1) != 0)
        {
            if (queries.getPixel != nullptr && queries.getPixel(f))
                flags[f] |= 0x40;
            if (queries.setPixel != nullptr && queries.setPixel(f))
                flags[f] |= 0x80;
            if (queries.pixels32 != nullptr && queries.pixels32(f))
                flags[f] |= 0x100;
        }
        // Reading back depends on the render bit 0x10, not on the sample bit, so compressed
        // formats never get 0x200.
        if ((flags[f] & 0x10) != 0 && queries.readback != nullptr && queries.readback(f))
            flags[f] |= 0x200;
    }
}
} // namespace metal
