/*
 * Tests the loading and caching of textures and materials, and the factory that turns a filter
 * template into a GPU or CPU filter. The texture tests write small files into a temporary folder,
 * ask for them by name and then look at the returned pointer, the cache, the decode count and the
 * log. The factory tests run in a fake world without files: a material added under the filter's
 * name leads to a GPU filter, and a registered processor name leads to a CPU filter. A name that
 * matches neither gives null.
 */
#include "MakeupScripts/Compositing/CPUFilter.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Its own namespace: test files share translation units in unity builds.
namespace ResourcesTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::testing;

// Every test gets a fresh folder, removed again afterwards, so files left by one test cannot
// satisfy a lookup in another.
class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place; a pointer to the
        // literal would not do.
        char pattern[] = "/tmp/compositing-resources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        graphics.streamingAssets = root.string();
        // The area folder is made up front because opening an output stream does not create
        // missing directories.
        std::filesystem::create_directories(root / names::kTexturesFolder / "area");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the caller asks for it.
        std::ofstream(root / names::kTexturesFolder / name, std::ios::binary) << bytes;
    }
    // Builds the five-byte format that the fake graphics decodes: the letters IMG, then one byte
    // each for width and height. Image(3, 2) is decoded as a texture 3 wide and 2 high.
    static std::string Image(uint8_t w, uint8_t h) { return std::string("IMG") + char(w) + char(h); }

    std::filesystem::path root;
    FakeLog log;
    FakeGraphics graphics;
};

TEST_F(ResourcesTest, TextureIsReadOnceAndCachedByExactName)
{
    Resources resources(graphics, log);
    Write("area/lips.png", Image(3, 2));
    std::shared_ptr<Texture2D> first = resources.LoadTexture("area/lips.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWidth(), 3);
    EXPECT_EQ(first->GetHeight(), 2);
    // With the file gone, a second read would have to fail, so getting the same pointer proves
    // that the cache answered.
    std::filesystem::remove(root / names::kTexturesFolder / "area/lips.png");
    EXPECT_EQ(resources.LoadTexture("area/lips.png"), first) << "the second request does not touch the files";
    EXPECT_EQ(graphics.decodes, 1);
    // Another spelling of the same file is another entry.
    Write("area/lips.png", Image(3, 2));
    // The doubled slash leads to the same file, but the cache key is the name as given, so the
    // file is decoded again into a second entry.
    EXPECT_NE(resources.LoadTexture("area//lips.png"), first);
    EXPECT_EQ(resources.CachedTextureCount(), 2u);
}

// A missing file is neither remembered nor logged. If the failure were cached, the file written
// later would not be found.
TEST_F(ResourcesTest, MissingFileFailsUntilItExists)
{
    Resources resources(graphics, log);
    EXPECT_EQ(resources.LoadTexture("area/late.png"), nullptr);
    EXPECT_EQ(resources.LoadTexture("area/late.png"), nullptr);
    EXPECT_FALSE(resources.IsCached("area/late.png"));
    EXPECT_TRUE(log.errors.empty());
    Write("area/late.png", Image(1, 1));
    EXPECT_NE(resources.LoadTexture("area/late.png"), nullptr);
}

// Unlike a missing file, one that exists but cannot be decoded is logged with its name. It stays
// out of the cache too, so a repaired file loads on the next request.
TEST_F(ResourcesTest, UndecodableFileIsReportedAndNotCached)
{
    Resources resources(graphics, log);
    Write("area/corrupt.png", "not an image");
    EXPECT_EQ(resources.LoadTexture("area/corrupt.png"), nullptr);
    EXPECT_FALSE(resources.IsCached("area/corrupt.png"));
    EXPECT_TRUE(log.Mentions("area/corrupt.png"));
    // Mended on disk: the next request succeeds.
    Write("area/corrupt.png", Image(2, 2));
    EXPECT_NE(resources.LoadTexture("area/corrupt.png"), nullptr);
}

TEST_F(ResourcesTest, NamesLeavingTheTexturesFolderAreRefused)
{
    Resources resources(graphics, log);
    std::filesystem::create_directories(root / "secret");
    // The files outside the textures folder really exist, so a null result comes from refusing the
    // name and not from finding nothing.
    std::ofstream(root / "secret/key.png", std::ios::binary) << Image(1, 1);
    std::ofstream(root / "outside.png", std::ios::binary) << Image(1, 1);
    // Covers parent steps at the start and in the middle, backslashes as separators, absolute
    // names, the empty name, and names that resolve to a folder.
    for (const char* name : {"../outside.png", "area/../../outside.png", "..\\outside.png", "/etc/passwd", "\\x", "",
                             "..", "area/.."})
    {
        EXPECT_EQ(resources.LoadTexture(name), nullptr) << name;
        EXPECT_FALSE(Resources::IsAcceptableTextureName(name)) << name;
    }
    EXPECT_EQ(graphics.decodes, 0);
    // One line for each of the eight names. A file that is merely missing logs nothing, so the
    // count shows that each name was refused.
    EXPECT_EQ(log.errors.size(), 8u);
    // Two dots count only when they form a whole path component; inside a longer component, as in
    // a..b.png or ..x, they are ordinary characters.
    for (const char* name : {"a.png", "area/lips.png", "a..b.png", "area/..x/y.png", "./a.png"})
        EXPECT_TRUE(Resources::IsAcceptableTextureName(name)) << name;
}

// With room for two, the requests a, b, a leave b as the oldest, so loading c drops b. A cache
// that went by order of insertion would drop a instead.
TEST_F(ResourcesTest, CacheIsBoundedAndDropsTheLeastRecentlyRequested)
{
    Resources resources(graphics, log, 2);
    for (const char* name : {"a.png", "b.png", "c.png"})
        Write(name, Image(1, 1));
    auto a = resources.LoadTexture("a.png");
    resources.LoadTexture("b.png");
    EXPECT_EQ(resources.LoadTexture("a.png"), a); // a is now the most recent
    resources.LoadTexture("c.png");
    EXPECT_EQ(resources.CachedTextureCount(), 2u);
    EXPECT_TRUE(resources.IsCached("a.png"));
    EXPECT_FALSE(resources.IsCached("b.png"));
    EXPECT_TRUE(resources.IsCached("c.png"));
}

TEST_F(ResourcesTest, OversizeFileIsNotRead)
{
    // The cache may hold 8 textures and a file may have 16 bytes. The file below has 5 + 32 = 37
    // bytes and is turned away before decoding, although it starts with a valid image.
    Resources resources(graphics, log, 8, 16);
    Write("big.png", Image(1, 1) + std::string(32, 'x'));
    EXPECT_EQ(resources.LoadTexture("big.png"), nullptr);
    EXPECT_EQ(graphics.decodes, 0);
}

// A missing material is logged on every request, two requests giving two lines, whereas a missing
// texture file stays silent.
TEST_F(ResourcesTest, MissingMaterialIsLoggedEveryTimeWithItsPath)
{
    Resources resources(graphics, log);
    auto copy = graphics.AddMaterial("Copy");
    EXPECT_EQ(resources.LoadMaterial("Copy"), copy);
    EXPECT_EQ(resources.LoadMaterial("Nope"), nullptr);
    EXPECT_EQ(resources.LoadMaterial("Nope"), nullptr);
    ASSERT_EQ(log.errors.size(), 2u);
    std::string path(names::kMaterialsFolder);
    path += "Nope";
    EXPECT_TRUE(log.Mentions(path));
}

// A processor the factory may build by name.
class InvertProcessor final : public IFilterProcessor
{
public:
    CameraImagePtr Input() const override { return m_Input; }
    void Init(CameraImagePtr image) override { m_Input = std::move(image); }
    // Does nothing, since the tests check which processor class was built and not what it
    // computes.
    void Process() override {}

private:
    CameraImagePtr m_Input;
};

// The factory is built from the world's context and the scene, so both are declared above it. The
// source filter creates a camera object in the world, which the object count in a later test
// includes.
class FilterFactoryTest : public ::testing::Test
{
protected:
    FilterFactoryTest()
    {
        source = std::make_shared<SourceFilter>(world.context, world.objects, 1.0f);
        factory.RegisterProcessor("Tavrin.InvertProcessor", [] { return std::make_unique<InvertProcessor>(); });
    }
    // The factory looks for a material named after the filter with a fixed prefix; Smooth becomes
    // Filters/Smooth.
    void AddFilterMaterial(const std::string& name)
    {
        std::string material(names::kFilterMaterialPrefix);
        material += name;
        world.graphics.AddMaterial(material);
    }

    CompositingWorld world;
    scaffoldfakes::FakeScene scene;
    std::shared_ptr<SourceFilter> source;
    MonoInputFilterFactory factory{world.context, scene};
};

TEST_F(FilterFactoryTest, MaterialMakesAGpuFilterUnderTheParent)
{
    AddFilterMaterial("Smooth");
    FakeGameObject* parent = world.objects.Make("Pipe", false);
    FilterTemplate filterTemplate{"Smooth", {{"_Amount", "2", "int"}}};
    MonoInputFilterPtr filter = factory.Create("Pipe/", filterTemplate, source, nullptr, parent);
    auto gpu = std::dynamic_pointer_cast<SingleInputGPUFilter>(filter);
    ASSERT_NE(gpu, nullptr);
    auto* camera = static_cast<FakeGameObject*>(gpu->GetGameObject());
    // The camera's name is the path prefix joined directly to the template's name, so the caller
    // supplies the slash.
    EXPECT_EQ(camera->name, "Pipe/Smooth");
    EXPECT_EQ(camera->parent, parent);
    EXPECT_EQ(camera->layer, names::kFilterLayer);
    EXPECT_EQ(static_cast<FakeMaterial*>(gpu->FindInputManager()->GetMaterial())->name, "Filters/Smooth");
    EXPECT_NE(gpu->FindInputManager()->Find("_Amount"), nullptr);
    EXPECT_EQ(gpu->InputFilter(), source);
    gpu->Delete();
}

TEST_F(FilterFactoryTest, RegisteredGpuFilterIsMadeForItsName)
{
    AddFilterMaterial("LipGloss");
    int made = 0;
    // The material is still needed; the registration replaces the way the GPU filter is
    // constructed. The counter tells this builder from the default one, since both give the same
    // class.
    factory.RegisterGPUFilter("LipGloss", [&](CompositingContext& c, GameObject* cam, GameObject* plane, FilterPtr in,
                                              const FilterMasks* masks, std::span<const FilterParameterTemplate> p) {
        ++made;
        return std::make_shared<SingleInputGPUFilter>(c, cam, plane, std::move(in), masks, p);
    });
    MonoInputFilterPtr filter = factory.Create("", FilterTemplate{"LipGloss", {}}, source, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(made, 1);
    filter->Delete();
}

TEST_F(FilterFactoryTest, RegisteredProcessorMakesACpuFilterWithADisabledCamera)
{
    MonoInputFilterPtr filter =
        factory.Create("P/", FilterTemplate{"Tavrin.InvertProcessor", {}}, source, nullptr, nullptr);
    auto cpu = std::dynamic_pointer_cast<SingleInputCPUFilter>(filter);
    ASSERT_NE(cpu, nullptr);
    // A CPU filter has a camera object as well, but its camera must stay disabled.
    EXPECT_FALSE(cpu->GetGameObject()->GetCamera()->IsEnabled());
    EXPECT_NE(dynamic_cast<InvertProcessor*>(&cpu->Processor()), nullptr);
    cpu->Delete();
}

TEST_F(FilterFactoryTest, UnregisteredClassNamesMakeNothing)
{
    // Names of real classes of the library are not processors unless
    // registered.
    for (const char* name : {"Tavrin.RawInputFilter", "Tavrin.EmptyFilterProcessor", "System.IO.File", "Unknown"})
    {
        // The material is looked up first and its absence logged, then the processor registry is
        // asked; with no match in either, the result is null.
        EXPECT_EQ(factory.Create("", FilterTemplate{name, {}}, source, nullptr, nullptr), nullptr) << name;
    }
    // Checks that a failed request leaves no half-built camera object behind.
    EXPECT_EQ(world.objects.objects.size(), 1u) << "only the source's camera object exists";
    EXPECT_EQ(world.log.errors.size(), 4u) << "one missing-material line per request";
}

TEST_F(FilterFactoryTest, MaterialWithoutReferenceCameraFallsBackToProcessors)
{
    AddFilterMaterial("Tavrin.InvertProcessor");
    // The material is there but its reference camera is not, so no GPU filter can be made. The
    // factory must then go on to the processor registered under the same name and not stop at
    // null.
    world.objects.missingKeys.insert("Tavrin.InvertProcessor");
    MonoInputFilterPtr filter =
        factory.Create("", FilterTemplate{"Tavrin.InvertProcessor", {}}, source, nullptr, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<SingleInputCPUFilter>(filter), nullptr);
    filter->Delete();
}
} // namespace ResourcesTestsFile
