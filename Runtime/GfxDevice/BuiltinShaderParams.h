#pragma once
// The values of the built-in shader parameters, kept in place inside every
// device so that property lookups of built-in names return a pointer into
// the device without copying. Transform setters of the device write the
// matrices and raise the dirty flag; code that uploads built-in values clears
// it. One block per device, used on that device's thread only.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include <cstdint>

// Indices into the built-in vector table. Only the indices the device itself
// writes are named here; the name table of the built-in parameters names the
// rest.
enum BuiltinShaderVectorParam : int32_t
{
    kShaderVecLightPosition0 = 8, // .. kShaderVecLightPosition0 + 7
    kShaderVecWorldSpaceCameraPos = 36,
    kShaderVecProjectionParams = 38,
    kShaderVecScreenParams = 39,
    kShaderVecZBufferParams = 40,
    kShaderVecOrthoParams = 41,
    kShaderVecTime = 75,
    kShaderVecLastTime = 76,
    kShaderVecSinTime = 77,
    kShaderVecCosTime = 78,
    kShaderVecPiTime = 79,
    kShaderVecDeltaTime = 80,
    kShaderVecHalfStereoSeparation = 120,
    kShaderVecBuiltinCount = 121,
};

// Indices into the built-in matrix table.
enum BuiltinShaderMatrixParam : int32_t
{
    kShaderMatProj = 0,        // device projection
    kShaderMatView = 1,
    kShaderMatInvView = 2,
    kShaderMatViewProj = 3,
    kShaderMatWorldToCamera = 4,
    kShaderMatCameraToWorld = 5,
    kShaderMatCameraProjection = 16,
    kShaderMatCameraInvProjection = 17,
    kShaderMatBuiltinCount = 21,
};

enum
{
    kShaderTexEnvBuiltinCount = 26,
};

// A texture slot: which texture a texture property (or built-in texture)
// binds. 24 bytes.
struct TexEnv
{
    TextureID textureID;                              // 0: none
    TextureDimension texDim = kTexDimNone;            // dimension of the bound texture
    TextureDimension texDimDeclared = kTexDimAny;     // declared dimension of the property
    int32_t vrUsage = 0;
    bool multisampled = false;
    int32_t defaultTextureName = -1;                  // interned name of the default texture, -1 none

    bool operator==(const TexEnv& o) const
    {
        return textureID == o.textureID && texDim == o.texDim && texDimDeclared == o.texDimDeclared &&
               vrUsage == o.vrUsage && multisampled == o.multisampled && defaultTextureName == o.defaultTextureName;
    }
};
static_assert(sizeof(TexEnv) == 24, "texture slots are 24-byte records");

class BuiltinShaderParamValues
{
public:
    // Vectors zero except the x of the eight light positions (1); matrices
    // zero; texture slots empty with declared dimension "any".
    BuiltinShaderParamValues();
    // A copy is another block (its own identity); assigning writes every
    // value (the block keeps its identity, its writes advance).
    BuiltinShaderParamValues(const BuiltinShaderParamValues& other);
    BuiltinShaderParamValues& operator=(const BuiltinShaderParamValues& other);

    bool IsDirty() const { return m_Dirty; }
    void SetDirty() { m_Dirty = true; ++m_Writes; }
    void ClearDirty() { m_Dirty = false; }

    // Index checked by the caller (0..120, 0..20, 0..25).
    const Vector4f& GetVectorParam(BuiltinShaderVectorParam param) const { return m_Vectors[param]; }
    const Matrix4x4f& GetMatrixParam(BuiltinShaderMatrixParam param) const { return m_Matrices[param]; }
    const TexEnv& GetTexEnvParam(int index) const { return m_TexEnvs[index]; }
    // The writers mark the block dirty.
    void SetVectorParam(BuiltinShaderVectorParam param, const Vector4f& value) { m_Dirty = true; ++m_Writes; m_Vectors[param] = value; }
    void SetMatrixParam(BuiltinShaderMatrixParam param, const Matrix4x4f& value) { m_Dirty = true; ++m_Writes; m_Matrices[param] = value; }
    void SetTexEnvParam(int index, const TexEnv& value) { m_Dirty = true; ++m_Writes; m_TexEnvs[index] = value; }
    // In-place access for the loops that write the tables directly (they
    // set the dirty flag themselves). Taking a writable pointer counts as a
    // write, so the pointer is for writing at once, never kept; readers use
    // the const getters.
    Vector4f* GetWritableVectorParam(BuiltinShaderVectorParam param) { ++m_Writes; return &m_Vectors[param]; }
    Matrix4x4f* GetWritableMatrixParam(BuiltinShaderMatrixParam param) { ++m_Writes; return &m_Matrices[param]; }
    TexEnv* GetWritableTexEnvParam(int index) { ++m_Writes; return &m_TexEnvs[index]; }

    // (identity, writes) names one content of one block in the process:
    // identities are never reused, and every way to write a value (setters,
    // writable access, SetDirty, assignment) advances the writes. Caches of
    // prepared values compare both instead of the values.
    uint64_t GetIdentity() const { return m_Identity; }
    uint64_t GetWrites() const { return m_Writes; }

    bool operator==(const BuiltinShaderParamValues& o) const;

private:
    static uint64_t NewIdentity();

    uint64_t m_Identity;
    uint64_t m_Writes = 0;
    bool m_Dirty;
    Vector4f m_Vectors[kShaderVecBuiltinCount];
    Matrix4x4f m_Matrices[kShaderMatBuiltinCount];
    TexEnv m_TexEnvs[kShaderTexEnvBuiltinCount];
};
