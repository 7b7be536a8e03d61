#pragma once
// What billboard shaders need from the engine: the vertex format of
// billboard vertices (position, texture coordinates 0, and texture
// coordinates 1 of four floats, one stream), the keyword
// "BILLBOARD_FACE_CAMERA_POS" and three built-in vectors describing the view
// (the billboard plane's tangent and normal, and the viewer's position with
// its rotation angle about the vertical axis). No renderer here draws
// billboards itself; the state is set per view for whatever shader reads it.
//
// Every camera view sets the vectors and the keyword (Camera::SetupRender).
//
// Threads: the render thread of a camera (the built-in values and keyword
// set it is given belong to that thread). StaticInitialize and
// StaticCleanup run on the main thread with the runtime's start and
// clean-up (order 1).
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"

#include <cstdint>

class MeshVertexFormat;

// Built-in vector slots of the three billboard vectors.
enum : int32_t
{
    kShaderVecBillboardNormal = 108,
    kShaderVecBillboardTangent = 109,
    kShaderVecBillboardCameraParams = 110,
};

// Tangent and normal of a plane facing the view (up is +y), and the view's
// rotation angle about the vertical axis in [0, 2 pi).
void CalculateBillboardProperties(const Matrix4x4f& view, Vector3f& tangent, Vector3f& normal, float& angle);

namespace BillboardBatchManager
{
    // Interns the billboard vertex format and creates the keyword; a second
    // call changes nothing. Cleanup forgets the format (the keyword stays in
    // the global map, which outlives this module).
    void StaticInitialize();
    void StaticCleanup();
    // The interned billboard vertex format and its stride in bytes; null and
    // 0 outside StaticInitialize .. StaticCleanup.
    MeshVertexFormat* GetBillboardVertexFormat();
    uint32_t GetBillboardVertexStride();
    // The keyword's index in the global keyword map (created on demand).
    int GetFaceCameraPositionKeyword();

    // Sets or clears the keyword and writes the three vectors for the view.
    void SetBillboardShaderProps(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values, bool faceCameraPosition,
        const Matrix4x4f& view, const Vector3f& viewerPosition);

    // Saves the keyword's state and the three vectors; after Apply, the end
    // of the scope restores them (a scope never applied restores nothing).
    class AutoBillboardShaderProps
    {
    public:
        AutoBillboardShaderProps(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values);
        ~AutoBillboardShaderProps();
        AutoBillboardShaderProps(const AutoBillboardShaderProps&) = delete;
        AutoBillboardShaderProps& operator=(const AutoBillboardShaderProps&) = delete;

        void Apply(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& viewerPosition);

    private:
        ShaderKeywordSet& m_Keywords;
        BuiltinShaderParamValues& m_Values;
        Vector4f m_Saved[3];
        bool m_KeywordWasOn = false;
        bool m_Applied = false;
    };
}
