#pragma once
// The record of one compiled program variant inside a shader's program
// chunks (found by Shader::GetBlobData): its program type, keywords, code,
// vertex channel bindings, constant buffers and resource bindings, read
// into a SerializedSubProgram from which the runtime sub-program is made.
//
// Record layout (32-bit little-endian words, 4-byte aligned; a string is a
// length word and that many bytes padded to a multiple of 4):
//   version (>= kGpuProgramBlobMinVersion), program type, four skipped
//   words, global keyword count + strings, local keyword count + strings
//   (versions after kGpuProgramBlobLocalKeywordsVersion), code length +
//   bytes (padded), source channel mask, channel binding count + (source,
//   target) pairs, constant-buffer block count + blocks, resource binding
//   count + bindings.
//   Block: name, size, value-parameter count + parameters, and from
//   kGpuProgramBlobStructsVersion a struct count + structs. Block 0 holds
//   the loose parameters (its name and size unused); every later block is a
//   constant buffer.
//   Value parameter: name, type, rows, columns, matrix flag, array size,
//   byte offset. Struct: name, offset, array size, struct size, member
//   count + members (value parameters, filed as "<struct>.<member>").
//   Binding: name, kind, a, b (+ f for textures from
//   kGpuProgramBlobTextureFlagsVersion); kinds 0 texture, 1 constant
//   buffer, 2 buffer, 3 random-access buffer, 4 inline sampler.
//
// The reader trusts nothing: every length is checked against the bytes
// that remain in 64-bit arithmetic before it is used, counts never size
// memory up front, a parameter must fit its constant buffer, texture
// dimensions, units and matrix shapes must be in range, and any fault fails
// the whole record (null, nothing partly filled handed out).
//
// Threads: the thread that builds the runtime shader; it creates keywords in
// the shader's keyword maps (the global one locks itself, the local one
// belongs to that thread while the shader builds).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Shaders/SerializedSubProgram.h"

#include <cstdint>

class ShaderKeywordData;

inline constexpr uint32_t kGpuProgramBlobMinVersion = 201609010u;
inline constexpr uint32_t kGpuProgramBlobStructsVersion = 201703280u;
inline constexpr uint32_t kGpuProgramBlobTextureFlagsVersion = 201708220u;
inline constexpr uint32_t kGpuProgramBlobTextureFieldsVersion = 201802150u;
inline constexpr uint32_t kGpuProgramBlobLocalKeywordsVersion = 201806139u;
// What the shader pack tool writes.
inline constexpr uint32_t kGpuProgramBlobCurrentVersion = 201806140u;

enum GpuProgramBindingKind : uint32_t
{
    kGpuProgramBindingTexture = 0,
    kGpuProgramBindingConstantBuffer = 1,
    kGpuProgramBindingBuffer = 2,
    kGpuProgramBindingUAV = 3,
    kGpuProgramBindingSampler = 4,
};

// Highest texture unit and sampler slot a record may name, plus one.
inline constexpr int32_t kGpuProgramBlobMaxTextureUnits = 32;

// The record's program type; 0 when it is shorter than 8 bytes or older
// than kGpuProgramBlobMinVersion.
int32_t GetGpuProgramTypeFromData(const uint8_t* begin, const uint8_t* end);

// Reads the record into a new sub-program owned by the caller (created with
// `label`, freed with ZELTO_DELETE under it); null when the record does not
// read. `codeOffset` receives where the code starts, from the record start.
// Keywords are created in `keywordData`'s maps (type 1) and set in the
// sub-program's keyword set; a keyword a full map refuses is left out.
ZezadoDad::SerializedSubProgram* LoadGpuProgramFromData(const uint8_t* begin, const uint8_t* end, uint32_t& codeOffset,
    ShaderKeywordData& keywordData, MemLabelId label);

// One length-prefixed string at `cursor` (moved past its padding); false,
// nothing moved, when the length word or the padded bytes do not fit before
// `end`.
bool ReadGpuProgramString(const uint8_t*& cursor, const uint8_t* end, core::string& out);
