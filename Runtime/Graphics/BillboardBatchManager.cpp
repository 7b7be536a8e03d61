/*
 * Derives a billboard plane's tangent, normal and rotation angle from a view matrix and writes
 * them, with the facing keyword, into the shader state a caller passes in. StaticInitialize,
 * registered to run at start-up, interns the vertex format that the getters hand out until
 * StaticCleanup forgets it. SetBillboardShaderProps overwrites the state outright, while an
 * AutoBillboardShaderProps object snapshots it when built, overwrites it in Apply and puts it back
 * when destroyed. The module itself holds just the format pointer and its stride.
 */
#include "Runtime/Graphics/BillboardBatchManager.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <cmath>

namespace
{
    MeshVertexFormat* s_BillboardVertexFormat = nullptr;
    uint32_t s_BillboardVertexStride = 0;

    RegisterRuntimeInitializeAndCleanup s_BillboardsRegistration([](void*) { BillboardBatchManager::StaticInitialize(); },
                                                                 [](void*) { BillboardBatchManager::StaticCleanup(); }, 1);
    // The order is tangent, normal, camera parameters, which differs from the numeric order of the
    // slots. SetBillboardShaderProps writes by index 0, 1 and 2, so reordering the entries would
    // hand shaders the wrong vectors.
    const BuiltinShaderVectorParam kSlots[3] = { BuiltinShaderVectorParam(kShaderVecBillboardTangent),
        BuiltinShaderVectorParam(kShaderVecBillboardNormal), BuiltinShaderVectorParam(kShaderVecBillboardCameraParams) };
}

void CalculateBillboardProperties(const Matrix4x4f& view, Vector3f& tangent, Vector3f& normal, float& angle)
{
    const Vector3f up(0, 1, 0);
    const Vector3f r0(view.Get(0, 0), view.Get(0, 1), view.Get(0, 2));
    const Vector3f r1(view.Get(1, 0), view.Get(1, 1), view.Get(1, 2));
    const Vector3f r2(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    // Crossing with the vertical keeps the tangent horizontal. For r2 = (0, 0, 1) it is (-1, 0,
    // 0), the normal comes out as (0, 0, 1) and the angle as atan2(1, 0), a quarter turn.
    tangent = Cross(r2, up);
    const float tangentLength = SqrMagnitude(tangent);
    // The length is still squared here, so the threshold stands for 0.001. A view looking almost
    // straight up or down gets there, because r2 is then parallel to the vertical; the view's
    // first row replaces a division by nearly zero.
    tangent = tangentLength <= 0.000001f ? r0 : tangent / std::sqrt(tangentLength);
    normal = Cross(up, tangent);
    const float normalLength = SqrMagnitude(normal);
    normal = normalLength <= 0.000001f ? r1 : normal / std::sqrt(normalLength);
    angle = std::atan2(-tangent.x, tangent.z);
    // atan2 returns -pi to pi; a full turn lifts the negative half, so -pi/2 becomes 3pi/2.
    if (angle < 0.0f)
        angle += 6.2831855f;
}

namespace BillboardBatchManager
{
    void StaticInitialize()
    {
        // The pointer doubles as the "already done" flag, so it and the stride must be set and
        // cleared together.
        if (s_BillboardVertexFormat == nullptr)
        {
            // Position and the first texture coordinates in their default
            // formats; the second texture coordinates carry four floats.
            VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
            formats.formats[kShaderChannelTexCoord1].format = kFormatFloat;
            formats.formats[kShaderChannelTexCoord1].dimension = 4;
            const ShaderChannelMask mask =
                ShaderChannelMask((1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1));
            VertexChannelsInfo channels = {};
            s_BillboardVertexStride = BuildSingleStreamChannelInfo(channels.channels, formats, mask, 0);
            s_BillboardVertexFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(channels);
        }
        GetFaceCameraPositionKeyword();
    }

    // The keyword lives in the global map, which outlives this module; the
    // format belongs to the format manager, which keeps it.
    void StaticCleanup()
    {
        s_BillboardVertexFormat = nullptr;
        s_BillboardVertexStride = 0;
    }

    MeshVertexFormat* GetBillboardVertexFormat() { return s_BillboardVertexFormat; }
    uint32_t GetBillboardVertexStride() { return s_BillboardVertexStride; }

    int GetFaceCameraPositionKeyword()
    {
        // Interned by name: the map hands back the same index every time
        // (and a fresh one after the map was rebuilt), so nothing is cached.
        return GetDefaultGlobalKeywordMap().Create("BILLBOARD_FACE_CAMERA_POS", 0);
    }

    void SetBillboardShaderProps(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values, bool faceCameraPosition,
        const Matrix4x4f& view, const Vector3f& viewerPosition)
    {
        const int keyword = GetFaceCameraPositionKeyword();
        // A negative index means there is no keyword to switch; the vectors below are written all
        // the same.
        if (keyword >= 0)
        {
            if (faceCameraPosition)
                keywords.Enable(uint32_t(keyword));
            else
                keywords.Disable(uint32_t(keyword));
        }
        Vector3f tangent, normal;
        float angle = 0.0f;
        CalculateBillboardProperties(view, tangent, normal, angle);
        values.SetVectorParam(kSlots[0], Vector4f(tangent, 0.0f));
        values.SetVectorParam(kSlots[1], Vector4f(normal, 0.0f));
        values.SetVectorParam(kSlots[2], Vector4f(viewerPosition, angle));
    }

    // Both arguments are kept by reference and must outlive this object. The snapshot dates from
    // construction, so repeated calls of Apply still restore the state from before the first one.
    AutoBillboardShaderProps::AutoBillboardShaderProps(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values)
        : m_Keywords(keywords), m_Values(values)
    {
        for (int i = 0; i < 3; ++i)
            m_Saved[i] = values.GetVectorParam(kSlots[i]);
        const int keyword = GetFaceCameraPositionKeyword();
        m_KeywordWasOn = keyword >= 0 && keywords.IsEnabled(uint32_t(keyword));
    }

    AutoBillboardShaderProps::~AutoBillboardShaderProps()
    {
        if (!m_Applied)
            return;
        const int keyword = GetFaceCameraPositionKeyword();
        if (keyword >= 0)
        {
            if (m_KeywordWasOn)
                m_Keywords.Enable(uint32_t(keyword));
            else
                m_Keywords.Disable(uint32_t(keyword));
        }
        for (int i = 0; i < 3; ++i)
            m_Values.SetVectorParam(kSlots[i], m_Saved[i]);
    }

    void AutoBillboardShaderProps::Apply(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& viewerPosition)
    {
        SetBillboardShaderProps(m_Keywords, m_Values, faceCameraPosition, view, viewerPosition);
        m_Applied = true;
    }
}
