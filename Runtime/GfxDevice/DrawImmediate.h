#pragma once
// DrawImmediate: the device's immediate-mode geometry recorder. Callers
// describe primitives one vertex at a time (Begin; per vertex any of Normal,
// Color, TexCoord, TexCoordAll, then Vertex; End) and the recorder writes
// each vertex (88 bytes: position, normal, colour, four texture-coordinate
// sets, all floats) straight into the device's per-frame dynamic vertex
// memory, in chunks of at most 768 vertices, drawing each full chunk at
// once and the last one at End. Strips continue across chunks: a triangle
// strip carries its last two vertices into the next chunk, a line strip
// its last one, so no triangle or segment is lost at the boundary.
//
// Ownership: every GfxDevice owns one (made when the device is created,
// deleted with it or by CleanupSharedBuffers); the device's Immediate*
// operations forward to it. The recorder owns its vertex format.
//
// Threads: used only by the thread that executes its device's calls; no lock.
//
// Failures: with no active vertex program at a flush the error
// "GL.End requires material.SetPass before!" is logged and the chunk is
// released undrawn. No chunk from the dynamic vertex memory: nothing is
// recorded or drawn, without a message.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;
class MeshVertexFormat;

struct ImmediateVertex
{
    float position[3];
    float normal[3];
    float color[4];
    float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertex) == 88, "immediate vertices are 88 bytes");

// A rectangle in integer pixels.
struct DrawRect
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

class DrawImmediate
{
public:
    static constexpr uint32_t kMaxChunkVertices = 768;
    static constexpr int kTexCoordSets = 4;

    explicit DrawImmediate(GfxDevice& device);
    ~DrawImmediate();
    DrawImmediate(const DrawImmediate&) = delete;
    DrawImmediate& operator=(const DrawImmediate&) = delete;

    // Opens a batch; nothing while one is open (batches do not nest).
    // Resets the current attributes (colour white, the rest zero).
    void Begin(GfxPrimitiveType primitive, VertexInputMasks channels);
    // Sets the current position and emits the current vertex.
    void Vertex(float x, float y, float z);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    // Sets one texture-coordinate set; units outside 0..3 are ignored.
    void TexCoord(int unit, float s, float t, float r);
    void TexCoordAll(float s, float t, float r);
    // Draws what was recorded and closes the batch.
    void End();
    // Resets the current attributes; an open batch stays open.
    void Invalidate();

    bool IsRecording() const { return m_Write != nullptr; }
    const ImmediateVertex& GetCurrentVertex() const { return m_Current; }
    GfxPrimitiveType GetPrimitive() const { return m_Primitive; }
    VertexInputMasks GetChannelMask() const { return m_ChannelMask; }
    const MeshVertexFormat& GetVertexFormat() const { return *m_VertexFormat; }

    // The largest rectangle of the source's aspect centred in the
    // destination (32-bit arithmetic, truncating); all zeros for an empty
    // source.
    static DrawRect GetDrawRect(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

private:
    void BeginBuffer();
    void FlushBuffer();
    void Emit(const ImmediateVertex& vertex);
    void ResetAttributes();

    GfxDevice& m_Device;
    VertexInputMasks m_ChannelMask;
    MeshVertexFormat* m_VertexFormat;
    uint8_t* m_Write; // next vertex of the open chunk; null when none is open
    ImmediateVertex m_Current;
    // The vertices a strip carries into the next chunk (the last two).
    ImmediateVertex m_Carried[2];
    GfxPrimitiveType m_Primitive;
    uint32_t m_VertexCount;
};
