/*
 * Builds a scene whose deferred frame can be checked as a short list of text tokens. The fixture's
 * SetUp loads shaders, installs both loops and makes a mesh and a target; a test then adds planes
 * and calls RenderFrame, which reads the recorder's calls back as tokens for Join and InOrder.
 * Global state such as the graphics caps, manager context and builtin shader settings is replaced
 * on the way in, so each step has a counterpart that restores it. A separate scope object swaps in
 * lightmap settings for tests that need a realtime atlas.
 */
#pragma once
// Test support for the deferred paths: an off-screen perspective camera
// over planes of the test pack's "Hidden/Test/Deferred Lit" on the
// recording device, with both deferred loops, their light shaders, the
// stencil-write and copy shaders and graphics settings naming them, all
// put back at tear-down. RenderFrame condenses the recorded frame into
// render-target switches, clears, pass applications, draws and enabled
// stencil states (this device draws no immediate-mode geometry, so light
// quads show as their pass and stencil alone).
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace deferredtestsupport
{
    // Lightmap settings in force for the scope whose realtime atlas 0 has
    // the texture IDs given.
    class ScopedRealtimeAtlas
    {
    public:
        // Installs a fresh settings object in the manager context and keeps the pointer it
        // displaced. Since each scope restores what it found, nested scopes have to end in reverse
        // order.
        ScopedRealtimeAtlas(uint32_t irradiance, uint32_t directionality)
        {
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
            RealtimeLightmapIDData ids;
            ids.m_Irradiance.m_ID = irradiance;
            ids.m_Directionality.m_ID = directionality;
            // The count of 1 makes the single entry in ids index 0 of the realtime atlases.
            m_Settings->SetDynamicGILightmapTextures(&ids, 1);
        }
        // The previous pointer goes back first, so the context does not refer to the settings
        // object once it is destroyed.
        ~ScopedRealtimeAtlas()
        {
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        // A copy would restore the context and destroy the same settings object a second time.
        ScopedRealtimeAtlas(const ScopedRealtimeAtlas&) = delete;
        ScopedRealtimeAtlas& operator=(const ScopedRealtimeAtlas&) = delete;

    private:
        LightmapSettings* m_Settings;
        Object* m_Previous;
    };

    class DeferredFrameTest : public shadertest::PackedShaderTest
    {
    protected:
        void SetUp() override
        {
            PackedShaderTest::SetUp();
            // Remembered so that TearDown removes the buffer manager only if this fixture created
            // it.
            m_HadBufferManager = GetRenderBufferManagerPtr() != nullptr;
            if (!m_HadBufferManager)
                RenderBufferManager::InitRenderBufferManager();
            // Saved ahead of the first change and the first ASSERT. GoogleTest still runs TearDown
            // after a fatal failure in SetUp, and TearDown writes this copy back unconditionally.
            m_SavedCaps = GetGraphicsCaps();
            // Forced on so that the path a camera ends up with does not hinge on what the
            // recording device reports.
            GetGraphicsCaps().hasDeferredRenderLoop = true;
            GetGraphicsCaps().hasPrePassRenderLoop = true;
            GetGraphicsCaps().maxMRTs = 8;
            m_PassContext.emplace();
            m_Env = std::make_unique<RendererTestEnvironment>(2);
            ShaderPackSource tests;
            std::string error;
            ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Tests/Shaders.json", tests, error)) << error;
            m_Lit = shadertest::LoadPackedShader(tests, "Hidden/Test/Deferred Lit", m_Shaders);
            Shader* lighting = Load("Hidden/Internal-DeferredShading");
            Shader* legacy = Load("Hidden/Internal-PrePassLighting");
            Shader* stencil = Load("Hidden/Internal-StencilWrite");
            Shader* copy = Load("Hidden/BlitCopy");
            // Checked together because the loop below dereferences four of these pointers.
            ASSERT_TRUE(m_Lit != nullptr && lighting != nullptr && legacy != nullptr && stencil != nullptr && copy != nullptr);
            for (Shader* shader : {lighting, legacy, stencil, copy})
                shader->AwakeFromLoad(kDefaultAwakeFromLoad);
    
            m_Mapper.emplace();
            m_Mapper->Add(copy, "Hidden/BlitCopy");
            m_Mapper->Add(stencil, "Hidden/Internal-StencilWrite");
            m_Settings.emplace();
            m_Settings->SetBuiltinShader(GraphicsSettings::kDeferredShading, lighting);
            m_Settings->SetBuiltinShader(GraphicsSettings::kLegacyDeferredLighting, legacy);
            // No reflection shader is loaded here, so this entry is switched off rather than given
            // one.
            m_Settings->Get().GetBuiltinShaderSettings(GraphicsSettings::kDeferredReflections).m_Mode = BuiltinShaderSettings::kDisabled;
    
            m_Plane = Object::Produce<Mesh>();
            m_Plane->Reset();
            const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
            const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
            // Both triangles wind towards negative z, in agreement with the normals: for 0, 2, 1
            // the edges (1, 1) and (1, 0) have a cross product of z = -1.
            const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
            m_Plane->SetVertices(positions, 4);
            m_Plane->SetNormals(normals, 4);
            m_Plane->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
            m_Plane->RecalculateBounds();
            // Ownership passes to m_Scene; m_Plane stays a plain pointer that must not be
            // destroyed separately.
            m_Scene.Own(m_Plane);
            m_Target = m_Scene.MakeTarget(64, 64);
            ASSERT_NE(nullptr, m_Target);
            m_Loop.emplace(m_Hooks);
            InstallDeferredShadingRenderLoop();
            InstallPrePassRenderLoop();
        }
    
        void TearDown() override
        {
            // Teardown runs users before what they use: loops first, then renderers, lights and
            // cameras, and last the meshes, materials, settings and mapper they relied on.
            m_Loop.reset();
            CleanupDeferredShadingRenderLoop();
            CleanupPrepassRenderLoop();
            CleanupDeferredLighting();
            // Fetched while the image filter globals are still in place, because the material is
            // destroyed by hand after they have been cleaned up.
            Material* blit = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
            ImageFilters::CleanupImageFilterGlobals();
            if (blit != nullptr)
                DestroySingleObject(blit);
            m_Scene.DestroyRenderers();
            m_Lights.DestroyAll();
            m_Cameras.DestroyAll();
            m_Env.reset();
            m_Scene.DestroyObjects();
            m_Settings.reset();
            m_Mapper.reset();
            m_PassContext.reset();
            GetGraphicsCaps() = m_SavedCaps;
            RenderTexture::SetBackbufferActive();
            if (!m_HadBufferManager)
                RenderBufferManager::CleanupRenderBufferManager();
            PackedShaderTest::TearDown();
        }
    
        // Makes a new material per call, so a test can alter one plane without touching the
        // others. The mesh is one unit wide and is scaled in x and y, so size 4 spans -2 to 2.
        MeshRenderer* AddPlane(float z, float size)
        {
            Material* material = m_Scene.MakeMaterial(m_Lit);
            return m_Scene.AddRenderer(material, m_Plane, Vector3f(0, 0, z), Vector3f(size, size, 1), "Plane");
        }
    
        // The frame in short: "T<n>" render targets of n colours, "C" clears,
        // "P" pass applications, "D" draws, and each enabled stencil state as
        // "S<ref>:<read>/<write>/<compare>/<pass>/<zfail>".
        std::vector<std::string> RenderFrame(int path = kRenderPathDeferred)
        {
            Camera* camera = m_Cameras.Make("Camera");
            camera->SetRenderingPath(path);
            camera->SetNear(0.3f);
            camera->SetFar(20.0f);
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetTargetTexture(m_Target);
            // Catches a camera that falls back to another path. The check is not fatal, so the
            // frame is still rendered and returned.
            EXPECT_EQ(path, camera->CalculateRenderingPath());
            // Drops everything recorded during setup, leaving only this frame's calls to condense.
            Recorder().ClearCalls();
            GetRenderManager().RenderOffscreenCameras();
            // Creation calls seen in this frame, keyed by state identifier. A set call carries
            // just the identifier and reference, so the rest is looked up here; a state created
            // before the clear has no entry and yields no token.
            std::map<std::string, std::vector<std::string>> stencils;
            std::vector<std::string> out;
            for (const RecordedGfxCall& call : Recorder().GetCalls())
            {
                std::vector<std::string> fields;
                std::stringstream split(call.arguments);
                for (std::string field; std::getline(split, field, ',');)
                    fields.push_back(field);
                // Field 7 is read below, hence the minimum of eight fields.
                if (call.operation == "CreateStencilState" && fields.size() >= 8)
                    stencils[fields[0]] = fields;
                else if (call.operation == "SetStencilState" && fields.size() == 2 && stencils.count(fields[0]) != 0)
                {
                    const std::vector<std::string>& s = stencils[fields[0]];
                    // Field 1 is the enabled flag and field 6 is left out. Creating
                    // "7,1,255,128,8,2,0,0" and then setting "7,192" gives "S192:255/128/8/2/0".
                    if (s[1] == "1")
                        out.push_back("S" + fields[1] + ":" + s[2] + "/" + s[3] + "/" + s[4] + "/" + s[5] + "/" + s[7]);
                }
                else if (call.operation == "SetRenderTargetsImpl" && !fields.empty())
                    out.push_back("T" + fields[0]);
                else if (call.operation == "Clear")
                    out.push_back("C");
                else if (call.operation.rfind("Draw", 0) == 0)
                    out.push_back("D");
                else if (call.operation.rfind("SetShaders", 0) == 0)
                    out.push_back("P");
            }
            return out;
        }
    
        static std::string Join(const std::vector<std::string>& items)
        {
            // Every item is followed by a space, the last included, so T4 and C become "T4 C " and
            // an empty list gives an empty string.
            std::string text;
            for (const std::string& item : items)
                text += item + " ";
            return text;
        }
    
        // Whether `expected` appears in `frame` in this order (other entries
        // may come between).
        static bool InOrder(const std::vector<std::string>& frame, const std::vector<std::string>& expected)
        {
            // Counts the expected entries matched so far; each frame item can satisfy one at most.
            // With frame T4 C P D, expecting T4 D reaches 2 and passes, while D T4 stops at 1 and
            // fails. Two expected D entries need two draws, and an empty expectation passes.
            size_t at = 0;
            for (const std::string& item : frame)
                if (at < expected.size() && item == expected[at])
                    ++at;
            return at == expected.size();
        }
    
        lighttestsupport::ScopedLightManager m_Manager;
        lighttestsupport::LightMaker m_Lights;
        cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
        cameratestsupport::ScopedRenderManagerHooks m_Hooks;
        cameratestsupport::CameraMaker m_Cameras;
        std::unique_ptr<RendererTestEnvironment> m_Env;
        TransformFactory m_Transforms;
        // Built from m_Transforms, which therefore has to be declared above it.
        framescenetestsupport::SceneObjects m_Scene{m_Transforms};
        // Optional because it is built from m_Hooks late in SetUp and must end first in TearDown,
        // well before the members themselves are destroyed.
        std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
        GraphicsCaps m_SavedCaps;
        Shader* m_Lit = nullptr;
        Mesh* m_Plane = nullptr;
        RenderTexture* m_Target = nullptr;
        std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
        bool m_HadBufferManager = false;
        std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
        std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
    };
}
