#pragma once
// Bulk vertex transform: a run of vertices is transformed by one matrix into
// a packed destination (each vertex's values follow each other without gaps),
// optionally with normals and tangents, a constant colour, extra bytes copied
// verbatim and generated values (GfxTransformVerticesFlags).
//
// Arithmetic, shared by every path: position p' = c0 p.x + c1 p.y + c2 p.z + c3
// (w dropped, no divide); a direction d' = c0 d.x + c1 d.y + c2 d.z (never
// normalised); a tangent's w is copied.
//
// Paths: TransformVerticesStridedARM picks a kernel when one fits the call
// (sprite layouts; positions, optionally with transformed normals and
// tangents, and up to 20 extra bytes) and the scalar reference loops
// otherwise. Each kernel exists twice, on the
// processor's vector unit and on plain four-float records, computing the same
// operations in the same order; the process's kernel path
// (Runtime/Math/MatrixKernels.h, KernelPath) selects which one runs, so tests
// can run either and expect the same bytes.
//
// Threads: reentrant. Failures: none checked; the caller guarantees a
// destination of count x packed vertex size bytes and sources of count
// strides. A count of 0 writes nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

// Fields of the packed GfxTransformVerticesParams word.
struct TransformVerticesSource
{
    uint32_t extraOffset = 0;   // bits 0..31
    uint32_t extraBytes = 0;    // bits 32..39
    uint32_t extraStride = 0;   // bits 40..47
    uint32_t positionStride = 0; // bits 48..55

    static TransformVerticesSource Unpack(GfxTransformVerticesParams params);
    GfxTransformVerticesParams Pack() const;
};

// Which code a call runs (exposed so tests can check the choice).
enum class TransformVerticesPath
{
    kSpriteKernel,
    kStridedKernel,
    kReference,
};

TransformVerticesPath ChooseTransformVerticesPath(const void* extra, uint32_t positionStride, uint32_t extraStride, uint32_t extraBytes, uint32_t flags);

// Bytes a call writes per vertex.
size_t GetTransformedVertexSize(TransformVerticesPath path, uint32_t extraBytes, uint32_t flags);

void TransformVerticesStridedARM(uint8_t* destination, const Matrix4x4f& matrix, size_t count, const uint8_t* positions, uint32_t positionStride,
                                 const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color);
void TransformVerticesStridedREF(uint8_t* destination, const Matrix4x4f& matrix, size_t count, const uint8_t* positions, uint32_t positionStride,
                                 const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color);

// The scalar loops, one instance per (normals, tangents, any generated data).
template <bool kNormals, bool kTangents, bool kGenerated>
void TransformVerticesInnerLoop(uint8_t* destination, const Matrix4x4f& matrix, const Matrix3x3f& normalMatrix, bool sourceHasNormals, size_t count,
                                const uint8_t* positions, uint32_t positionStride, const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes,
                                uint32_t flags, uint32_t color);

// The device-facing entry: positions come from `sourcePositions` when not
// null, else from `source`; both are offset by firstVertex x the position
// stride, the extra data (at params' extra offset in `source`) by firstVertex
// x the extra stride; no extra data when params say 0 bytes. Returns
// vertexCount.
size_t TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, const uint8_t* source, size_t firstVertex, size_t vertexCount,
                         GfxTransformVerticesParams params, uint32_t flags, uint32_t color, const uint8_t* sourcePositions = nullptr);
