/*
 * Builds small sprites and textures for tests and takes them down again in a fixed order. SetUp
 * prepares the object system and the lookup tables; a test that needs a device calls StartDevice
 * itself before preparing sprites. Objects made by NewSprite and NewTexture are recorded in
 * m_Objects, and TearDown destroys them before the device goes away.
 */
#pragma once
// Test fixture for sprites: the object system, an optional recording device,
// sprites and textures made in code (destroyed at the end of each test), and
// texture-coordinate access.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

class SpriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        FloatToHalfConverter::InitializePrecomputeTables();
        Texture::InitializeClass();
    }
    void StartDevice(bool threadable = false)
    {
        // The shared buffer mode outlives a single device, so it is reset before a new one is made
        // and again after that one is gone.
        DynamicVBOBufferManager::ResetSharedBufferModeForTests();
        RecordingGfxDeviceOptions options;
        options.threadable = threadable;
        options.caps.hasDynamicVBOSubAllocation = true;
        m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
    }
    void TearDown() override
    {
        // Newest first: in MakeQuadSprite(NewTexture(...)) the texture is made earlier, so the
        // sprite goes before the texture it refers to. The device still exists here, as prepared
        // sprites hold buffers made on it.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySingleObject(*it);
        m_Objects.clear();
        if (m_Device)
        {
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
        ResetGraphicsCapsForTests();
    }
    // Valid after StartDevice; before that m_Device is null and this would dereference it.
    RecordingGfxDevice& Recorder() { return *m_Device->GetRecordingDevice(); }
    GfxDevice& Device() { return *m_Device->GetDevice(); }

    Sprite* NewSprite()
    {
        Sprite* sprite = Object::Produce<Sprite>();
        m_Objects.push_back(sprite);
        return sprite;
    }
    Texture2D* NewTexture(int width, int height)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        m_Objects.push_back(texture);
        // ASSERT cannot be used here because it returns without a value.
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32));
        return texture;
    }
    // A 200 x 100 texel quad at 100 texels a unit with a centred pivot:
    // corners (-1, -0.5) .. (1, 0.5), indices 0 1 2 0 2 3, showing the whole
    // texture (u-texel = x * 100 + 100, v-texel = y * 100 + 50).
    Sprite* MakeQuadSprite(Texture2D* texture)
    {
        Sprite* sprite = NewSprite();
        sprite->m_Rect = Rectf(0, 0, 200, 100);
        sprite->m_Pivot = Vector2f(0.5f, 0.5f);
        sprite->m_PixelsToUnits = 100;
        SpriteRenderData& rd = sprite->GetRenderData();
        rd.texture = PPtr<Texture2D>(texture);
        rd.textureRect = Rectf(0, 0, 200, 100);
        rd.uvTransform = Vector4f(100, 100, 100, 50);
        FillQuad(rd.GetMeshForWrite(), 1.0f, 0.5f);
        return sprite;
    }
    // The counts come first because they size the vertex and index storage that the copies below
    // write into. Texture coordinates are not filled in; they come from the later calculation.
    static void FillQuad(SharedMeshData& mesh, float halfWidth, float halfHeight)
    {
        SetSpriteMeshVertexCount(mesh, 4);
        SetSpriteMeshIndexCount(mesh, 6);
        const Vector3f positions[4] = {{-halfWidth, -halfHeight, 0}, {halfWidth, -halfHeight, 0}, {halfWidth, halfHeight, 0}, {-halfWidth, halfHeight, 0}};
        SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelVertex, positions);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
        // Cleared so that filling a mesh twice still leaves one sub-mesh.
        mesh.m_SubMeshes.clear();
        SubMesh sub;
        sub.indexCount = 6;
        sub.vertexCount = 4;
        mesh.m_SubMeshes.push_back(sub);
    }
    static Vector2f TexCoord(const SpriteRenderData& rd, int vertex) { return TexCoordOf(rd, vertex); }

public:
    // Public because plain TESTs, which do not derive from the fixture, call it by its qualified
    // name.
    static Vector2f TexCoordOf(const SpriteRenderData& rd, int vertex)
    {
        const VertexData& vd = rd.GetMesh().GetVertexData();
        const VertexChannelInfo& ch = vd.GetChannel(kShaderChannelTexCoord0);
        const VertexStreamInfo& st = vd.GetStream(ch.stream);
        Vector2f uv;
        // Copied bytewise, so the address need not be aligned for a Vector2f.
        std::memcpy(&uv, vd.GetDataPtr() + st.offset + ch.offset + vertex * st.stride, sizeof(uv));
        return uv;
    }
protected:
    static void SetTexCoord(SpriteRenderData& rd, int vertex, float u, float v)
    {
        VertexData& vd = rd.GetMeshForWrite().GetVertexData();
        const VertexChannelInfo& ch = vd.GetChannel(kShaderChannelTexCoord0);
        const VertexStreamInfo& st = vd.GetStream(ch.stream);
        const Vector2f uv(u, v);
        std::memcpy(vd.GetDataPtr() + st.offset + ch.offset + vertex * st.stride, &uv, sizeof(uv));
    }

    std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
    // Raw pointers that the fixture is responsible for destroying; a test must not destroy them
    // itself.
    std::vector<Object*> m_Objects;
};
