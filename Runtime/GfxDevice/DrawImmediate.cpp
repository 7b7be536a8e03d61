/*
 * Turns per-vertex calls into chunks of dynamic vertex memory and draws them. The attribute
 * setters only change one current vertex, which Vertex copies whole to the write pointer, so a
 * value holds for later vertices until it is set again. A non-null write pointer marks an open
 * batch: BeginBuffer sets it, FlushBuffer clears it, and Begin, Vertex and FlushBuffer test it
 * first. The aspect-fitting GetDrawRect shares none of this state.
 */
#include "Runtime/GfxDevice/DrawImmediate.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

namespace
{
    // The byte offsets must follow ImmediateVertex, because Emit copies that struct raw: position
    // at 0, normal at 12, colour at 24, then the sets at 40, 52, 64 and 76, the last ending at 88.
    VertexChannelsInfo ImmediateChannels()
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelNormal] = VertexChannelInfo{0, 12, kFormatFloat, 3};
        channels.channels[kShaderChannelColor] = VertexChannelInfo{0, 24, kFormatFloat, 4};
        for (int set = 0; set < DrawImmediate::kTexCoordSets; ++set)
            channels.channels[kShaderChannelTexCoord0 + set] = VertexChannelInfo{0, static_cast<uint8_t>(40 + 12 * set), kFormatFloat, 3};
        return channels;
    }

    // Counts complete primitives and drops a partial tail: five triangle-list vertices give 1. The
    // strip guards keep the unsigned subtraction from wrapping, which for one triangle-strip
    // vertex would give 4294967295.
    uint32_t PrimitiveCount(GfxPrimitiveType primitive, uint32_t n)
    {
        switch (primitive)
        {
            case kPrimitiveTriangles: return n / 3;
            case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
            case kPrimitiveQuads: return n / 4;
            case kPrimitiveLines: return n / 2;
            case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
            case kPrimitivePoints: return n;
            default: return 0;
        }
    }

    // How many of a full chunk's last vertices the next chunk repeats.
    uint32_t CarriedVertexCount(GfxPrimitiveType primitive)
    {
        return primitive == kPrimitiveTriangleStrip ? 2 : primitive == kPrimitiveLineStrip ? 1 : 0;
    }
}

DrawImmediate::DrawImmediate(GfxDevice& device)
    : m_Device(device)
    , m_ChannelMask(0)
    , m_VertexFormat(ZELTO_NEW(MeshVertexFormat, kMemGfxDevice)(ImmediateChannels()))
    , m_Write(nullptr)
    , m_Primitive(kPrimitiveTriangles)
    , m_VertexCount(0)
{
    std::memset(&m_Current, 0, sizeof(m_Current));
    std::memset(m_Carried, 0, sizeof(m_Carried));
    ResetAttributes();
}

DrawImmediate::~DrawImmediate()
{
    ZELTO_DELETE(m_VertexFormat, kMemGfxDevice);
}

void DrawImmediate::ResetAttributes()
{
    std::memset(&m_Current, 0, sizeof(m_Current));
    for (float& c : m_Current.color)
        c = 1.0f;
}

// Asks for a full-sized chunk, since the final count is not known yet. On failure m_Write stays
// null, and Vertex and End then do nothing.
void DrawImmediate::BeginBuffer()
{
    DynamicVBOMemory memory;
    DynamicVBO* vbo = m_Device.GetDynamicVBO();
    if (vbo != nullptr && vbo->GetChunk(sizeof(ImmediateVertex), kMaxChunkVertices, 0, m_Primitive, memory))
        m_Write = static_cast<uint8_t*>(memory.vertices);
}

void DrawImmediate::Begin(GfxPrimitiveType primitive, VertexInputMasks channels)
{
    if (m_Write != nullptr)
        return;
    m_ChannelMask = channels;
    m_Primitive = primitive;
    m_VertexCount = 0;
    BeginBuffer();
    // Attributes set before Begin are lost here, while a nested Begin has already returned and
    // leaves them alone.
    ResetAttributes();
}

void DrawImmediate::Emit(const ImmediateVertex& vertex)
{
    std::memcpy(m_Write, &vertex, sizeof(ImmediateVertex));
    m_Write += sizeof(ImmediateVertex);
    ++m_VertexCount;
}

void DrawImmediate::Vertex(float x, float y, float z)
{
    if (m_Write == nullptr)
        return;
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    Emit(m_Current);
    // Saves the tail as it is written, so nothing is read back from the chunk. In a triangle strip
    // vertex 767 goes to slot 0 and 768 to slot 1; in a line strip 768 goes to slot 0.
    const uint32_t carried = CarriedVertexCount(m_Primitive);
    if (carried != 0 && m_VertexCount + carried > kMaxChunkVertices)
        m_Carried[m_VertexCount + carried - kMaxChunkVertices - 1] = m_Current;
    if (m_VertexCount < kMaxChunkVertices)
        return;
    // 768 divides by 2, 3 and 4, so lists break between whole primitives; being even, it also
    // keeps a triangle strip's alternating winding across the break.
    FlushBuffer();
    BeginBuffer();
    if (m_Write == nullptr)
        return;
    // The strip goes on where the full chunk stopped.
    for (uint32_t i = 0; i < carried; ++i)
        Emit(m_Carried[i]);
}

void DrawImmediate::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void DrawImmediate::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void DrawImmediate::TexCoord(int unit, float s, float t, float r)
{
    if (unit < 0 || unit >= kTexCoordSets)
        return;
    m_Current.texCoords[unit][0] = s;
    m_Current.texCoords[unit][1] = t;
    m_Current.texCoords[unit][2] = r;
}

void DrawImmediate::TexCoordAll(float s, float t, float r)
{
    for (int unit = 0; unit < kTexCoordSets; ++unit)
        TexCoord(unit, s, t, r);
}

// Releases the chunk with its real vertex count before drawing, and also when nothing is drawn. A
// strip that ended exactly on a chunk boundary holds only its carried vertices here; they make no
// primitive, so no draw is issued.
void DrawImmediate::FlushBuffer()
{
    if (m_Write == nullptr)
        return;
    const uint32_t primitives = PrimitiveCount(m_Primitive, m_VertexCount);
    const bool programActive = m_Device.IsShaderActive(kShaderVertex);
    if (!programActive)
        ErrorString("GL.End requires material.SetPass before!");
    DynamicVBO* vbo = m_Device.GetDynamicVBO();
    VertexDeclaration* declaration = m_VertexFormat->GetVertexDeclaration(m_Device, m_ChannelMask, nullptr);
    vbo->ReleaseChunk(m_VertexCount, 0);
    if (primitives > 0 && programActive)
        vbo->DrawChunk(declaration);
    m_Write = nullptr;
    m_VertexCount = 0;
}

void DrawImmediate::End()
{
    FlushBuffer();
}

void DrawImmediate::Invalidate()
{
    ResetAttributes();
}

DrawRect DrawImmediate::GetDrawRect(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
    DrawRect rect = {0, 0, 0, 0};
    if (sourceWidth == 0 || sourceHeight == 0)
        return rect;
    // 64-bit products: large sizes must not overflow into a wrong aspect.
    const int64_t sw = sourceWidth, sh = sourceHeight, dw = destinationWidth, dh = destinationHeight;
    int64_t width, height;
    // Compares the aspects by cross-multiplying, without division. For 1920x1080 into 1024x768,
    // 1474560 >= 1105920, so the width fills, the height becomes 576 and y is 96.
    if (dh * sw >= dw * sh)
    {
        width = dw;
        height = dw * sh / sw;
    }
    else
    {
        width = dh * sw / sh;
        height = dh;
    }
    rect.width = static_cast<int32_t>(width);
    rect.height = static_cast<int32_t>(height);
    rect.x = static_cast<int32_t>((dw - width) / 2);
    rect.y = static_cast<int32_t>((dh - height) / 2);
    return rect;
}
