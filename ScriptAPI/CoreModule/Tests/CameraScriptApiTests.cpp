// The script API's camera: its properties set by script code and read by
// the engine (and back), and its three static callbacks fired the way the
// engine fires them, through the core table's entries, for several cameras
// in render order, with a subscriber that raises among the others.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace CameraScriptApiTestsFile
{

using namespace coremoduletest;

namespace
{
class CameraScriptApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Camera>(), CoreClass("ZeltoEngine", "Camera"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<RenderTexture>(), CoreClass("ZeltoEngine", "RenderTexture"));
    }
    void TearDown() override
    {
        m_Cameras.DestroyAll();
        for (int32_t id : m_Textures)
            if (Object* object = Object::IDToPointer(id))
            {
                object->MainThreadCleanup();
                DestroySingleObject(object);
            }
        CoreModuleTest::TearDown();
    }

    ScriptingObjectPtr WrapperOf(Object* object) { return Scripting::ScriptingWrapperFor(object); }
    Outcome Listeners(const char* name, int count, const Arguments& arguments = nullptr)
    {
        return Call(TestClass("CameraListeners"), name, count, nullptr, arguments);
    }
    void Subscribe(const char* plan)
    {
        const Outcome subscribed = Listeners("Subscribe", 1, [&](ScriptingArguments& a) { a.AddString(plan); });
        ASSERT_FALSE(subscribed.Raised()) << MessageOf(subscribed);
    }
    std::string Log() { return Text(Listeners("Log", 0).result); }

    // What the engine does for one camera of a frame: the three entries of
    // the core table, in phase order, with the camera's script object.
    enum Phase
    {
        kPreCull,
        kPreRender,
        kPostRender
    };
    Outcome Fire(Phase phase, Camera* camera)
    {
        const CoreScriptingClasses* table = GetCoreScriptingClassesPtr();
        ScriptingMethodPtr entry = phase == kPreCull     ? table->camera_FireOnPreCull
                                   : phase == kPreRender ? table->camera_FireOnPreRender
                                                         : table->camera_FireOnPostRender;
        EXPECT_NE(nullptr, entry);
        return CallMethod(entry, nullptr, [&](ScriptingArguments& a) { a.AddObject(camera ? WrapperOf(camera) : nullptr); });
    }
    // A frame: cameras with a target texture first, then the others, each
    // group by depth; every camera through its three phases before the next.
    void RenderFrame(std::vector<Camera*> cameras)
    {
        std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) {
            const bool aOff = a->GetTargetTexture() != nullptr, bOff = b->GetTargetTexture() != nullptr;
            return aOff != bOff ? aOff : a->GetDepth() < b->GetDepth();
        });
        for (Camera* camera : cameras)
            for (Phase phase : {kPreCull, kPreRender, kPostRender})
            {
                const Outcome fired = Fire(phase, camera);
                EXPECT_FALSE(fired.Raised()) << ClassOf(fired) << ": " << MessageOf(fired);
            }
    }
    RenderTexture* MakeTarget()
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->SetWidth(8);
        texture->SetHeight(8);
        texture->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Textures.push_back(texture->GetInstanceID());
        return texture;
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
    std::vector<int32_t> m_Textures;
};
} // namespace

TEST_F(CameraScriptApiTest, CallbacksRunPerCameraInRenderOrderAndARaisingSubscriberCostsTheOthersNothing)
{
    Camera* back = m_Cameras.Make("Back", 2.0f);
    Camera* front = m_Cameras.Make("Front", -1.0f);
    Camera* offscreen = m_Cameras.Make("Offscreen", 5.0f);
    offscreen->SetTargetTexture(MakeTarget());
    // Pre-render: A, one that raises, B; one pre-cull and one post-render.
    Subscribe("carbp");
    ScopedLogCapture log;
    RenderFrame({back, front, offscreen});
    EXPECT_EQ("cull@5;preA@5;raise@5;preB@5;post@5;"
              "cull@-1;preA@-1;raise@-1;preB@-1;post@-1;"
              "cull@2;preA@2;raise@2;preB@2;post@2;",
              Log());
    // Each raise reached the engine's exception log, once per camera.
    int logged = 0;
    for (const std::string& line : log.GetLines())
        if (line.find("listener failed") != std::string::npos)
            ++logged;
    EXPECT_EQ(3, logged);

    // The next frame calls the whole list again.
    Listeners("ClearLog", 0);
    RenderFrame({front});
    EXPECT_EQ("cull@-1;preA@-1;raise@-1;preB@-1;post@-1;", Log());
}

TEST_F(CameraScriptApiTest, NoSubscriberAndNullCameraFireNothing)
{
    Camera* camera = m_Cameras.Make("Alone", 1.0f);
    ScopedLogCapture log;
    for (Phase phase : {kPreCull, kPreRender, kPostRender})
    {
        const Outcome fired = Fire(phase, camera);
        EXPECT_FALSE(fired.Raised()) << MessageOf(fired);
    }
    EXPECT_EQ("(null)", Log());
    EXPECT_TRUE(log.GetLines().empty());
    // A subscriber handed a null camera fails in its own guard (it reads the
    // depth): logged, nothing escapes the entry.
    Subscribe("a");
    const Outcome fired = Fire(kPreRender, nullptr);
    EXPECT_FALSE(fired.Raised()) << MessageOf(fired);
    EXPECT_TRUE(log.Contains("NullReferenceException"));
}

TEST_F(CameraScriptApiTest, SubscribersChangedDuringAFiringTakeEffectFromTheNext)
{
    Camera* first = m_Cameras.Make("First", 0.0f);
    Camera* second = m_Cameras.Make("Second", 1.0f);
    // The self-removing subscriber sits between A and B.
    Subscribe("aob");
    EXPECT_EQ("0/3/0", Text(Listeners("Counts", 0).result));
    RenderFrame({first, second});
    // The first camera's firing completed the list it read; the second no
    // longer sees the removed one.
    EXPECT_EQ("preA@0;once@0;preB@0;preA@1;preB@1;", Log());
    EXPECT_EQ("0/2/0", Text(Listeners("Counts", 0).result));
    // "-=" of one that is not subscribed changes nothing; of B removes B.
    Listeners("Unsubscribe", 1, [](ScriptingArguments& a) { a.AddString("OnceThenGone"); });
    Listeners("Unsubscribe", 1, [](ScriptingArguments& a) { a.AddString("PreRenderB"); });
    EXPECT_EQ("0/1/0", Text(Listeners("Counts", 0).result));
}

TEST_F(CameraScriptApiTest, SubscriberBoundToAnObjectRunsOnIt)
{
    Camera* camera = m_Cameras.Make("Tagged", 3.0f);
    Subscribe("t");
    RenderFrame({camera});
    EXPECT_EQ("tag@3;", Log());
}

TEST_F(CameraScriptApiTest, PropertiesSetByScriptReachTheEngineCameraAndReadBack)
{
    Camera* camera = m_Cameras.Make("Filter");
    RenderTexture* target = MakeTarget();
    const Outcome configured = Call(TestClass("CameraCalls"), "Configure", 2, nullptr, [&](ScriptingArguments& a) {
        a.AddObject(WrapperOf(camera));
        a.AddObject(WrapperOf(target));
    });
    ASSERT_FALSE(configured.Raised()) << ClassOf(configured) << ": " << MessageOf(configured);
    EXPECT_EQ(0.5f, camera->GetNear());
    EXPECT_EQ(40.0f, camera->GetFar());
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_EQ(2.5f, camera->GetOrthographicSize());
    EXPECT_EQ(-3.0f, camera->GetDepth());
    EXPECT_EQ(1u << 9, camera->GetCullingMask());
    EXPECT_EQ(uint32_t(kCameraClearSolidColor), camera->GetClearFlags());
    // The colour crosses unconverted and unclamped.
    EXPECT_EQ(ColorRGBAf(0.125f, -2.0f, 7.5f, 0.0f), camera->GetBackgroundColor());
    EXPECT_EQ(35.0f, camera->GetVerticalFieldOfView());
    EXPECT_EQ(1.5f, camera->GetAspect());
    EXPECT_FALSE(camera->GetImplicitAspect());
    EXPECT_EQ(target, camera->GetTargetTexture());

    const Outcome described = Call(TestClass("CameraCalls"), "Describe", 1, nullptr,
                                   [&](ScriptingArguments& a) { a.AddObject(WrapperOf(camera)); });
    ASSERT_FALSE(described.Raised()) << MessageOf(described);
    EXPECT_EQ("0.500000,40.000000,2.500000,-3.000000,0.125000,-2.000000,7.500000,0.000000,1,512,2,target", Text(described.result));

    // Back to the screen: the getter answers null.
    const Outcome cleared = CallCore("Camera", "set_targetTexture", 1, WrapperOf(camera), [](ScriptingArguments& a) { a.AddObject(nullptr); });
    ASSERT_FALSE(cleared.Raised()) << MessageOf(cleared);
    EXPECT_EQ(nullptr, camera->GetTargetTexture());
    EXPECT_EQ(nullptr, CallCore("Camera", "get_targetTexture", 0, WrapperOf(camera)).result);
}

TEST_F(CameraScriptApiTest, EveryAccessorOfADestroyedCameraRaisesNullReference)
{
    Camera* camera = m_Cameras.Make("Doomed");
    ScriptingObjectPtr wrapper = WrapperOf(camera);
    ScriptingGCHandle keep;
    keep.AcquireStrong(wrapper);
    m_Cameras.Destroy(camera);
    struct Accessor
    {
        const char* name;
        int count;
    };
    const Accessor accessors[] = {{"get_nearClipPlane", 0}, {"set_nearClipPlane", 1}, {"get_farClipPlane", 0},  {"set_farClipPlane", 1},
                                  {"set_fieldOfView", 1},   {"get_orthographicSize", 0}, {"set_orthographicSize", 1}, {"get_orthographic", 0},
                                  {"set_orthographic", 1},  {"get_depth", 0},          {"set_depth", 1},        {"set_aspect", 1},
                                  {"get_cullingMask", 0},   {"set_cullingMask", 1},    {"get_backgroundColor", 0}, {"get_clearFlags", 0},
                                  {"set_clearFlags", 1},    {"get_targetTexture", 0},  {"set_targetTexture", 1}};
    for (const Accessor& accessor : accessors)
    {
        SCOPED_TRACE(accessor.name);
        const Outcome outcome = CallCore("Camera", accessor.name, accessor.count, keep.Resolve(), [&](ScriptingArguments& a) {
            if (accessor.count == 0)
                return;
            if (std::strcmp(accessor.name, "set_targetTexture") == 0)
                a.AddObject(nullptr);
            else if (std::strcmp(accessor.name, "set_orthographic") == 0)
                a.AddBoolean(true);
            else if (std::strcmp(accessor.name, "set_cullingMask") == 0 || std::strcmp(accessor.name, "set_clearFlags") == 0)
                a.AddInt(2);
            else
                a.AddFloat(1.0f);
        });
        EXPECT_EQ("System.NullReferenceException", ClassOf(outcome));
    }
    keep.ReleaseAndClear();
}
} // namespace CameraScriptApiTestsFile
