#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/GrabPassApplier.h"
#include "Runtime/Shaders/GrabPasses.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/PassApply.h"
#include "Runtime/Shaders/SerializedPass.h"

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace GrabPassApplierTestsFile
{

using ZezadoDad::FastPropertyName;
using ZezadoDad::Pass;

namespace
{
    // Applies grab passes through pass application on the recording device;
    // the applier, the current camera and the grab frame state are put back
    // as they were.
    class GrabPassApplierTest : public RenderTextureTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureTest::SetUp();
            StartDevice();
            m_Previous = ZezadoDad::GetGrabPassApplier();
            m_Camera.pixelRect = RectInt(0, 0, kScreenWidth, kScreenHeight);
            m_Camera.renderRect = RectInt(0, 0, kScreenWidth, kScreenHeight);
        }
        void TearDown() override
        {
            if (m_Pass != nullptr)
                ZELTO_DELETE(m_Pass, kMemShader);
            SetCurrentGrabPassCamera(nullptr);
            ZezadoDad::SetGrabPassApplier(m_Previous);
            ClearGrabPassFrameState();
            RenderTextureTest::TearDown();
        }

        Pass& GrabPass(const char* textureName)
        {
            ZezadoDad::SerializedPass serialized;
            serialized.m_Type = ZezadoDad::SerializedPass::kPassGrab;
            serialized.m_TextureName = textureName;
            m_Pass = Pass::CreateFromSerializedGrabPass(serialized);
            return *m_Pass;
        }

        int GrabCalls() const
        {
            const std::vector<std::string> calls = m_Device->GetRecordingDevice()->GetCallStrings();
            return int(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("GrabIntoRenderTexture(", 0) == 0; }));
        }

        static bool HasTexture(const ShaderPropertySheet& sheet, FastPropertyName name)
        {
            return sheet.FindPropertyIndex(name, kShaderPropertyTexture) >= 0;
        }

        ZezadoDad::GrabPassApplier m_Previous = nullptr;
        GrabPassCamera m_Camera;
        Pass* m_Pass = nullptr;
    };
}

TEST_F(GrabPassApplierTest, StartUpInstallsTheApplierAndCleanUpRemovesIt)
{
    ZezadoDad::SetGrabPassApplier(nullptr);
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EXPECT_NE(ZezadoDad::GetGrabPassApplier(), nullptr);
    }
    EXPECT_EQ(ZezadoDad::GetGrabPassApplier(), nullptr);
}

TEST_F(GrabPassApplierTest, AppliedGrabPassGrabsThroughTheCallersSetOrTheCurrentCamera)
{
    InstallGrabPassApplier();
    Pass& pass = GrabPass("_GrabApplierBehind");
    const FastPropertyName name("_GrabApplierBehind");
    ShaderPropertySheet global(kMemShader);
    ShaderPropertySheet contextSheet(kMemShader);
    ShaderPassContext context;
    context.properties = &contextSheet;

    // With the render loop's set: its entry is grabbed and published.
    GrabPasses set(kMemShader);
    ASSERT_TRUE(set.Add(name, m_Camera, global));
    EXPECT_EQ(pass.ApplyPass(0, nullptr, context, nullptr, 0, 0, &set, nullptr, nullptr), -1);
    EXPECT_EQ(GrabCalls(), 1);
    EXPECT_TRUE(HasTexture(contextSheet, name));

    // Without a set and without a current camera: nothing is grabbed. (A
    // new render loop: the named grab above would be reused otherwise.)
    ClearGrabPassFrameState();
    ShaderPropertySheet mainSheet(kMemShader);
    context.properties = &mainSheet;
    pass.ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(GrabCalls(), 1);
    EXPECT_FALSE(HasTexture(mainSheet, name));

    // With a current camera the main-thread grab happens now.
    SetCurrentGrabPassCamera(&m_Camera);
    pass.ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(GrabCalls(), 2);
    EXPECT_TRUE(HasTexture(mainSheet, name));

    // A context without a sheet has nowhere to publish: nothing is grabbed.
    context.properties = nullptr;
    pass.ApplyPass(0, nullptr, context, nullptr, 0, 0, &set, nullptr, nullptr);
    EXPECT_EQ(GrabCalls(), 2);

    // Removed: grab passes apply nothing.
    RemoveGrabPassApplier();
    EXPECT_EQ(ZezadoDad::GetGrabPassApplier(), nullptr);
    context.properties = &contextSheet;
    ClearGrabPassFrameState();
    pass.ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(GrabCalls(), 2);
}

// Clean-up leaves an applier someone else installed in place.
TEST_F(GrabPassApplierTest, RemovalKeepsAForeignApplier)
{
    ZezadoDad::GrabPassApplier foreign = [](FastPropertyName, ShaderPassContext&, GrabPasses*) {};
    ZezadoDad::SetGrabPassApplier(foreign);
    RemoveGrabPassApplier();
    EXPECT_EQ(ZezadoDad::GetGrabPassApplier(), foreign);
}
} // namespace GrabPassApplierTestsFile
