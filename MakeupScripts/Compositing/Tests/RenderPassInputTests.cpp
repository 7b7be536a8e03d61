/*
 * Drives per-camera material parameters, the callback lists they hang on, and the mapping between
 * image and texture formats, all against fakes. In the fixture tests, named parameters are added
 * to a manager, a camera's pre-render callback is raised, and the fake material is then read;
 * adding alone writes nothing to it. Errors thrown by a handler end up in the fake log, so a test
 * finds them there and not as an exception from the raise. The later tests use no fixture and
 * build their own callbacks, hooks and images.
 */
#include "MakeupScripts/Compositing/RenderPassInputManager.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Its own namespace: test files share translation units in unity builds.
namespace RenderPassInputTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::testing;

// A pass whose target a test sets.
class TargetPass final : public IRenderPass
{
public:
    void SetTarget(std::shared_ptr<RenderTexture> t) override { target = std::move(t); }
    std::shared_ptr<RenderTexture> GetTarget() const override { return target; }
    // A fixed value other than zero, so a depth read through RenderPassParameter can be told from
    // a default.
    float GetDepth() const override { return 7.0f; }
    std::shared_ptr<RenderTexture> target;
};

class RenderPassInputTest : public ::testing::Test
{
protected:
    // The camera object is made first because the plane is initialized against it. The plane has
    // its material before the manager is constructed on it.
    RenderPassInputTest()
    {
        camera = objects.Make("Camera", true);
        plane = objects.InitializePlaneObject(camera, "tag", "layer");
        plane->GetRenderer()->SetMaterial(std::make_shared<FakeMaterial>("m"));
        manager = std::make_unique<RenderPassInputManager>(callbacks, *plane);
    }
    // The cast is unchecked. It holds because the constructor gives the renderer a FakeMaterial; a
    // test that installs another kind of material must not call this.
    FakeMaterial* Material() { return static_cast<FakeMaterial*>(manager->GetMaterial()); }

    // Declared before callbacks, whose initializer uses it; members are built in declaration
    // order.
    FakeLog log;
    CameraCallbacks callbacks{log};
    FakePassObjects objects;
    FakeGameObject* camera;
    GameObject* plane;
    // Last on purpose: members are destroyed in reverse order, and the manager's destructor still
    // needs callbacks to unsubscribe.
    std::unique_ptr<RenderPassInputManager> manager;
};

// Adding a=1, b=2, a=3 must leave two entries, with a=3 still at index 0 and b at index 1.
TEST_F(RenderPassInputTest, SameNameReplacesInPlace)
{
    manager->AddParameter(NamedParameter("a", std::make_shared<FloatParameter>(1.0f)));
    manager->AddParameter(NamedParameter("b", std::make_shared<FloatParameter>(2.0f)));
    manager->AddParameter(NamedParameter("a", std::make_shared<FloatParameter>(3.0f)));
    // An ASSERT, since the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(manager->Parameters().size(), 2u);
    EXPECT_EQ(manager->Parameters()[0].GetName(), "a");
    EXPECT_FLOAT_EQ(std::static_pointer_cast<FloatParameter>(manager->Parameters()[0].GetParameter())->Get(), 3.0f);
    // Replacing an unknown name is a no-op: unlike AddParameter it does not append, so the count
    // stays 2.
    manager->ReplaceParameter(NamedParameter("c", std::make_shared<FloatParameter>(4.0f)));
    EXPECT_EQ(manager->Parameters().size(), 2u);
    manager->ReplaceParameter(NamedParameter("b", std::make_shared<FloatParameter>(5.0f)));
    EXPECT_FLOAT_EQ(std::static_pointer_cast<FloatParameter>(manager->Parameters()[1].GetParameter())->Get(), 5.0f);
    manager->ClearParameters();
    EXPECT_TRUE(manager->Parameters().empty());
}

// A raise for another camera leaves the write count at 0. Two raises for the own camera give 2
// writes of the same unchanged value, so the manager may not skip a value it has already written.
TEST_F(RenderPassInputTest, AppliesOnlyForItsOwnCameraAndEachTime)
{
    manager->AddParameter(NamedParameter("f", std::make_shared<FloatParameter>(1.5f)));
    FakeGameObject* other = objects.Make("Other", true);
    callbacks.RaisePreRender(other->camera.get());
    EXPECT_EQ(Material()->sets, 0);
    callbacks.RaisePreRender(camera->camera.get());
    callbacks.RaisePreRender(camera->camera.get());
    EXPECT_EQ(Material()->sets, 2);
    EXPECT_FLOAT_EQ(Material()->FloatOf("f"), 1.5f);
}

TEST_F(RenderPassInputTest, EveryKindWritesItsValue)
{
    auto texture = std::make_shared<FakeTexture2D>(2, 2, kTextureRGBA32, false);
    auto cameraTarget = std::make_shared<FakeRenderTexture>(2, 2);
    // Set before the raise, because a camera parameter without a target writes nothing.
    camera->camera->target = cameraTarget;
    auto pass = std::make_shared<TargetPass>();
    manager->AddParameter(NamedParameter("f", std::make_shared<FloatParameter>(0.25f)));
    manager->AddParameter(NamedParameter("i", std::make_shared<IntParameter>(7)));
    manager->AddParameter(NamedParameter("v", std::make_shared<Vector4Parameter>(1.0f, 2.0f, 3.0f, 4.0f)));
    manager->AddParameter(NamedParameter("t", std::make_shared<TextureParameter>(texture)));
    manager->AddParameter(NamedParameter("c", std::make_shared<CameraParameter>(camera->camera.get())));
    manager->AddParameter(NamedParameter("p", std::make_shared<RenderPassParameter>(pass)));
    callbacks.RaisePreRender(camera->camera.get());
    FakeMaterial* m = Material();
    EXPECT_FLOAT_EQ(m->FloatOf("f"), 0.25f);
    // std::get also checks the stored type: an int written as a float would throw here instead of
    // comparing equal.
    EXPECT_EQ(std::get<int32_t>(m->properties.at("i")), 7);
    EXPECT_EQ(std::get<Vector4>(m->properties.at("v")), (Vector4{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(m->TextureOf("t"), texture);
    EXPECT_EQ(m->TextureOf("c"), cameraTarget);
    // A pass without a target yet binds no texture; after its target
    // changes, the next render binds the new one.
    EXPECT_TRUE(m->Has("p"));
    // TextureOf alone could not tell a null binding from a missing one, hence the Has check before
    // it.
    EXPECT_EQ(m->TextureOf("p"), nullptr);
    auto moved = std::make_shared<FakeRenderTexture>(2, 2);
    pass->SetTarget(moved);
    callbacks.RaisePreRender(camera->camera.get());
    EXPECT_EQ(m->TextureOf("p"), moved);
}

// Unlike a render pass without a target, which binds null, a camera without one must keep what was
// bound before.
TEST_F(RenderPassInputTest, CameraWithoutTargetLeavesThePropertyAlone)
{
    auto earlier = std::make_shared<FakeTexture2D>(2, 2, kTextureRGBA32, false);
    manager->AddParameter(NamedParameter("c", std::make_shared<TextureParameter>(earlier)));
    callbacks.RaisePreRender(camera->camera.get());
    // Takes the place of the texture parameter of the same name, so the second raise runs only
    // this one. Otherwise the old parameter would write the texture again and hide the result.
    manager->AddParameter(NamedParameter("c", std::make_shared<CameraParameter>(camera->camera.get())));
    callbacks.RaisePreRender(camera->camera.get());
    EXPECT_EQ(Material()->TextureOf("c"), earlier);
}

// Calls the parameters directly, with no raise. Setting a target passes through to the wrapped
// pass or camera, and a clone refers to the same pass or camera instead of copying it.
TEST_F(RenderPassInputTest, ParameterOperations)
{
    auto pass = std::make_shared<TargetPass>();
    RenderPassParameter parameter(pass);
    auto target = std::make_shared<FakeRenderTexture>(1, 1);
    parameter.SetTarget(target);
    EXPECT_EQ(pass->target, target);
    EXPECT_EQ(parameter.Clone()->Get(), pass);
    EXPECT_FLOAT_EQ(parameter.GetDepth(), 7.0f);
    CameraParameter cameraParameter(camera->camera.get());
    cameraParameter.SetTarget(target);
    EXPECT_EQ(camera->camera->target, target);
    EXPECT_EQ(cameraParameter.Clone()->Get(), camera->camera.get());
    TextureParameter texture(nullptr);
    EXPECT_THROW(texture.Clone(), std::logic_error);
    Vector4Parameter box(0, 0, 1, 1);
    box.Set({0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(box.Get(), (Vector4{0.1f, 0.2f, 0.3f, 0.4f}));
}

// Parameters are applied in the order they were added: a is written and stays written, the broken
// one throws, and c is never reached.
TEST_F(RenderPassInputTest, MissingParameterStopsTheRestOfThatRender)
{
    manager->AddParameter(NamedParameter("a", std::make_shared<FloatParameter>(1.0f)));
    // Constructing with a null pass is accepted; the error only shows at render time.
    manager->AddParameter(NamedParameter("broken", std::make_shared<RenderPassParameter>(nullptr)));
    manager->AddParameter(NamedParameter("c", std::make_shared<FloatParameter>(3.0f)));
    callbacks.RaisePreRender(camera->camera.get());
    EXPECT_TRUE(Material()->Has("a"));
    EXPECT_FALSE(Material()->Has("c"));
    EXPECT_TRUE(log.Mentions("RenderPassParameter has no render pass"));
}

// The fixture's camera is raised, so the callback does fire, but the orphan has a null camera to
// compare with and its material gets no write.
TEST_F(RenderPassInputTest, RenderObjectWithoutCameraAboveNeverApplies)
{
    FakeGameObject* loose = objects.Make("Loose", false);
    loose->renderer = std::make_unique<FakeRenderer>();
    loose->renderer->SetMaterial(std::make_shared<FakeMaterial>("m"));
    RenderPassInputManager orphan(callbacks, *loose);
    orphan.AddParameter(NamedParameter("a", std::make_shared<FloatParameter>(1.0f)));
    callbacks.RaisePreRender(camera->camera.get());
    EXPECT_EQ(orphan.GetCamera(), nullptr);
    EXPECT_EQ(loose->renderer->Instance()->sets, 0);
}

// The count of 1 is the fixture's own manager. A handler left behind would be called on a
// destroyed object at the next raise.
TEST_F(RenderPassInputTest, DestroyedManagerUnsubscribes)
{
    EXPECT_EQ(callbacks.OnPreRender().Count(), 1u);
    manager.reset();
    EXPECT_EQ(callbacks.OnPreRender().Count(), 0u);
}

// Records the cameras it saw; may throw.
struct Hook
{
    std::vector<Camera*> seen;
    bool fail = false;
    void On(Camera* c)
    {
        // Recorded before the throw, so a failing hook still shows that it was called.
        seen.push_back(c);
        if (fail)
            throw std::runtime_error("hook failed");
    }
};

TEST(CameraCallbacksTest, ThrowingHandlerDoesNotSilenceTheOthers)
{
    FakeLog log;
    CameraCallbacks callbacks(log);
    Hook first, broken, last;
    broken.fail = true;
    // The failing hook sits in the middle, so last proves that the raise goes on after the throw.
    // Each hook is added to both events: one pre and one post raise give 2 calls per hook and 2
    // logged errors.
    for (Hook* h : {&first, &broken, &last})
    {
        callbacks.OnPreRender().Add(CameraCallbacks::Callback::Bind<&Hook::On>(h));
        callbacks.OnPostRender().Add(CameraCallbacks::Callback::Bind<&Hook::On>(h));
    }
    FakeCamera camera;
    callbacks.RaisePreRender(&camera);
    callbacks.RaisePostRender(&camera);
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(last.seen.size(), 2u);
    EXPECT_EQ(log.errors.size(), 2u);
    EXPECT_TRUE(log.Mentions("hook failed"));
}

TEST(MulticastTest, EqualHandlersRemoveByValueAndRaiseUsesTheListAsItWas)
{
    Multicast<Camera*> event;
    Hook a, b;
    event.Add(Multicast<Camera*>::Bind<&Hook::On>(&a));
    event.Add(Multicast<Camera*>::Bind<&Hook::On>(&b));
    event.Add(Multicast<Camera*>::Bind<&Hook::On>(&a));
    EXPECT_EQ(event.Count(), 3u);
    // Duplicates are kept, and a removal takes out just one of them: a, b, a becomes one a and one
    // b, so the raise below reaches each hook once. A freshly bound handler matches because the
    // comparison is by value.
    EXPECT_TRUE(event.Remove(Multicast<Camera*>::Bind<&Hook::On>(&a)));
    EXPECT_EQ(event.Count(), 2u);
    event.Raise(nullptr);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u);
    EXPECT_FALSE(event.Remove(Multicast<Camera*>::Bind<&Hook::On>(static_cast<Hook*>(nullptr))));

    // A handler that unsubscribes another mid-raise: that one still runs
    // this time, not the next.
    struct Remover
    {
        Multicast<Camera*>* event;
        Hook* victim;
        void On(Camera*) { event->Remove(Multicast<Camera*>::Bind<&Hook::On>(victim)); }
    } remover{&event, &b};
    Multicast<Camera*> second;
    second.Add(Multicast<Camera*>::Bind<&Remover::On>(&remover));
    // The remover was first pointed at event, since second did not exist yet. Without this switch
    // it would remove from the wrong list.
    remover.event = &second;
    // Added after the remover, so the removal happens before b's turn; the other order would prove
    // nothing.
    second.Add(Multicast<Camera*>::Bind<&Hook::On>(&b));
    second.Raise(nullptr);
    // One call came from the first event and one from this raise, which makes 2. The next raise no
    // longer reaches b, so it stays 2.
    EXPECT_EQ(b.seen.size(), 2u);
    second.Raise(nullptr);
    EXPECT_EQ(b.seen.size(), 2u);
}

// A camera image of a given format, as the image proxy answers.
class FormatOnlyImage final : public CameraImage
{
public:
    explicit FormatOnlyImage(ImageFormat f) : m_Format(f) {}
    bool HasFormat(ImageFormat f) const override { return f == m_Format; }
    // An empty view is enough, as choosing a format needs no pixels.
    ImagePlaneView GetPlane0() const override { return {}; }

private:
    ImageFormat m_Format;
};

// The way back is not always the inverse. BGR becomes kTextureRGB24 with swapRedBlue set, and that
// texture format converts back to RGB, so the channel order survives only in the flag.
TEST(TextureFormatConverterTest, MapsBothWays)
{
    struct Case
    {
        ImageFormat image;
        int32_t texture;
        bool swap;
        ImageFormat back;
    };
    for (const Case& c : {Case{ImageFormat::ARGB, kTextureARGB32, false, ImageFormat::ARGB},
                          Case{ImageFormat::BGRA, kTextureBGRA32, false, ImageFormat::BGRA},
                          Case{ImageFormat::Luminance, kTextureR8, false, ImageFormat::Luminance},
                          Case{ImageFormat::RGB, kTextureRGB24, false, ImageFormat::RGB},
                          Case{ImageFormat::BGR, kTextureRGB24, true, ImageFormat::RGB},
                          Case{ImageFormat::RGBA, kTextureRGBA32, false, ImageFormat::RGBA}})
    {
        const FormatOnlyImage image(c.image);
        const TextureFormatChoice choice = TextureFormatConverter::Choose(image);
        EXPECT_EQ(choice.textureFormat, c.texture);
        EXPECT_EQ(choice.swapRedBlue, c.swap);
        EXPECT_EQ(TextureFormatConverter::ConvertImageFormat(image), c.texture);
        EXPECT_EQ(TextureFormatConverter::ConvertTextureFormat(c.texture), c.back);
    }
    for (ImageFormat unsupported : {ImageFormat::ABGR, ImageFormat::YUV, ImageFormat::YUV2})
        EXPECT_THROW(TextureFormatConverter::ConvertImageFormat(FormatOnlyImage(unsupported)), NotSupportedError);
    // The reverse direction also throws on a format it cannot map, instead of returning a default.
    EXPECT_THROW(TextureFormatConverter::ConvertTextureFormat(1), NotSupportedError);
}
} // namespace RenderPassInputTestsFile
