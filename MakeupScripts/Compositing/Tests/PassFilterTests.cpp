// Colour, mask, blur and blend passes, the filters with a target policy and
// the global filters, against the fakes: what each recipe makes, which
// targets its shader properties read, and which texture each member of a
// policy filter renders into.
#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <typeinfo>

// Its own namespace: test files share translation units in unity builds.
namespace PassFilterTestsFile
{
using namespace tavrin::compositing;
using tavrin::compositing::testing::CompositingWorld;
using tavrin::compositing::testing::FakeGameObject;
using tavrin::compositing::testing::FakeMaterial;
using tavrin::compositing::testing::FakeRenderTexture;
using tavrin::compositing::testing::SourceFilter;

// Base fixture: gtest builds a fresh one for each test, so materials added or erased and objects
// made in one test do not reach the next. It registers the plain colour material and the two mask
// blur materials but not the untextured or area variants, so a test that expects those must add
// them itself.
class PassFilterTest : public ::testing::Test
{
protected:
    PassFilterTest()
    {
        world.graphics.AddMaterial(names::kColorMaterial);
        // The blur materials are filed under the filter prefix plus the blur's name. Tests that
        // check a blur pass's material build the same string again, so the two must stay in step.
        for (std::string_view blur : {names::kMaskBlurLargeMaterial, names::kMaskBlurSmallMaterial})
        {
            std::string name(names::kFilterMaterialPrefix);
            name += blur;
            world.graphics.AddMaterial(name);
        }
        effect = world.objects.Make("Effect", false);
    }
    // Each call makes a new source with a camera object of its own in world.objects. The depth
    // matters to tests further down: a pass reading a source at depth 2 is expected at depth 3.
    std::shared_ptr<SourceFilter> Source(float depth)
    {
        return std::make_shared<SourceFilter>(world.context, world.objects, depth);
    }
    // Gives null when the filter has no renderer or its material is not a fake one. Ask again
    // after anything that may switch the pass's material: a pointer kept from before would still
    // show the previous material's name and properties.
    static FakeMaterial* MaterialOf(IFilter& filter)
    {
        MeshRenderer* renderer = filter.GetRenderer();
        return renderer ? dynamic_cast<FakeMaterial*>(renderer->GetMaterial()) : nullptr;
    }

    // The axis parameter a blur pass writes onto its material; -1 for none.
    static float BlurAxis(const IFilter& pass)
    {
        // The input manager is reached through Filter, not IFilter, and on a non-const object,
        // hence the cast down and the const_cast. The helper itself changes nothing on the pass.
        auto* filter = dynamic_cast<const Filter*>(&pass);
        RenderPassInputManager* manager = filter ? const_cast<Filter*>(filter)->FindInputManager() : nullptr;
        const NamedParameter* held = manager ? manager->Find(names::kBlurAxisProperty) : nullptr;
        if (held == nullptr)
            return -1.0f;
        // A parameter of another type also ends up as -1. The axes in use are 0 for x and 1 for y,
        // so -1 cannot be mistaken for either.
        auto value = std::dynamic_pointer_cast<FloatParameter>(held->GetParameter());
        return value ? value->Get() : -1.0f;
    }

    // The declaration order matters: filler and colors are built from scene and world.context, so
    // world and scene must come before them. They are also destroyed in the reverse order, users
    // first.
    CompositingWorld world;
    scaffoldfakes::FakeScene scene;
    ScreenFiller filler{scene};
    ColorFilterFactory colors{world.context, scene};
    // Set in the constructor body, after world exists. Element and mask meshes are hung under this
    // object, so its child list shows what a factory call has added.
    FakeGameObject* effect;
};

TEST_F(PassFilterTest, ColourPassDrawsTheElementsMeshWithColourOrTexture)
{
    auto input = Source(2.0f);
    ColorPipeParameters p;
    p.effect = effect;
    // The alpha handed in is 1, so the 0 read back further down shows that the pass sets alpha
    // from useColor rather than copying it: false gives 0, true gives 1.
    p.color = {0.2f, 0.4f, 0.6f, 1.0f};
    FilterPtr pass = colors.CreateForPass("Lips", "multiply", p, input);
    auto* camera = static_cast<FakeGameObject*>(pass->GetGameObject());
    EXPECT_EQ(camera->layer, names::kColorLayer);
    // One deeper than its input: the source is at 2, so the pass renders at 2 + 1 = 3, after the
    // picture it follows.
    EXPECT_FLOAT_EQ(pass->GetDepth(), 3.0f);
    ASSERT_EQ(effect->children.size(), 1u) << "the mesh hangs under the effect object";
    FakeGameObject* mesh = effect->children[0];
    EXPECT_TRUE(mesh->isMesh);
    EXPECT_EQ(mesh->tag, camera->tag);
    FakeMaterial* material = MaterialOf(*pass);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name, names::kColorMaterial);
    // Neither colour nor texture: alpha 0 over the white texture.
    EXPECT_EQ(std::get<Color>(material->properties.at(std::string(names::kColorProperty))),
              (Color{0.2f, 0.4f, 0.6f, 0.0f}));
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), world.graphics.white);

    // The parameters build up over the three passes: the second has colour on, and the third has
    // colour and texture on.
    p.useColor = true;
    FilterPtr coloured = colors.CreateForPass("Lips2", "multiply", p, input);
    EXPECT_FLOAT_EQ(std::get<Color>(MaterialOf(*coloured)->properties.at(std::string(names::kColorProperty))).a, 1.0f);
    // A texture that cannot be loaded is set as no texture.
    p.useTexture = true;
    p.texture = "missing.png";
    FilterPtr textured = colors.CreateForPass("Lips3", "multiply", p, input);
    // Has is checked apart from the value, so that the null below means the property was set to no
    // texture and not simply left out.
    EXPECT_TRUE(MaterialOf(*textured)->Has(std::string(names::kMainTextureProperty)));
    EXPECT_EQ(MaterialOf(*textured)->TextureOf(std::string(names::kMainTextureProperty)), nullptr);

    // The pass never samples its input: an input event binds nothing.
    input->SendGPU(std::make_shared<TextureParameter>(nullptr), true);
    // The cast to a reference throws if the pass is not a Filter, which fails the test at this
    // point instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<Filter&>(*pass).FindInputManager()->Parameters().size(), 0u);
    // The camera object is fetched before Delete, so that the check after it does not have to ask
    // a deleted pass.
    GameObject* cameraObject = pass->GetGameObject();
    pass->Delete();
    EXPECT_TRUE(world.objects.IsDestroyed(cameraObject));
    // Deleting a pass destroys its camera object but not its mesh, which stays under the effect
    // object. Code that makes passes again and again for one effect has to reckon with the meshes
    // left there.
    EXPECT_FALSE(world.objects.IsDestroyed(mesh));
    coloured->Delete();
    textured->Delete();
}

// A pass over the white texture (an element without a texture, the shape
// and blank masks) draws with the colour material's untextured variant
// when the data folder has it; a pass with a texture of its own (or one
// that could not be loaded, drawn as no texture) keeps the colour
// material, and so does every pass without the variant. Re-drawn with a
// texture and back, the pass changes material each time and carries the
// new colour and texture.
TEST_F(PassFilterTest, PassesOverTheWhiteTextureDrawWithTheUntexturedVariant)
{
    auto input = Source(1.0f);
    auto texture = std::make_shared<tavrin::compositing::testing::FakeTexture2D>(4, 4, kTextureRGBA32, false);
    const std::string untextured(names::kColorUntexturedMaterial);
    const std::string textured(names::kColorMaterial);
    // The order of the rounds matters: the first adds the variant to the shared world and the
    // second takes it out again.
    for (const bool variant : {true, false})
    {
        SCOPED_TRACE(variant ? "with the variant" : "without the variant");
        // AddMaterial takes the bare name, while the fake's map is keyed by the materials folder
        // plus the name. Erasing with the bare name would remove nothing, and the second round
        // would still find the variant.
        if (variant)
            world.graphics.AddMaterial(names::kColorUntexturedMaterial);
        else
            world.graphics.materials.erase(std::string(names::kMaterialsFolder) + untextured);
        // The material expected in this round for passes over the white texture. Passes with a
        // texture of their own are compared with the textured name in both rounds.
        const std::string white = variant ? untextured : textured;
        ColorPipeParameters p;
        p.effect = effect;
        p.useColor = true;
        p.color = {0.2f, 0.4f, 0.6f, 1.0f};
        FilterPtr plain = colors.CreateForPass("Lips", "multiply", p, input);
        p.useTexture = true;
        p.texture = "missing.png";
        // This pass asks for a texture and gets none. Null is not the white texture, so it must
        // not count as untextured even though it has no picture to sample.
        FilterPtr unloadable = colors.CreateForPass("Lips2", "multiply", p, input);
        FilterPtr shape = colors.CreateForMask("lips_Shape", effect, Color{1, 1, 1, 1}, world.graphics.white,
                                               "lipstick", input);
        FilterPtr area = colors.CreateForMask("lips_Area", effect, Color{1, 1, 1, 0.5f}, texture, "lipstick", input);
        EXPECT_EQ(MaterialOf(*plain)->name, white);
        EXPECT_EQ(MaterialOf(*shape)->name, white);
        EXPECT_EQ(MaterialOf(*unloadable)->name, textured);
        EXPECT_EQ(MaterialOf(*area)->name, textured);

        // SetDrawing and DrawsUntextured belong to ColorFilter, so the general pointer is cast
        // down first. Both pointers share the one pass, which is why deleting plain at the end is
        // enough.
        auto pass = std::dynamic_pointer_cast<ColorFilter>(plain);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->DrawsUntextured(), variant);
        pass->SetDrawing(Color{0.1f, 0.2f, 0.3f, 1.0f}, texture);
        EXPECT_FALSE(pass->DrawsUntextured());
        EXPECT_EQ(MaterialOf(*pass)->name, textured);
        EXPECT_EQ(MaterialOf(*pass)->TextureOf(std::string(names::kMainTextureProperty)), texture);
        // Alpha 0 is used on purpose: the variant is chosen by the texture, not by the colour, so
        // a fully transparent pass over white is still untextured.
        pass->SetDrawing(Color{0.5f, 0.6f, 0.7f, 0.0f}, world.graphics.white);
        EXPECT_EQ(pass->DrawsUntextured(), variant);
        EXPECT_EQ(MaterialOf(*pass)->name, white);
        EXPECT_EQ(std::get<Color>(MaterialOf(*pass)->properties.at(std::string(names::kColorProperty))),
                  (Color{0.5f, 0.6f, 0.7f, 0.0f}));
        EXPECT_EQ(MaterialOf(*pass)->TextureOf(std::string(names::kMainTextureProperty)), world.graphics.white);
        // The next round makes passes with the same names, so this round's are deleted first.
        for (const FilterPtr& made : {plain, unloadable, shape, area})
            made->Delete();
    }
}

// A colour pass that draws its area mask too: the pair holds from DrawArea
// on, but the two pictures come from one render only while both targets
// are known and the colour camera takes them both (the mask camera is off
// then, on otherwise). A camera that cannot, or one texture for both, or
// the mask pass's deletion, gives each pass its own picture again, with
// its own material and properties.
TEST_F(PassFilterTest, AColourPassDrawsItsAreaMaskIntoASecondTargetOnlyWhileItsCameraTakesBoth)
{
    // With the fixture's plain colour material this makes all four combinations available: with or
    // without the area, textured or untextured. A missing one would change which material the
    // checks below find.
    for (std::string_view name : {names::kColorUntexturedMaterial, names::kColorAreaMaterial, names::kColorAreaUntexturedMaterial})
        world.graphics.AddMaterial(name);
    auto input = Source(1.0f);
    auto areaTexture = std::make_shared<tavrin::compositing::testing::FakeTexture2D>(4, 4, kTextureRGBA32, false);
    // Three separate textures, compared by pointer, tell the colour pass's own target, the mask's
    // first target and the one it moves to apart.
    auto ownTarget = std::make_shared<FakeRenderTexture>(8, 8);
    auto areaTarget = std::make_shared<FakeRenderTexture>(8, 8);
    auto movedTarget = std::make_shared<FakeRenderTexture>(8, 8);
    const Color areaColour{1.0f, 1.0f, 1.0f, 0.5f};
    const std::string colorProperty(names::kColorProperty);
    const std::string areaColorProperty(names::kAreaColorProperty);
    const std::string areaTextureProperty(names::kAreaTextureProperty);
    // The ways a pair can end. CameraRefuses ends it before the two pictures have ever come from
    // one render; the other three end a pair that is already drawing both.
    enum class End { SharedTarget, CameraRefuses, AreaDeleted, Stopped };
    for (const End end : {End::SharedTarget, End::CameraRefuses, End::AreaDeleted, End::Stopped})
    {
        SCOPED_TRACE(int(end));
        ColorPipeParameters p;
        p.effect = effect;
        p.useColor = true;
        p.color = {0.2f, 0.4f, 0.6f, 1.0f};
        auto colour = std::dynamic_pointer_cast<ColorFilter>(colors.CreateForPass("Lips", "multiply", p, input));
        auto area = std::dynamic_pointer_cast<ColorFilter>(colors.CreateForMask("lips_Area", effect, areaColour, areaTexture, "lipstick", input));
        ASSERT_TRUE(colour && area);
        auto* colourCamera = static_cast<tavrin::compositing::testing::FakeCamera*>(colour->GetGameObject()->GetCamera());
        auto* areaCamera = static_cast<tavrin::compositing::testing::FakeCamera*>(area->GetGameObject()->GetCamera());
        // Set before any target is given, because the camera's answer counts as soon as both
        // targets are known.
        colourCamera->takesTwoTargets = end != End::CameraRefuses;

        // This holds in the refusing round too: pairing does not depend on the camera. Its refusal
        // shows up later, when the second target arrives.
        ASSERT_TRUE(colour->DrawArea(*area, areaColour, areaTexture));
        // The area pass is already the drawn half of a pair, so it may not start one of its own
        // with the pass that draws it.
        EXPECT_FALSE(area->DrawArea(*colour, areaColour, areaTexture)) << "one pair at a time";
        // The colour pass has no texture yet and so draws over white, which selects the untextured
        // form of the area material. The area's own texture does not affect that choice.
        EXPECT_EQ(MaterialOf(*colour)->name, names::kColorAreaUntexturedMaterial);
        EXPECT_EQ(MaterialOf(*colour)->TextureOf(areaTextureProperty), areaTexture);
        EXPECT_EQ(std::get<Color>(MaterialOf(*colour)->properties.at(areaColorProperty)), areaColour);
        // The area's colour sits in a property of its own, so pairing must leave the pass's own
        // colour as it was.
        EXPECT_EQ(std::get<Color>(MaterialOf(*colour)->properties.at(colorProperty)), p.color);
        // No targets yet: the mask still draws its own.
        EXPECT_FALSE(colour->DrawsAreaNow());
        EXPECT_TRUE(areaCamera->enabled);
        // One known target is not enough. Switching the mask camera off now would leave the mask
        // without a picture.
        colour->SetTarget(ownTarget);
        EXPECT_FALSE(colour->DrawsAreaNow());
        EXPECT_TRUE(areaCamera->enabled);
        // The second target completes the pair. From here the colour camera either takes both
        // targets, or the pair is dissolved.
        area->SetTarget(areaTarget);
        if (end == End::CameraRefuses)
        {
            // DrawsArea tells whether the pair exists, DrawsAreaNow whether one render makes both
            // pictures. A refusal drops the pair itself, so the pass returns to its own target and
            // its untextured material.
            EXPECT_FALSE(colour->DrawsArea());
            EXPECT_TRUE(areaCamera->enabled);
            EXPECT_EQ(colourCamera->target, ownTarget);
            EXPECT_EQ(MaterialOf(*colour)->name, names::kColorUntexturedMaterial);
            colour->Delete();
            area->Delete();
            // The rest of the round needs a pair that draws, so the refusing round stops here
            // after deleting its own passes.
            continue;
        }
        ASSERT_TRUE(colour->DrawsAreaNow());
        // The mask camera is off because the colour camera now fills the mask's texture; leaving
        // it on would draw the same picture twice.
        EXPECT_FALSE(areaCamera->enabled);
        EXPECT_EQ(colourCamera->target, ownTarget);
        EXPECT_EQ(colourCamera->secondTarget, areaTarget);
        EXPECT_EQ(area->GetTarget(), areaTarget) << "readers of the mask find its picture where they did";
        // A new mask target follows; a texture of its own switches to the
        // textured area variant, keeping the area's properties.
        area->SetTarget(movedTarget);
        EXPECT_EQ(colourCamera->secondTarget, movedTarget);
        colour->SetDrawing(Color{0.1f, 0.2f, 0.3f, 1.0f}, areaTexture);
        EXPECT_EQ(MaterialOf(*colour)->name, names::kColorAreaMaterial);
        EXPECT_EQ(MaterialOf(*colour)->TextureOf(areaTextureProperty), areaTexture);
        const Color faded{1.0f, 1.0f, 1.0f, 0.25f};
        // Fading the area goes through the colour pass while the pair draws, since its material
        // holds the area's colour. Only the alpha differs from before, 0.25 instead of 0.5.
        colour->SetAreaDrawing(faded, areaTexture);
        EXPECT_EQ(std::get<Color>(MaterialOf(*colour)->properties.at(areaColorProperty)), faded);

        switch (end)
        {
            // With the mask moved onto the colour pass's own target, both outputs would land in
            // one texture, so the pair has to part.
            case End::SharedTarget: area->SetTarget(ownTarget); break;
            case End::AreaDeleted: area->Delete(); break;
            case End::Stopped: colour->StopDrawingArea(); break;
            // This round has already left through continue; the case is here so that the switch
            // names each value of the enum.
            case End::CameraRefuses: break;
        }
        EXPECT_FALSE(colour->DrawsArea());
        // The plain textured material, not the untextured one: the pass was given a texture of its
        // own earlier in the round, and the end of the pair must not undo that.
        EXPECT_EQ(MaterialOf(*colour)->name, names::kColorMaterial);
        EXPECT_EQ(colourCamera->target, ownTarget);
        // The second target has to be cleared too, or the colour camera would go on writing into a
        // texture the mask pass now fills by itself or no longer owns.
        EXPECT_EQ(colourCamera->secondTarget, nullptr);
        // Deleting the mask pass destroys its camera object, so the camera's state is not read in
        // that round.
        if (end != End::AreaDeleted)
        {
            EXPECT_TRUE(areaCamera->enabled);
        }
        colour->Delete();
        // In the AreaDeleted round this is the second Delete of the same pass, so Delete has to
        // accept being called again.
        area->Delete();
    }
}

// The blend mode given to CreateForPass doubles as the key of the reference camera. With that key
// missing the factory must throw before it makes a camera or a mesh, so the caller has nothing to
// undo.
TEST_F(PassFilterTest, MissingReferenceCameraFailsBeforeAnyObjectIsMade)
{
    world.objects.missingKeys.insert("screen");
    ColorPipeParameters p;
    p.effect = effect;
    // Counted before the call, whose last argument makes a source with a camera object of its own.
    // The expected count is therefore one more, not the same.
    const size_t before = world.objects.objects.size();
    EXPECT_THROW(colors.CreateForPass("Lips", "screen", p, Source(1.0f)), std::runtime_error);
    EXPECT_EQ(world.objects.objects.size(), before + 1) << "only the source's camera object";
    EXPECT_TRUE(effect->children.empty());
}

// Two conditions have to hold before a mask is blurred: its name ends in the shape suffix and its
// feature type is a listed one. A blurred mask comes back wrapped, an unblurred one as a bare
// colour pass.
TEST_F(PassFilterTest, OnlyShapeMasksOfListedFeatureTypesAreBlurred)
{
    auto input = Source(1.0f);
    auto mask = std::make_shared<tavrin::compositing::testing::FakeTexture2D>(4, 4, kTextureRGBA32, false);
    struct Case
    {
        std::string name;
        std::string type;
        const char* blur; // null: not wrapped
    };
    std::string shape("lips");
    shape += names::kShapeSuffix;
    // The first row has a blurred type but the wrong suffix, the second the right suffix but an
    // unblurred type. Blush is capitalised here and lower case in the next test, and both are
    // blurred, so the type is matched without regard to case.
    const Case cases[] = {
        {"lips_Area", "blush", nullptr},
        {shape, "lipstick", nullptr},
        {shape, "Blush", "MaskBlurLarge"},
        {shape, "contour", "MaskBlurLarge"},
        {shape, "eyeshadow", "MaskBlurSmall"},
    };
    for (const Case& c : cases)
    {
        FilterPtr pass = colors.CreateForMask(c.name, effect, Color{1, 1, 1, 0.5f}, mask, c.type, input);
        // A null result of this cast is how the test tells an unwrapped mask; it is the expected
        // outcome for the rows with no blur.
        auto wrapper = std::dynamic_pointer_cast<TargetSwitchingFilter>(pass);
        if (c.blur == nullptr)
        {
            EXPECT_EQ(wrapper, nullptr) << c.name << " " << c.type;
            EXPECT_NE(std::dynamic_pointer_cast<ColorFilter>(pass), nullptr);
            EXPECT_EQ(static_cast<FakeGameObject*>(pass->GetGameObject())->layer, names::kMaskLayer);
            EXPECT_EQ(MaterialOf(*pass)->TextureOf(std::string(names::kMainTextureProperty)), mask);
        }
        else
        {
            ASSERT_NE(wrapper, nullptr) << c.name << " " << c.type;
            // The mask pass, then the blur: along x, then along y.
            ASSERT_EQ(wrapper->Members().size(), 2u);
            EXPECT_NE(std::dynamic_pointer_cast<ColorFilter>(wrapper->Members()[0]), nullptr);
            auto blur = std::dynamic_pointer_cast<SeparableBlurFilter>(wrapper->Members()[1]);
            ASSERT_NE(blur, nullptr);
            ASSERT_EQ(blur->Members().size(), 2u);
            const FilterPtr& alongX = blur->Members()[0];
            const FilterPtr& alongY = blur->Members()[1];
            // The inputs form one chain: the mask pass feeds the blur along x, which feeds the
            // blur along y. The blur is itself one member of the wrapper, so the three cameras sit
            // in two nested filters.
            EXPECT_EQ(std::dynamic_pointer_cast<SingleInputGPUFilter>(alongX)->InputFilter(), wrapper->Members()[0]);
            EXPECT_EQ(std::dynamic_pointer_cast<SingleInputGPUFilter>(alongY)->InputFilter(), alongX);
            std::string material(names::kFilterMaterialPrefix);
            material += c.blur;
            EXPECT_EQ(MaterialOf(*alongX)->name, material);
            // The wrapper answers with its last member's renderer, so its material is the blur's
            // and not that of the mask's mesh pass.
            EXPECT_EQ(MaterialOf(*wrapper)->name, material);
            EXPECT_EQ(BlurAxis(*alongX), 0.0f);
            EXPECT_EQ(BlurAxis(*alongY), 1.0f);
            // The blur hangs under the effect object and samples the pass.
            auto* blurCamera = static_cast<FakeGameObject*>(alongY->GetGameObject());
            // The camera along y is the one placed under the effect object, because it is the last
            // of the chain and stands for the whole filter.
            EXPECT_EQ(blurCamera->parent, effect);
            EXPECT_EQ(blurCamera->layer, names::kMaskLayer);
            EXPECT_EQ(static_cast<FakeGameObject*>(alongX->GetGameObject())->layer, names::kMaskLayer);
        }
        pass->Delete();
    }
}

// Follows the textures through a blurred mask: handing the wrapper one target has to give three
// passes three different ones, since a pass cannot sample the texture it is rendering into.
TEST_F(PassFilterTest, SwitchingFilterOutputsTheBlursTexture)
{
    auto input = Source(1.0f);
    FilterPtr pass = colors.CreateForMask(std::string("m") + std::string(names::kShapeSuffix), effect, Color{1, 1, 1, 1},
                                          nullptr, "blush", input);
    auto wrapper = std::dynamic_pointer_cast<TargetSwitchingFilter>(pass);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->Members().size(), 2u);
    const FilterPtr& mask = wrapper->Members()[0];
    auto blur = std::dynamic_pointer_cast<SeparableBlurFilter>(wrapper->Members()[1]);
    ASSERT_NE(blur, nullptr);
    // These references point into the blur's member list and are read again after Delete, so the
    // local blur pointer must live until then and Delete must leave the list in place.
    const FilterPtr& alongX = blur->Members()[0];
    const FilterPtr& alongY = blur->Members()[1];
    EXPECT_EQ(wrapper->GetTarget(), nullptr) << "no target until the filter gets one";
    auto target = std::make_shared<scaffoldfakes::FakeRenderTexture>(8, 8, 1);
    wrapper->SetTarget(target);
    // mask -> target, x -> the wrapper's second texture, y -> the blur's
    // own: the output, in no texture another pass is handed.
    EXPECT_EQ(mask->GetTarget(), target);
    // Both must be non-null before they are compared: a missing target would also differ from
    // target and let the next checks pass for the wrong reason.
    ASSERT_NE(alongX->GetTarget(), nullptr);
    ASSERT_NE(alongY->GetTarget(), nullptr);
    EXPECT_NE(alongX->GetTarget(), target);
    EXPECT_NE(alongY->GetTarget(), target);
    EXPECT_NE(alongY->GetTarget(), alongX->GetTarget());
    // GetTarget does not return what SetTarget was given. With target T, the mask writes T, x
    // reads T and writes A, y reads A and writes B, and the wrapper reports B. A reader that kept
    // T would see the unblurred mask.
    EXPECT_EQ(wrapper->GetTarget(), alongY->GetTarget());
    // The chain hangs under its last camera; the later members clear depth
    // only; the filter is the last camera, deeper than every pass.
    for (const FilterPtr* member : {&mask, &alongX})
        EXPECT_EQ(static_cast<FakeGameObject*>((*member)->GetGameObject())->parent, alongY->GetGameObject());
    EXPECT_EQ(static_cast<tavrin::compositing::testing::FakeCamera*>(alongY->GetGameObject()->GetCamera())->clearFlags, kClearDepthOnly);
    EXPECT_NE(static_cast<tavrin::compositing::testing::FakeCamera*>(mask->GetGameObject()->GetCamera())->clearFlags, kClearDepthOnly);
    EXPECT_EQ(wrapper->GetGameObject(), alongY->GetGameObject());
    // The depths have to rise along the chain, because each blur pass samples what the pass before
    // it rendered.
    EXPECT_LT(mask->GetDepth(), alongX->GetDepth());
    EXPECT_LT(alongX->GetDepth(), alongY->GetDepth());
    // Equality is allowed here, as the wrapper shares its last member's camera object.
    EXPECT_LE(alongY->GetDepth(), wrapper->GetDepth());
    EXPECT_EQ(wrapper->GetRenderer(), alongY->GetRenderer());
    GameObject* maskCamera = mask->GetGameObject();
    wrapper->Delete();
    EXPECT_TRUE(world.objects.IsDestroyed(maskCamera)) << "every member is deleted";
    // Besides destroying the cameras, Delete has to let go of the textures, or the deleted passes
    // would keep them alive.
    EXPECT_EQ(alongX->GetTarget(), nullptr);
    EXPECT_EQ(alongY->GetTarget(), nullptr);
}

// With a single member there is no chain to build: the filter must not give it a parent or change
// how its camera clears.
TEST_F(PassFilterTest, SharedTargetFilterOfOneMemberLeavesItAlone)
{
    auto only = Source(3.0f);
    auto* camera = static_cast<tavrin::compositing::testing::FakeCamera*>(only->GetGameObject()->GetCamera());
    // Set before the member is wrapped, so that a constructor that rewrote the clear flags would
    // show up.
    camera->clearFlags = kClearSolidColor;
    SharedTargetFilter shared(world.context, scene, {only});
    EXPECT_EQ(static_cast<FakeGameObject*>(only->GetGameObject())->parent, nullptr);
    EXPECT_EQ(camera->clearFlags, kClearSolidColor);
    auto target = std::make_shared<scaffoldfakes::FakeRenderTexture>(8, 8, 1);
    shared.SetTarget(target);
    EXPECT_EQ(only->GetTarget(), target);
    // Unlike the switching filter, this one reports the very texture it was given, because its
    // members draw into one target.
    EXPECT_EQ(shared.GetTarget(), target);
    // An empty list is refused outright, as there would be no member to supply the camera, the
    // renderer or the target.
    EXPECT_THROW(SharedTargetFilter(world.context, scene, {}), std::invalid_argument);
}

// Adds the overlay blend material and three inputs at depth 2. The screen material is left out on
// purpose: a test below relies on it being missing.
class BlendTest : public PassFilterTest
{
protected:
    BlendTest()
    {
        std::string material(names::kBlendMaterialPrefix);
        material += "overlay";
        world.graphics.AddMaterial(material);
        // Each input gets a target of its own, so comparing pointers shows which input a shader
        // property reads.
        for (auto* source : {&bottom, &top, &mask})
        {
            *source = Source(2.0f);
            (*source)->SetTarget(std::make_shared<FakeRenderTexture>(4, 4));
        }
    }
    // Renders the blend's camera once before handing out the material, so that what was announced
    // or set since the last render has reached the shader properties by the time a test reads
    // them.
    FakeMaterial* Rendered(Blend& blend)
    {
        world.Render(blend.GetGameObject()->GetCamera());
        return MaterialOf(blend);
    }
    std::shared_ptr<SourceFilter> bottom, top, mask;
};

TEST_F(BlendTest, NewBlendSamplesItsThreeInputsOverTheWholePicture)
{
    std::shared_ptr<Blend> blend = BlendFactory::Create(world.context, "Blend0", "overlay", bottom, top, mask);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(static_cast<FakeGameObject*>(blend->GetRenderer() ? blend->GetRenderableObject() : nullptr)->layer,
              names::kBlendLayer);
    FakeMaterial* material = Rendered(*blend);
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), bottom->GetTarget());
    EXPECT_EQ(material->TextureOf(std::string(names::kTopTextureProperty)), top->GetTarget());
    EXPECT_EQ(material->TextureOf(std::string(names::kMaskTextureProperty)), mask->GetTarget());
    EXPECT_EQ(std::get<Vector4>(material->properties.at(std::string(names::kBoundingBoxProperty))),
              (Vector4{0.0f, 0.0f, 1.0f, 1.0f}));
    // Only bottom and top are inputs until Connect.
    EXPECT_EQ(blend->Inputs().size(), 2u);
    // The mask's texture is sampled already, but the blend does not listen to the mask yet, so an
    // announcement from it would not arrive before Connect.
    EXPECT_EQ(mask->GPUListernersCount(), 0);

    // The newest announcement of an input wins.
    auto announced = std::make_shared<FakeRenderTexture>(4, 4);
    // The announced texture is not the source's own target, which shows that the blend follows the
    // event rather than asking the source for its target again.
    top->SendGPU(std::make_shared<TextureParameter>(announced), true);
    EXPECT_EQ(Rendered(*blend)->TextureOf(std::string(names::kTopTextureProperty)), announced);

    // The pipe's box: later changes of the same parameter reach the shader.
    auto box = std::make_shared<Vector4Parameter>(0.1f, 0.2f, 0.3f, 0.4f);
    // The blend has to keep the parameter object, not a copy of its value: the Set on the next
    // line reaches the shader without a second call to SetBoundingBox.
    blend->SetBoundingBox(box);
    box->Set({0.5f, 0.5f, 0.9f, 0.9f});
    EXPECT_EQ(std::get<Vector4>(Rendered(*blend)->properties.at(std::string(names::kBoundingBoxProperty))),
              (Vector4{0.5f, 0.5f, 0.9f, 0.9f}));
    GameObject* camera = blend->GetGameObject();
    blend->Delete();
    EXPECT_TRUE(world.objects.IsDestroyed(camera));
}

TEST_F(BlendTest, ConnectMovesAllThreeAndOneFilterMayFeedTwoRoles)
{
    std::shared_ptr<Blend> blend = BlendFactory::Create(world.context, "Blend0", "overlay", bottom, top, mask);
    ASSERT_NE(blend, nullptr);
    // Deeper than the inputs it replaces, so that the change of depth after Connect can be seen.
    auto other = Source(7.0f);
    other->SetTarget(std::make_shared<FakeRenderTexture>(4, 4));
    // One filter takes both the bottom and the mask role, while top stays as it was. The blend
    // must stop listening to the old bottom and the old mask.
    blend->Connect(other, top, other);
    EXPECT_EQ(bottom->GPUListernersCount(), 0);
    EXPECT_EQ(mask->GPUListernersCount(), 0);
    // One listener for each role it fills, so a single announcement has to update two textures. If
    // listeners were merged by sender, one role would keep the stale texture.
    EXPECT_EQ(other->GPUListernersCount(), 2);
    // One more than the deepest input: bottom and mask are at 7 and top at 2, so the blend moves
    // to 7 + 1 = 8.
    EXPECT_FLOAT_EQ(blend->GetDepth(), 8.0f);
    FakeMaterial* material = Rendered(*blend);
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), other->GetTarget());
    EXPECT_EQ(material->TextureOf(std::string(names::kMaskTextureProperty)), other->GetTarget());
    auto announced = std::make_shared<FakeRenderTexture>(4, 4);
    other->SendGPU(std::make_shared<TextureParameter>(announced), true);
    material = Rendered(*blend);
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), announced);
    EXPECT_EQ(material->TextureOf(std::string(names::kMaskTextureProperty)), announced);
    blend->Delete();
}

// A new blend renders after all it samples, the mask too (a blurred shape
// mask renders after its mesh pass): bottom and top are at depth 2.
TEST_F(BlendTest, ANewBlendRendersAfterItsMaskAsWellAsItsInputs)
{
    struct Case
    {
        float maskDepth;
        float blendDepth;
    };
    // The depth is one more than the greatest of bottom, top and mask. A mask at 1 or 2 leaves it
    // at 2 + 1 = 3, while masks at 3 and 6 push it to 4 and 7.
    for (const Case& c : {Case{1.0f, 3.0f}, Case{2.0f, 3.0f}, Case{3.0f, 4.0f}, Case{6.0f, 7.0f}})
    {
        SCOPED_TRACE(c.maskDepth);
        auto deep = Source(c.maskDepth);
        std::shared_ptr<Blend> blend = BlendFactory::Create(world.context, "Blend0", "overlay", bottom, top, deep);
        ASSERT_NE(blend, nullptr);
        EXPECT_FLOAT_EQ(blend->GetDepth(), c.blendDepth);
        // Still not an input: it joins at Connect.
        EXPECT_EQ(blend->Inputs().size(), 2u);
        blend->Delete();
    }
    // A null mask is accepted and adds nothing to the depth, so bottom and top at 2 give 3.
    std::shared_ptr<Blend> unmasked = BlendFactory::Create(world.context, "Blend0", "overlay", bottom, top, nullptr);
    ASSERT_NE(unmasked, nullptr);
    EXPECT_FLOAT_EQ(unmasked->GetDepth(), 3.0f);
    unmasked->Delete();
}

// A sender that is a filter interface but not one of the graph's filters.
class ForeignFilter final : public IFilter
{
public:
    // The bodies do nothing because the object's type is all that counts here: it implements
    // IFilter without deriving from Filter.
    void AttachListener(const GPUOutputPreparedEventHandler&) override {}
    void AttachListener(const CPUOutputPreparedEventHandler&) override {}
    void DetachListener(const GPUOutputPreparedEventHandler&) override {}
    void DetachListener(const CPUOutputPreparedEventHandler&) override {}
    GameObject* GetGameObject() const override { return nullptr; }
    MeshRenderer* GetRenderer() override { return nullptr; }
    void Delete() override {}
    void SetTarget(std::shared_ptr<RenderTexture>) override {}
    std::shared_ptr<RenderTexture> GetTarget() const override { return nullptr; }
    float GetDepth() const override { return 0.0f; }
};

// The handler is called directly, since this sender has no listeners to notify. The expected
// std::bad_cast is what a failed dynamic_cast to a reference throws, so a foreign sender is an
// error and is not quietly ignored.
TEST_F(BlendTest, SenderThatIsNotAFilterIsRefused)
{
    std::shared_ptr<Blend> blend = BlendFactory::Create(world.context, "Blend0", "overlay", bottom, top, mask);
    ForeignFilter foreign;
    EXPECT_THROW(blend->OnGPUInputPreparedHandler(&foreign, GPUFilterEventArgs(std::make_shared<TextureParameter>(nullptr), true)),
                 std::bad_cast);
    blend->Delete();
}

// Both failures give a null blend instead of an exception, unlike the colour factory, which throws
// when its reference camera is missing. Callers have to test the result.
TEST_F(BlendTest, MissingMaterialOrCameraGivesNoBlend)
{
    // No material was registered for screen, and the log must carry the material's name so that
    // the missing asset can be found.
    EXPECT_EQ(BlendFactory::Create(world.context, "B", "screen", bottom, top, mask), nullptr);
    EXPECT_TRUE(world.log.Mentions("Blend_screen"));
    // Overlay does have its material, so with its reference camera taken away this second null can
    // come only from the camera.
    world.objects.missingKeys.insert("overlay");
    EXPECT_EQ(BlendFactory::Create(world.context, "B", "overlay", bottom, top, mask), nullptr);
}

// Registers materials for three global filters and a shared input at depth 3. The third name is
// there for the test that adds one more filter after the first two.
class GlobalFilterTest : public PassFilterTest
{
protected:
    GlobalFilterTest()
    {
        for (std::string_view name : {names::kFirstGlobalFilter, names::kSecondGlobalFilter, std::string_view("third")})
        {
            std::string material(names::kFilterMaterialPrefix);
            material += name;
            world.graphics.AddMaterial(material);
        }
        video = Source(3.0f);
    }
    // Builds a template without parameters, enough for tests that look at identity, users and
    // targets rather than at shader values.
    static FilterTemplate Template(std::string_view name) { return FilterTemplate{std::string(name), {}}; }

    // Initialised after the base fixture's members, whose world.context and scene it is built
    // from.
    MonoInputFilterFactory factory{world.context, scene};
    std::shared_ptr<SourceFilter> video;
};

// The blur template is a box blur of two one-axis passes of its material:
// x renders the input, y renders x, both with the template's parameters,
// and the pair is the single-input filter a pipe chains.
TEST_F(GlobalFilterTest, TheBlurTemplateIsTwoOneAxisPassesActingAsOneFilter)
{
    std::string material(names::kFilterMaterialPrefix);
    material += names::kBlurFilter;
    world.graphics.AddMaterial(material);
    FakeGameObject* parent = world.objects.Make("Pipe", false);
    // The value is written as text with its type beside it, as templates carry it. The factory has
    // to turn it into a float parameter, which the test reads back as 3.
    const FilterTemplate blurTemplate{std::string(names::kBlurFilter), {{"radius", "3", "float"}}};
    MonoInputFilterPtr filter = factory.Create("Pipe/", blurTemplate, video, nullptr, parent);
    auto blur = std::dynamic_pointer_cast<SeparableBlurFilter>(filter);
    ASSERT_NE(blur, nullptr);
    ASSERT_EQ(blur->Members().size(), 2u);
    auto alongX = std::dynamic_pointer_cast<SingleInputGPUFilter>(blur->Members()[0]);
    auto alongY = std::dynamic_pointer_cast<SingleInputGPUFilter>(blur->Members()[1]);
    ASSERT_NE(alongX, nullptr);
    ASSERT_NE(alongY, nullptr);
    EXPECT_EQ(alongX->InputFilter(), video);
    EXPECT_EQ(alongY->InputFilter(), alongX);
    auto* xCamera = static_cast<FakeGameObject*>(alongX->GetGameObject());
    auto* yCamera = static_cast<FakeGameObject*>(alongY->GetGameObject());
    // The pass along x keeps the plain name, prefix plus template name, and the pass along y adds
    // a suffix, so the two camera objects can be told apart.
    EXPECT_EQ(xCamera->name, "Pipe/blur");
    EXPECT_EQ(yCamera->name, std::string("Pipe/blur") + std::string(names::kBlurAlongYSuffix));
    EXPECT_EQ(yCamera->parent, parent);
    // The last camera hangs under the given parent and the first under the last, so one object
    // holds the whole filter in the hierarchy.
    EXPECT_EQ(xCamera->parent, yCamera);
    for (const auto& pass : {alongX, alongY})
    {
        EXPECT_EQ(MaterialOf(*pass)->name, material);
        // Both passes must carry the radius: with it on one alone, the picture would be blurred by
        // different amounts along the two axes.
        const NamedParameter* radius = pass->FindInputManager()->Find("radius");
        ASSERT_NE(radius, nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<FloatParameter>(radius->GetParameter())->Get(), 3.0f);
    }
    EXPECT_EQ(BlurAxis(*alongX), 0.0f);
    EXPECT_EQ(BlurAxis(*alongY), 1.0f);
    // x -> the filter's target, y -> the second texture, the output.
    auto target = std::make_shared<scaffoldfakes::FakeRenderTexture>(8, 8, 1);
    blur->SetTarget(target);
    EXPECT_EQ(alongX->GetTarget(), target);
    ASSERT_NE(alongY->GetTarget(), nullptr);
    EXPECT_NE(alongY->GetTarget(), target);
    // As with the wrapped mask, the output is not the texture handed in: x reads the video and
    // writes target, then y reads target and writes the second texture.
    EXPECT_EQ(blur->GetTarget(), alongY->GetTarget());
    // Connecting the filter moves its first pass.
    auto other = Source(2.0f);
    // Connect has to rewire the first pass alone. If it also moved the second, that pass would
    // read the new source directly and the blur along x would be lost.
    blur->Connect(other);
    EXPECT_EQ(alongX->InputFilter(), other);
    EXPECT_EQ(alongY->InputFilter(), alongX);
    blur->Delete();
    EXPECT_EQ(alongX->GetTarget(), nullptr);
    EXPECT_EQ(alongY->GetTarget(), nullptr);
}

// A global filter is looked up by template name together with the very input object it reads. A
// match on the name alone would hand a pipe a picture made from another source.
TEST_F(GlobalFilterTest, FiltersAreFoundByNameAndInputIdentity)
{
    GlobalFilterRepository repository(world.context, factory, scene, filler);
    ASSERT_TRUE(repository.Add(Template(names::kFirstGlobalFilter), video));
    ASSERT_TRUE(repository.Add(Template(names::kSecondGlobalFilter), video));
    FilterPtr first = repository.Get(Template(names::kFirstGlobalFilter), video.get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(repository.Has(*first));
    // At the same depth as video, so the two sources differ in identity and not in anything a
    // looser comparison might use.
    auto elsewhere = Source(3.0f);
    EXPECT_EQ(repository.Get(Template(names::kFirstGlobalFilter), elsewhere.get()), nullptr);
    EXPECT_EQ(repository.Get(Template("unknown"), video.get()), nullptr);
    // The camera objects carry the global filter prefix, at the scene root.
    auto* camera = static_cast<FakeGameObject*>(first->GetGameObject());
    EXPECT_EQ(camera->name, std::string(names::kGlobalFilter) + std::string(names::kFirstGlobalFilter));
    EXPECT_EQ(camera->parent, nullptr);
    // A pass of the same name that is not the global one is not global.
    MonoInputFilterPtr own = factory.Create("Pipe", Template(names::kFirstGlobalFilter), video, nullptr, nullptr);
    // Built from the same template and the same input as the global one, so Has must compare the
    // filter object itself and not its name or its input.
    EXPECT_FALSE(repository.Has(*own));
    own->Delete();
    // Deletes the filters the repository made while the world, factory and video they use still
    // exist.
    repository.Clear();
}

// A global filter renders only while a pipe reads it: its camera is
// disabled until the first user and again after the last.
TEST_F(GlobalFilterTest, AFilterRendersOnlyWhileSomePipeReadsIt)
{
    GlobalFilterRepository repository(world.context, factory, scene, filler);
    ASSERT_TRUE(repository.Add(Template(names::kFirstGlobalFilter), video));
    ASSERT_TRUE(repository.Add(Template(names::kSecondGlobalFilter), video));
    FilterPtr first = repository.Get(Template(names::kFirstGlobalFilter), video.get());
    FilterPtr second = repository.Get(Template(names::kSecondGlobalFilter), video.get());
    // The pointers are taken once and read throughout: acquiring and releasing switch the same
    // camera on and off and do not make a new one.
    Camera* firstCamera = first->GetGameObject()->GetCamera();
    Camera* secondCamera = second->GetGameObject()->GetCamera();
    ASSERT_NE(firstCamera, nullptr);
    ASSERT_NE(secondCamera, nullptr);
    EXPECT_FALSE(firstCamera->IsEnabled());
    EXPECT_FALSE(secondCamera->IsEnabled());

    // Two users of one filter: the count goes to 2, so the first Release below must leave the
    // camera on and the second must turn it off.
    repository.Acquire(*first);
    repository.Acquire(*first);
    EXPECT_TRUE(firstCamera->IsEnabled());
    EXPECT_FALSE(secondCamera->IsEnabled()) << "only the filter taken renders";
    repository.Release(*first);
    EXPECT_TRUE(firstCamera->IsEnabled()) << "one user is left";
    EXPECT_EQ(repository.Users(*first), 1);
    repository.Release(*first);
    EXPECT_FALSE(firstCamera->IsEnabled());
    // Releasing more than was taken, or a pass that is not global, changes
    // nothing.
    repository.Release(*first);
    // The count has to stop at 0. If the extra Release took it to -1, the next Acquire would bring
    // it back to 0 and the camera would stay off although a pipe reads the filter.
    EXPECT_EQ(repository.Users(*first), 0);
    repository.Acquire(*first);
    EXPECT_TRUE(firstCamera->IsEnabled());
    MonoInputFilterPtr own = factory.Create("Pipe", Template(names::kFirstGlobalFilter), video, nullptr, nullptr);
    // Releasing a pass the repository does not hold must not be matched by name to the global one,
    // whose single user would then be lost.
    repository.Release(*own);
    EXPECT_EQ(repository.Users(*first), 1);
    own->Delete();
    repository.Clear();
}

// The filter added last owns the main texture and the earlier ones render elsewhere, so adding one
// more moves the texture on and gives the previous owner a different target.
TEST_F(GlobalFilterTest, TheLastRegisteredRendersIntoTheMainTexture)
{
    GlobalFilterRepository repository(world.context, factory, scene, filler);
    repository.Add(Template(names::kFirstGlobalFilter), video);
    repository.Add(Template(names::kSecondGlobalFilter), video);
    const std::shared_ptr<RenderTexture> main = repository.Queue().Target();
    ASSERT_NE(main, nullptr);
    // Filters are listed in the order they were added, which the indices here depend on.
    FilterPtr first = repository.Filters()[0].filter;
    FilterPtr second = repository.Filters()[1].filter;
    EXPECT_EQ(second->GetTarget(), main);
    ASSERT_NE(first->GetTarget(), nullptr);
    EXPECT_NE(first->GetTarget(), main);
    repository.Add(Template("third"), video);
    // The queue is applied before the targets are read again, so that the checks see them as they
    // stand with the third filter in place.
    repository.Queue().GetQueue()->Apply();
    EXPECT_EQ(repository.Filters()[2].filter->GetTarget(), main);
    EXPECT_NE(second->GetTarget(), main);
    repository.Clear();
    EXPECT_TRUE(repository.Filters().empty());
    // Clear must empty the render queue as well as the list; a pass left in the queue would refer
    // to a deleted filter.
    EXPECT_TRUE(repository.Queue().RenderPasses().empty());
    EXPECT_EQ(video->GPUListernersCount(), 0) << "deleted filters stop listening";
}

TEST_F(GlobalFilterTest, MissingMaterialIsNamedAndTheOthersStillWork)
{
    // Takes away what the fixture registered, using the full key of the map: folder, then prefix,
    // then filter name.
    world.graphics.materials.erase(std::string(names::kMaterialsFolder) + std::string(names::kFilterMaterialPrefix) +
                                   std::string(names::kFirstGlobalFilter));
    GlobalFilterRepository repository(world.context, factory, scene, filler);
    // A failed Add reports false and does not throw, so the caller can go on with the remaining
    // filters, as the next line does.
    EXPECT_FALSE(repository.Add(Template(names::kFirstGlobalFilter), video));
    EXPECT_TRUE(repository.Add(Template(names::kSecondGlobalFilter), video));
    // The failed filter must leave no empty entry in the list or the queue, otherwise positions in
    // the list would no longer match filters that exist.
    EXPECT_EQ(repository.Filters().size(), 1u);
    EXPECT_EQ(repository.Queue().RenderPasses().size(), 1u);
    std::string material(names::kFilterMaterialPrefix);
    material += names::kFirstGlobalFilter;
    // One and the same log line has to hold both the words and the material's name; finding them
    // in two separate lines would not tell which filter failed.
    bool named = false;
    for (const std::string& line : world.log.errors)
        named = named || (line.find("Global filter") != std::string::npos && line.find(material) != std::string::npos);
    EXPECT_TRUE(named);
    repository.Clear();
}
} // namespace PassFilterTestsFile
