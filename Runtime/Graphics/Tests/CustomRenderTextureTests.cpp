/*
 * Drives CustomRenderTextureManager without running shaders: a recording backend stands in for
 * materials and blits, and the device's recorder lists the draws. A typical test creates and
 * registers textures through the fixture, requests work, clears the recorder, advances one frame
 * and compares the recorded calls. The backend holds the frame number and delta time the manager
 * sees, so time moves only when a test moves it. Later tests use the engine backend, send textures
 * through serialization, and start and end the process-wide manager. Textures must be unregistered
 * from a manager before either of them is destroyed.
 */
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"

#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/TextureDeviceServices.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/Material.h"

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CustomRenderTextureTestsFile
{

namespace
{
    // Records what the manager asks of materials and the renderer.
    class RecordingBackend : public CustomRenderTextureBackend
    {
    public:
        int frame = 1;
        float deltaTime = 0.0f;
        // Tests change an entry to imitate an edited material. A material without an entry reads
        // as 0, since operator[] inserts a zero.
        std::map<Material*, uint32_t> crc;
        // What each material is said to sample. The manager derives the dependencies between
        // textures from this.
        std::map<Material*, std::vector<Texture*> > textures;
        std::vector<int> passes;
        // One entry per array upload, so the outer index is the batch and the inner one the zone
        // within it.
        std::vector<std::vector<Vector4f> > centerBatches;
        std::vector<std::vector<uint32_t> > idBatches;
        int blits = 0;
        int copies = 0;

        int GetFrameCount() override { return frame; }
        float GetDeltaTime() override { return deltaTime; }
        uint32_t ComputeMaterialCRC(Material& m) override { return crc[&m]; }
        void GetMaterialTextures(Material& m, dynamic_array<Texture*>& out) override
        {
            for (Texture* t : textures[&m])
                out.push_back(t);
        }
        void SetVector(Material&, ZezadoDad::FastPropertyName, const Vector4f&) override {}
        void SetVectorArray(Material&, ZezadoDad::FastPropertyName name, const Vector4f* values, int count) override
        {
            // Only the centres are kept; other vector arrays are dropped. The values are copied,
            // as the pointer is only known to be good during the call.
            if (name == ZezadoDad::FastPropertyName("CustomRenderTextureCenters"))
                centerBatches.emplace_back(values, values + count);
        }
        void SetFloatArray(Material&, ZezadoDad::FastPropertyName, const float* values, int count) override
        {
            std::vector<uint32_t> ids;
            ids.resize(size_t(count));
            // The IDs are integers whose bits travel in a float array. Copying the bytes gets them
            // back exactly, where converting the values would turn ID 1 into 0.
            std::memcpy(ids.data(), values, sizeof(float) * size_t(count));
            idBatches.push_back(ids);
        }
        void SetTexture(Material&, ZezadoDad::FastPropertyName, Texture*) override {}
        bool SetPass(Material&, int pass) override
        {
            passes.push_back(pass);
            // Reporting success lets the manager go on to the draw. The engine backend test at the
            // end of this group covers the opposite answer.
            return true;
        }
        void Blit(Material&, RenderTexture&) override { ++blits; }
        void CopyTexture(RenderTexture&, RenderTexture&) override { ++copies; }
        // There is no blit material here, so a blit in these tests needs an initialisation
        // material set on the texture.
        Material* CreateBlitMaterial() override { return nullptr; }
        void DestroyBlitMaterial(Material*) override {}
    };

    typedef CustomRenderTexture::UpdateZoneInfo Zone;

    // Pass -1 stands for the texture's own shader pass. Depth and rotation keep their defaults,
    // and tests that need them set them afterwards.
    Zone MakeZone(float x, float y, float w, float h, int pass = -1, bool swap = false)
    {
        Zone z;
        z.center[0] = x;
        z.center[1] = y;
        z.size[0] = w;
        z.size[1] = h;
        z.passIndex = pass;
        z.needSwap = swap;
        return z;
    }

    // Owns the backend, a manager of its own and the objects it hands out. That manager is not the
    // process-wide one, so textures join it only through Register.
    class CustomRenderTextureTest : public RenderTextureTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureTest::SetUp();
            // The device has to run before the manager is built on it.
            StartDevice();
            m_Manager = std::make_unique<CustomRenderTextureManager>(m_Backend, Device());
        }
        void TearDown() override
        {
            // The manager lets go of the textures first; the base TearDown comes last, after the
            // materials are gone. A texture the test already unregistered is still in this list
            // and is unregistered a second time.
            for (CustomRenderTexture* t : m_Custom)
                m_Manager->Unregister(*t);
            m_Custom.clear();
            m_Manager.reset();
            for (Material* m : m_Materials)
                DestroySingleObject(m);
            m_Materials.clear();
            RenderTextureTest::TearDown();
        }
        // Makes an on-demand texture with a material of its own and registers it. Having separate
        // materials matters, since the backend keys CRCs and dependencies by material.
        CustomRenderTexture& NewCustom(const char* name, const RenderTextureDesc& desc = Desc(64, 64),
            CustomRenderTexture::UpdateMode mode = CustomRenderTexture::kUpdateOnDemand, bool withMaterial = true)
        {
            CustomRenderTexture& t = NewCustomObject(desc);
            t.SetName(name);
            m_Custom.push_back(&t);
            t.SetUpdateMode(mode);
            t.SetInitMode(CustomRenderTexture::kInitOnDemand);
            if (withMaterial)
                t.SetMaterial(NewMaterial());
            m_Manager->Register(t);
            return t;
        }
        // A custom render texture object the fixture destroys (after the
        // manager let go of it).
        CustomRenderTexture& NewCustomObject(const RenderTextureDesc& desc)
        {
            CustomRenderTexture* texture = Object::Produce<CustomRenderTexture>();
            texture->Reset();
            texture->SetRenderTextureDesc(desc);
            texture->AwakeFromLoad(AwakeFromLoadMode(4));
            m_Textures.push_back(texture);
            return *texture;
        }
        Material* NewMaterial()
        {
            Material* m = Object::Produce<Material>();
            m_Materials.push_back(m);
            return m;
        }
        // Texture `reader` reads `read` through its update material.
        void Reads(CustomRenderTexture& reader, CustomRenderTexture& read)
        {
            // The reader needs a material, as its address is the key. The dependency is only
            // queued here; the graph changes with the manager's next Update.
            m_Backend.textures[reader.GetMaterial()].push_back(&read);
            m_Manager->QueueDependencyUpdate(reader);
        }
        // The arguments of each recorded draw as text, in order. "0,96,1" is a draw of 96
        // vertices, six for each of 16 zones.
        std::vector<std::string> Draws()
        {
            std::vector<std::string> out;
            for (const RecordedGfxCall& c : Recorder().GetCalls("DrawNullGeometry"))
                out.push_back(c.arguments);
            return out;
        }
        // Raises the frame number before updating, because an unforced Update in a frame already
        // handled does nothing.
        void NextFrame(float dt)
        {
            ++m_Backend.frame;
            m_Backend.deltaTime = dt;
            m_Manager->Update(false);
        }

        // Declared before the manager, which works through it, so it is also destroyed after it.
        RecordingBackend m_Backend;
        std::unique_ptr<CustomRenderTextureManager> m_Manager;
        std::vector<CustomRenderTexture*> m_Custom;
        std::vector<Material*> m_Materials;
    };
}

TEST_F(CustomRenderTextureTest, ZonesShareDrawsOfAtMostSixteenTable)
{
    // `draws` and `passes` run in parallel: one pass is set for each draw.
    struct Case
    {
        const char* name;
        int zones;
        int swapAt;       // -1: none
        int otherPassAt;  // -1: all zones on the texture's pass
        std::vector<std::string> draws;
        std::vector<int> passes;
    };
    // A draw holds up to 16 zones of 6 vertices, so 40 zones make 16 + 16 + 8. A swap at zone 5
    // closes the first draw after 5 zones (30) and leaves 16, 16 and 3. With zone 3 on pass 2 the
    // split is 3, 1 and 16 zones.
    const Case cases[] = {
        {"40 zones, one pass", 40, -1, -1, {"0,96,1", "0,96,1", "0,48,1"}, {0, 0, 0}},
        {"a swap starts a new draw", 40, 5, -1, {"0,30,1", "0,96,1", "0,96,1", "0,18,1"}, {0, 0, 0, 0}},
        {"another pass starts a new draw", 20, -1, 3, {"0,18,1", "0,6,1", "0,96,1"}, {0, 2, 0}},
        {"no zones: one whole-texture draw", 0, -1, -1, {"0,6,1"}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CustomRenderTexture& t = NewCustom(c.name);
        std::vector<Zone> zones;
        // Zones alternate between -1 and an explicit 0. Both mean pass 0 here, so they must share
        // a draw; a change from -1 to 0 must not split it.
        for (int i = 0; i < c.zones; ++i)
            zones.push_back(MakeZone(0.5f, 0.5f, 0.1f, 0.1f, i == c.otherPassAt ? 2 : (i % 2 == 0 ? -1 : 0), i == c.swapAt));
        t.SetUpdateZones(zones);
        m_Manager->TriggerUpdate(t);
        // Cleared after the request and before the frame, so the comparison sees only this case's
        // draws.
        Recorder().ClearCalls();
        m_Backend.passes.clear();
        m_Backend.idBatches.clear();
        NextFrame(0.016f);
        EXPECT_EQ(c.draws, Draws());
        EXPECT_EQ(c.passes, m_Backend.passes);
        // Primitive IDs reach the shader bit for bit and in zone order.
        uint32_t next = 0;
        for (const std::vector<uint32_t>& batch : m_Backend.idBatches)
            for (uint32_t id : batch)
                EXPECT_EQ(next++, id);
        // Without zones the whole-texture draw still passes one ID, 0, hence at least 1.
        EXPECT_EQ(uint32_t(std::max(c.zones, 1)), next);
        // Taken out at once, so later cases run with only their own texture registered.
        m_Manager->Unregister(t);
    }
}

TEST_F(CustomRenderTextureTest, DrawsGoToTheTargetWithItsViewportAndRestoreTheBackBuffer)
{
    // The uncommon 128x32 size makes the texture's viewport recognisable among the recorded calls.
    CustomRenderTexture& t = NewCustom("target", Desc(128, 32));
    m_Manager->TriggerUpdate(t);
    Recorder().ClearCalls();
    NextFrame(0.016f);
    const std::vector<RecordedGfxCall> calls = Recorder().GetCalls();
    int viewport = -1, draw = -1, targets = 0;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        // Keeps the first viewport that mentions 128, while `draw` below keeps the last draw. The
        // order check therefore compares the earliest viewport with the latest draw.
        if (calls[i].operation == "SetViewport" && calls[i].arguments.find("128") != std::string::npos && viewport < 0)
            viewport = int(i);
        if (calls[i].operation == "DrawNullGeometry")
            draw = int(i);
        if (calls[i].operation == "SetRenderTargetsImpl")
            ++targets;
    }
    // Without this check a viewport that was never set would stay at -1 and pass the comparison
    // below.
    ASSERT_GE(viewport, 0);
    EXPECT_LT(viewport, draw);
    EXPECT_GE(targets, 2) << "the texture, then the back buffer again";
    EXPECT_EQ(nullptr, RenderTexture::GetActive(0));
    EXPECT_EQ(1, t.GetUpdateCount());
}

TEST_F(CustomRenderTextureTest, WrappedZoneCopiesTable)
{
    // `centers` starts with the zone itself, followed by its wrapped copies in the order they are
    // expected.
    struct Case
    {
        const char* name;
        int width, height;
        CustomRenderTexture::ZoneSpace space;
        Zone zone;
        std::vector<Vector4f> centers;
    };
    const auto N = CustomRenderTexture::kZoneSpaceNormalized;
    const auto P = CustomRenderTexture::kZoneSpacePixel;
    // A zone crossing an edge gets a copy one texture size further on. At the right edge 0.95 +
    // 0.1 = 1.05 passes 1, so the copy sits at 0.95 - 1 = -0.05. In a corner both axes cross,
    // which makes three copies: one per axis and one diagonal. In pixels each axis uses its own
    // size: 250 + 10 passes 256 and gives -6, and 60 + 5 passes a height of 64 and gives -4.
    const Case cases[] = {
        {"right edge", 64, 64, N, MakeZone(0.95f, 0.5f, 0.2f, 0.2f), {Vector4f(0.95f, 0.5f, 0.5f, 0), Vector4f(-0.05f, 0.5f, 0.5f, 0)}},
        {"lower-left corner", 64, 64, N, MakeZone(0.05f, 0.05f, 0.2f, 0.2f),
         {Vector4f(0.05f, 0.05f, 0.5f, 0), Vector4f(1.05f, 0.05f, 0.5f, 0), Vector4f(0.05f, 1.05f, 0.5f, 0), Vector4f(1.05f, 1.05f, 0.5f, 0)}},
        {"inside", 64, 64, N, MakeZone(0.5f, 0.5f, 0.2f, 0.2f), {Vector4f(0.5f, 0.5f, 0.5f, 0)}},
        {"pixels: right edge only", 256, 128, P, MakeZone(250.0f, 64.0f, 20.0f, 20.0f),
         {Vector4f(250.0f, 64.0f, 0.5f, 0), Vector4f(-6.0f, 64.0f, 0.5f, 0)}},
        {"pixels: top of a wide texture", 256, 64, P, MakeZone(128.0f, 60.0f, 10.0f, 10.0f),
         {Vector4f(128.0f, 60.0f, 0.5f, 0), Vector4f(128.0f, -4.0f, 0.5f, 0)}},
        {"pixels: inside", 256, 256, P, MakeZone(128.0f, 128.0f, 20.0f, 20.0f), {Vector4f(128.0f, 128.0f, 0.5f, 0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CustomRenderTexture& t = NewCustom(c.name, Desc(c.width, c.height));
        t.SetZoneSpace(c.space);
        t.SetWrapUpdateZones(true);
        t.SetUpdateZones({c.zone});
        // Rebuilds the zone arrays directly, so no update or frame is needed to look at them.
        t.CheckUpdateDataConsistency();
        const dynamic_array<Vector4f>& centers = t.GetZoneCenters();
        // Fatal, because the loop below indexes the expected list with the actual count.
        ASSERT_EQ(c.centers.size(), centers.size());
        for (size_t i = 0; i < centers.size(); ++i)
        {
            // Only x and y are compared; the depth in the expected vectors is not checked.
            EXPECT_NEAR(c.centers[i].x, centers[i].x, 1e-5f) << i;
            EXPECT_NEAR(c.centers[i].y, centers[i].y, 1e-5f) << i;
            EXPECT_EQ(0u, t.GetZonePrimitiveIDs()[i]) << "copies keep the zone's primitive ID";
        }
        m_Manager->Unregister(t);
    }
}

TEST_F(CustomRenderTextureTest, DependenciesAreDrawnFirst)
{
    CustomRenderTexture& a = NewCustom("A");
    CustomRenderTexture& b = NewCustom("B");
    CustomRenderTexture& c = NewCustom("C");
    CustomRenderTexture& free = NewCustom("Free");
    Reads(a, b);
    // B reads C through its initialisation texture and not through a material, so the dependency
    // has to be queued by hand, where Reads does it for A.
    b.SetInitTexture(&c);
    m_Manager->QueueDependencyUpdate(b);
    // Works off the queued dependency changes; before this the textures have no children or
    // parents.
    m_Manager->Update(true);
    EXPECT_EQ(1u, a.GetChildren().size());
    EXPECT_EQ(1u, c.GetParents().count(&b));
    // A reads only B directly; C is found by following B.
    EXPECT_EQ((std::set<CustomRenderTexture*>{&b, &c}), a.GetDependenciesRecursive());

    // A is passed twice and placed before what it reads. The result must put Free first, then C, B
    // and both copies of A.
    const std::vector<CustomRenderTexture*> order = m_Manager->SortByDependencies({&a, &a, &b, &free, &c});
    const std::vector<CustomRenderTexture*> expected = {&free, &c, &b, &a, &a};
    EXPECT_EQ(expected, order) << "without dependencies first, then each after what it reads; copies kept";
}

TEST_F(CustomRenderTextureTest, DependencyCycleIsReportedOnceAndEverythingStillDraws)
{
    CustomRenderTexture& a = NewCustom("CycleA");
    CustomRenderTexture& b = NewCustom("CycleB");
    CustomRenderTexture& d = NewCustom("ReadsA");
    // A and B read each other, and D reads A without being part of the cycle.
    Reads(a, b);
    Reads(b, a);
    Reads(d, a);
    ScopedLogCapture log;
    m_Manager->Update(true);
    // The walk through the cycle ends, and leaves A out of its own dependencies.
    EXPECT_TRUE(a.GetDependenciesRecursive().count(&b) == 1 && a.GetDependenciesRecursive().count(&a) == 0);

    std::vector<std::vector<CustomRenderTexture*> > cycles;
    // D is requested first, yet has to come last, as it depends on the cycle. B and A cannot be
    // ordered by dependency and keep the order they were requested in.
    const std::vector<CustomRenderTexture*> order = m_Manager->SortByDependencies({&d, &b, &a}, &cycles);
    ASSERT_EQ(1u, cycles.size());
    EXPECT_EQ(2u, cycles[0].size());
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ(&d, order[2]) << "a texture reading a cycle comes after it";
    EXPECT_EQ(&b, order[0]) << "inside the cycle, request order";
    // One line in all for the update and the sort together, and it names both members.
    ASSERT_EQ(1u, log.GetLines().size());
    EXPECT_TRUE(log.Contains("'CycleA', 'CycleB'"));

    m_Manager->TriggerUpdate(d);
    m_Manager->TriggerUpdate(a);
    m_Manager->TriggerUpdate(b);
    Recorder().ClearCalls();
    NextFrame(0.016f);
    // One draw for each texture: a cycle costs the order among its members, not their updates.
    EXPECT_EQ(3u, Draws().size());
    EXPECT_EQ(1u, log.GetLines().size()) << "the same cycle is not reported again";
}

TEST_F(CustomRenderTextureTest, RequestsPeriodsAndFrames)
{
    CustomRenderTexture& demand = NewCustom("demand");
    CustomRenderTexture& periodic = NewCustom("periodic", Desc(64, 64), CustomRenderTexture::kUpdateRealtime);
    periodic.SetUpdatePeriod(0.5f);
    // Three requests mean three updates, all carried out in the next frame, as the count of 3
    // below shows.
    m_Manager->TriggerUpdate(demand, 3);
    m_Manager->TriggerUpdate(periodic, 5);
    EXPECT_EQ(3u, m_Manager->GetPendingUpdateCount()) << "requests for a periodic texture are ignored";
    NextFrame(0.2f);
    EXPECT_EQ(3, demand.GetUpdateCount());
    EXPECT_EQ(0, periodic.GetUpdateCount());
    // 0.2 + 0.2 = 0.4 s is still short of the 0.5 s period, so nothing is drawn yet.
    NextFrame(0.2f);
    EXPECT_EQ(0, periodic.GetUpdateCount());
    NextFrame(0.2f);
    EXPECT_EQ(1, periodic.GetUpdateCount()) << "0.6 s accumulated";
    // Called directly and not through NextFrame, so the frame number stays the same.
    m_Manager->Update(false);
    EXPECT_EQ(1, periodic.GetUpdateCount()) << "a second call in one frame does nothing";
    // 0.6 s is more than a full period by itself, so the forced update is due whatever time was
    // left over. The on-demand texture stays at 3, because its requests are used up.
    m_Backend.deltaTime = 0.6f;
    m_Manager->Update(true);
    EXPECT_EQ(2, periodic.GetUpdateCount()) << "unless forced";
    EXPECT_EQ(3, demand.GetUpdateCount());
}

TEST_F(CustomRenderTextureTest, CubemapWithoutFacesCountsAnUpdateWithoutDrawing)
{
    RenderTextureDesc cube = Desc(32, 32);
    cube.dimension = kTexDimCUBE;
    cube.depthFormat = kDepthFormatNone;
    CustomRenderTexture& t = NewCustom("cube", cube);
    // With no face selected there is nothing to draw, but the request is still used up and
    // counted.
    t.SetCubemapFaceMask(0);
    m_Manager->TriggerUpdate(t);
    Recorder().ClearCalls();
    NextFrame(0.016f);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(1, t.GetUpdateCount());
    // 0x5 is binary 101, which selects faces 0 and 2. The recorder isn't cleared again: the first
    // frame left no draws, so the two counted below belong to this one.
    t.SetCubemapFaceMask(0x5);
    m_Manager->TriggerUpdate(t);
    NextFrame(0.016f);
    EXPECT_EQ(2u, Draws().size()) << "faces 0 and 2";
}

TEST_F(CustomRenderTextureTest, VolumeZonesDrawOnlyTheirSlices)
{
    // Depth centres and sizes as a file may hold them: inside, partly
    // outside, far beyond any int and no number at all. Only slices of the
    // volume are drawn.
    struct Case
    {
        const char* what;
        CustomRenderTexture::ZoneSpace space;
        float center, size;
        size_t draws;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Normalised depths are scaled by the 8 slices: centre 0.25 is 2 and size 0.25 is 2, so 1 to 3
    // covers slices 1 and 2. In pixels, centre 0 with size 10 spans -5 to 5, of which slices 0 to
    // 4 exist. Centre 4 with size 1e30 covers all 8. The huge values fit no int, so the range has
    // to be limited to the volume before it is converted.
    const Case cases[] = {
        {"slices 1 and 2 of 8", CustomRenderTexture::kZoneSpaceNormalized, 0.25f, 0.25f, 2},
        {"slices -5 to 4, the first five drawn", CustomRenderTexture::kZoneSpacePixel, 0.0f, 10.0f, 5},
        {"far below the volume", CustomRenderTexture::kZoneSpacePixel, -7.1e25f, 1.0f, 0},
        {"far above it", CustomRenderTexture::kZoneSpaceNormalized, 1e30f, 1e30f, 0},
        {"deeper than any int from the middle", CustomRenderTexture::kZoneSpacePixel, 4.0f, 1e30f, 8},
        {"no number", CustomRenderTexture::kZoneSpaceNormalized, nan, 0.25f, 0},
    };
    for (const Case& c : cases)
    {
        RenderTextureDesc volume = Desc(16, 16);
        volume.dimension = kTexDim3D;
        volume.volumeDepth = 8;
        volume.depthFormat = kDepthFormatNone;
        CustomRenderTexture& t = NewCustom("volume", volume);
        t.SetZoneSpace(c.space);
        // Makes the zone fill the whole 16x16 slice in either space, so that only its depth
        // decides what is drawn.
        const float side = c.space == CustomRenderTexture::kZoneSpacePixel ? 16.0f : 1.0f;
        Zone z = MakeZone(0.5f * side, 0.5f * side, side, side);
        z.center[2] = c.center;
        z.size[2] = c.size;
        t.SetUpdateZones({z});
        m_Manager->TriggerUpdate(t);
        Recorder().ClearCalls();
        NextFrame(0.016f);
        EXPECT_EQ(c.draws, Draws().size()) << c.what;
        m_Manager->Unregister(t);
    }
}

TEST_F(CustomRenderTextureTest, MaterialChangeRecomputesDependenciesAndRequestsAnUpdate)
{
    CustomRenderTexture& a = NewCustom("A");
    CustomRenderTexture& b = NewCustom("B");
    // A first frame lets the manager settle, so that what follows comes from the material change
    // alone.
    NextFrame(0.016f);
    EXPECT_TRUE(a.GetChildren().empty());
    m_Backend.textures[a.GetMaterial()].push_back(&b);
    // The new CRC is what the manager notices. No dependency update is queued by hand, unlike in
    // Reads; the changed texture list is picked up because the CRC went from 0 to 7.
    m_Backend.crc[a.GetMaterial()] = 7;
    // Read after the settling frame, so the checks count from here whatever that frame did.
    const int before = a.GetUpdateCount();
    NextFrame(0.016f);
    EXPECT_EQ(1u, a.GetChildren().count(&b));
    EXPECT_EQ(before + 1, a.GetUpdateCount());
    NextFrame(0.016f);
    EXPECT_EQ(before + 1, a.GetUpdateCount()) << "an unchanged CRC requests nothing";
}

TEST_F(CustomRenderTextureTest, DoubleBufferSwapsAndFollowsTheDescription)
{
    CustomRenderTexture& t = NewCustom("db", Desc(32, 32));
    t.SetDoubleBuffered(true);
    // The first zone needs no swap and the second does, so the copy in the middle of the update
    // can be told from the one before it.
    t.SetUpdateZones({MakeZone(0.5f, 0.5f, 0.1f, 0.1f), MakeZone(0.2f, 0.2f, 0.1f, 0.1f, -1, true)});
    m_Manager->TriggerUpdate(t);
    NextFrame(0.016f);
    ASSERT_NE(nullptr, t.GetDoubleBuffer());
    // While double buffering is on, GetRenderTexture returns the second buffer and not the texture
    // itself.
    EXPECT_EQ(t.GetDoubleBuffer(), t.GetRenderTexture());
    EXPECT_STREQ("db_2", t.GetDoubleBuffer()->GetName());
    EXPECT_EQ(2, m_Backend.copies) << "once before the update, once for the zone that needs a swap";
    // Switching it off takes effect with the next frame, which drops the second buffer and makes
    // the texture its own target again, even with no update requested.
    t.SetDoubleBuffered(false);
    NextFrame(0.016f);
    EXPECT_EQ(nullptr, t.GetDoubleBuffer());
    EXPECT_EQ(&t, t.GetRenderTexture());
}

TEST_F(CustomRenderTextureTest, InitialisationClearsOrBlits)
{
    CustomRenderTexture& cleared = NewCustom("cleared");
    // Only a colour is set, so this texture is initialised by a clear. The other one has a
    // material as its source and goes through the backend's Blit.
    cleared.SetInitColor(ColorRGBAf(1, 0, 0, 1));
    CustomRenderTexture& blitted = NewCustom("blitted");
    blitted.SetInitSource(CustomRenderTexture::kInitFromMaterial);
    blitted.SetInitMaterial(NewMaterial());
    // Requesting the same initialisation twice must not run it twice, unlike update requests,
    // which add up.
    m_Manager->TriggerInitialization(cleared);
    m_Manager->TriggerInitialization(cleared);
    m_Manager->TriggerInitialization(blitted);
    Recorder().ClearCalls();
    NextFrame(0.016f);
    EXPECT_EQ(1u, Recorder().GetCalls("Clear").size()) << "requested twice, initialised once";
    EXPECT_EQ(1, m_Backend.blits);
}

// The engine backend over a material whose shader has no runtime form:
// the pass cannot be set, so nothing is drawn, and the texture still counts
// its update.
TEST_F(CustomRenderTextureTest, EngineBackendDrawsNothingWithoutARunnablePass)
{
    EngineCustomRenderTextureBackend engine;
    // A second, local manager over the engine backend. It is declared after the backend, so it is
    // destroyed before it.
    CustomRenderTextureManager manager(engine, Device());
    // Made with NewCustomObject and not NewCustom, which would register the texture with the
    // fixture's manager as well.
    CustomRenderTexture& t = NewCustomObject(Desc(16, 16));
    t.SetUpdateMode(CustomRenderTexture::kUpdateOnDemand);
    t.SetMaterial(NewMaterial());
    manager.Register(t);
    manager.TriggerUpdate(t);
    engine.SetClock(5, 0.016f);
    Recorder().ClearCalls();
    manager.Update(false);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(1, t.GetUpdateCount());
    // Asked directly, to show that the empty draw list comes from the pass being refused.
    EXPECT_FALSE(engine.SetPass(*t.GetMaterial(), 0));
    // The local manager ends with this scope while the texture lives on until TearDown, so they
    // have to be separated here.
    manager.Unregister(t);
}

namespace
{
    // Returns a copy of the bytes, as the writer and its buffer end with the function.
    std::vector<uint8_t> Write(CustomRenderTexture& t)
    {
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(t);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }
}

// The serialized form carries the render texture's fields and every
// update setting; references come back as the same objects.
TEST_F(CustomRenderTextureTest, SerializedFormRoundTrips)
{
    // The settings below take distinct values where their type allows, so a field that is dropped,
    // or read in another's place, shows up. The size differs from the 8x8 of the texture that is
    // read into.
    CustomRenderTexture& source = NewCustom("source", Desc(40, 24));
    Material* update = source.GetMaterial();
    Material* init = NewMaterial();
    CustomRenderTexture& other = NewCustom("other");
    source.SetShaderPass(3);
    source.SetInitSource(CustomRenderTexture::kInitFromMaterial);
    source.SetInitMaterial(init);
    source.SetInitMode(CustomRenderTexture::kInitRealtime);
    source.SetInitColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    source.SetInitTexture(&other);
    source.SetUpdateMode(CustomRenderTexture::kUpdateRealtime);
    source.SetUpdatePeriod(0.5f);
    source.SetZoneSpace(CustomRenderTexture::kZoneSpacePixel);
    Zone z = MakeZone(10, 12, 4, 6, 2, true);
    z.center[2] = 0.5f;
    z.size[2] = 1.5f;
    z.rotation = 0.75f;
    // The plain zone comes first, so the detailed one is read at index 1, and an error in the size
    // of the first would shift its fields.
    source.SetUpdateZones({MakeZone(1, 2, 3, 4), z});
    source.SetCubemapFaceMask(0x15);
    source.SetDoubleBuffered(true);
    source.SetWrapUpdateZones(true);
    const std::vector<uint8_t> bytes = Write(source);

    CustomRenderTexture& read = NewCustomObject(Desc(8, 8));
    StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
    r.TransferRoot(read);
    ASSERT_FALSE(r.HasFailed());
    EXPECT_EQ(40, read.GetDataWidth());
    EXPECT_EQ(24, read.GetDataHeight());
    // Compares addresses: the reference has to lead to the same living material, not to an equal
    // copy.
    EXPECT_EQ(update, read.GetMaterial());
    EXPECT_EQ(3, read.GetShaderPass());
    EXPECT_TRUE(read.InitWithMaterial());
    EXPECT_EQ(init, read.GetInitMaterial());
    EXPECT_EQ(CustomRenderTexture::kInitRealtime, read.GetInitMode());
    EXPECT_EQ(0.75f, read.GetInitColor().b);
    EXPECT_EQ(static_cast<Texture*>(&other), read.GetInitTexture());
    EXPECT_EQ(CustomRenderTexture::kUpdateRealtime, read.GetUpdateMode());
    EXPECT_EQ(0.5f, read.GetUpdatePeriod());
    EXPECT_EQ(CustomRenderTexture::kZoneSpacePixel, read.GetZoneSpace());
    ASSERT_EQ(2u, read.GetUpdateZones().size());
    const Zone& back = read.GetUpdateZones()[1];
    EXPECT_EQ(10.0f, back.center[0]);
    EXPECT_EQ(12.0f, back.center[1]);
    EXPECT_EQ(0.5f, back.center[2]);
    EXPECT_EQ(4.0f, back.size[0]);
    EXPECT_EQ(6.0f, back.size[1]);
    EXPECT_EQ(1.5f, back.size[2]);
    EXPECT_EQ(0.75f, back.rotation);
    EXPECT_EQ(2, back.passIndex);
    EXPECT_TRUE(back.needSwap);
    EXPECT_EQ(3.0f, read.GetUpdateZones()[0].size[0]);
    EXPECT_EQ(0x15u, read.GetCubemapFaceMask());
    EXPECT_TRUE(read.IsDoubleBuffered());
    // The zone data follows what was read (wrapping on: copies added).
    read.CheckUpdateDataConsistency();
    // The zone at (1, 2) with size (3, 4) reaches from x = -0.5, over the left edge, so at least
    // one copy joins the two zones.
    EXPECT_GT(read.GetZoneCenters().size(), 2u);
}

// Modes out of range in a file fall back to the defaults.
TEST_F(CustomRenderTextureTest, ReadingReplacesUnknownModesByDefaults)
{
    CustomRenderTexture& source = NewCustom("odd");
    // The casts put values in the enums that name no mode, and they are written out as they are.
    // The replacement happens on reading.
    source.SetInitSource(CustomRenderTexture::InitSource(9));
    source.SetInitMode(CustomRenderTexture::InitMode(-4));
    source.SetUpdateMode(CustomRenderTexture::UpdateMode(7));
    source.SetZoneSpace(CustomRenderTexture::ZoneSpace(5));
    const std::vector<uint8_t> bytes = Write(source);
    CustomRenderTexture& read = NewCustomObject(Desc(8, 8));
    StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
    r.TransferRoot(read);
    ASSERT_FALSE(r.HasFailed());
    // False means that the source fell back to the texture and colour instead of the material.
    EXPECT_FALSE(read.InitWithMaterial());
    EXPECT_EQ(CustomRenderTexture::kInitOnLoad, read.GetInitMode());
    EXPECT_EQ(CustomRenderTexture::kUpdateOnLoad, read.GetUpdateMode());
    EXPECT_EQ(CustomRenderTexture::kZoneSpaceNormalized, read.GetZoneSpace());
}

// A volume deeper than the device's largest texture is refused when it is
// loaded: an error names it, it joins no manager (the process-wide one, or
// one it is handed to), so nothing initialises or draws its slices. A
// volume exactly as deep as the limit is taken.
TEST_F(CustomRenderTextureTest, VolumesDeeperThanTheLargestTextureAreRefusedAtLoad)
{
    const int limit = GetGraphicsCaps().maxTextureSize;
    // Just over the limit and exactly on it; the refused depth has to be at index 0 for the block
    // below.
    const int depths[] = { limit + 1, limit };
    std::vector<uint8_t> stored[2];
    for (int i = 0; i < 2; ++i)
    {
        RenderTextureDesc volume = Desc(8, 8);
        volume.dimension = kTexDim3D;
        volume.volumeDepth = depths[i];
        volume.depthFormat = kDepthFormatNone;
        // Woken with a small description and given the deep one afterwards, so the check made at
        // load does not meet the source itself.
        CustomRenderTexture& source = NewCustomObject(Desc(8, 8));
        source.SetRenderTextureDesc(volume);
        source.SetName("deep");
        stored[i] = Write(source);
    }
    // Refused by the load itself, with no manager about.
    {
        // A manager left by another test would make this a different case, since awakening would
        // then find one to join.
        ASSERT_EQ(nullptr, GetCustomRenderTextureManager());
        CustomRenderTexture* read = Object::Produce<CustomRenderTexture>();
        read->Reset();
        StreamedBinaryRead r(stored[0].data(), stored[0].size(), kNoTransferInstructionFlags);
        r.TransferRoot(*read);
        // Captures from just before the awakening, so the error is tied to that call and not to
        // the read.
        ScopedLogCapture log;
        read->AwakeFromLoad(AwakeFromLoadMode(4));
        EXPECT_TRUE(log.Contains("is deeper than the largest texture the device makes"));
        DestroySingleObject(read);
    }
    // The process-wide manager shares the backend and device with m_Manager, but keeps its own
    // list of textures.
    CustomRenderTextureManager::InitializeClass(m_Backend, Device());
    CustomRenderTextureManager* engine = GetCustomRenderTextureManager();
    ASSERT_NE(nullptr, engine);
    for (int i = 0; i < 2; ++i)
    {
        const int depth = depths[i];
        SCOPED_TRACE(depth);
        const std::vector<uint8_t>& bytes = stored[i];
        CustomRenderTexture* read = Object::Produce<CustomRenderTexture>();
        read->Reset();
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(*read);
        ASSERT_FALSE(r.HasFailed());
        // The read keeps the depth as stored, even when it is too large; refusing is left to the
        // awakening.
        ASSERT_EQ(depth, read->GetRenderTextureDesc().volumeDepth);
        const bool refused = depth > limit;
        {
            ScopedLogCapture log;
            read->AwakeFromLoad(AwakeFromLoadMode(4));
            std::string expected = "Custom render texture 'deep': a volume depth of ";
            expected += std::to_string(depth);
            expected += " is deeper than the largest texture the device makes";
            EXPECT_EQ(refused, log.Contains(expected.c_str()));
            // AwakeFromLoad alone should have joined the process-wide manager. The fixture's
            // manager is then offered the texture by hand and must decide the same way.
            EXPECT_EQ(refused ? nullptr : read, engine->FindCustom(read));
            m_Manager->Register(*read);
            EXPECT_EQ(refused ? nullptr : read, m_Manager->FindCustom(read));
            EXPECT_EQ(!refused, read->HasSupportedVolumeDepth());
        }
        Recorder().ClearCalls();
        // A refused texture is in no manager, so these requests must lead to nothing.
        m_Manager->TriggerInitialization(*read);
        m_Manager->TriggerUpdate(*read);
        // Only the refused volume is run. The accepted one is as deep as the device allows, and a
        // frame would go through it slice by slice.
        if (refused)
        {
            NextFrame(0.016f);
            EXPECT_TRUE(Draws().empty());
            EXPECT_EQ(0, read->GetUpdateCount()) << "a refused texture is never updated";
        }
        // The fixture's manager is told explicitly, while the process-wide one loses the texture
        // through its destruction, which the last check confirms.
        m_Manager->Unregister(*read);
        DestroySingleObject(read);
        EXPECT_EQ(nullptr, engine->FindCustom(read));
    }
    // Takes the process-wide manager down again, as other tests start by asserting that there is
    // none.
    CustomRenderTextureManager::CleanupClass();
}

// The engine's graphics start makes the manager with the engine backend;
// awake custom textures join it, leave it when destroyed, and the device's
// end takes the manager down.
TEST_F(CustomRenderTextureTest, EngineGraphicsStartTheManagerAndTexturesJoinIt)
{
    ASSERT_EQ(nullptr, GetCustomRenderTextureManager());
    texturedeviceservices::OnEngineGraphicsInitialized();
    CustomRenderTextureManager* engine = GetCustomRenderTextureManager();
    ASSERT_NE(nullptr, engine);
    // The cast gives null for any other kind of backend.
    EXPECT_NE(nullptr, dynamic_cast<EngineCustomRenderTextureBackend*>(&engine->GetBackend()));

    // Created directly and not through the fixture, so it is destroyed by hand and m_Manager never
    // sees it.
    CustomRenderTexture* joined = Object::Produce<CustomRenderTexture>();
    joined->Reset();
    joined->SetRenderTextureDesc(Desc(16, 16));
    // The modes are left at their defaults, which is what makes the awakening request an update.
    joined->AwakeFromLoad(AwakeFromLoadMode(4));
    EXPECT_EQ(joined, engine->FindCustom(joined));
    // An update request of an on-load texture is drawn by the engine's update.
    EXPECT_EQ(1u, engine->GetPendingUpdateCount());
    // Forced, so it runs whatever frame the engine backend reports.
    engine->Update(true);
    EXPECT_EQ(1, joined->GetUpdateCount());
    EXPECT_TRUE(joined->IsCreated());
    DestroySingleObject(joined);
    EXPECT_EQ(nullptr, engine->FindCustom(joined));

    // A texture still awake when the device goes does not reach back into
    // the destroyed manager.
    CustomRenderTexture* survivor = Object::Produce<CustomRenderTexture>();
    survivor->Reset();
    survivor->SetRenderTextureDesc(Desc(16, 16));
    survivor->AwakeFromLoad(AwakeFromLoadMode(4));
    // The start also generated the built-in textures, which the device's end
    // forgets without destroying: this test destroys them.
    std::vector<Texture*> builtins;
    // Collected before the device's end, because the lookup cannot find them once they are
    // forgotten. Names that give no texture are skipped.
    for (const char* name : { "ZeltoNormalMap", "ZeltoWhite", "ZeltoBlack", "ZeltoRandomRotation", "ZeltoRed", "ZeltoGrey", "ZeltoLinearGrey",
                              "ZeltoGrayscaleRamp", "ZeltoHalo", "ZeltoAttenuation", "ZeltoBlackCube", "ZeltoDefault2D", "ZeltoDefault3D",
                              "ZeltoDefault2DArray", "ZeltoDefaultCubeArray", "ZeltoDefaultCube", "ZeltoDitherMask", "ZeltoDitherMask2D",
                              "ZeltoDitherMask3D", "ZeltoNHxRoughness" })
        if (Texture* texture = builtintex::FindBuiltinTexture(name))
            builtins.push_back(texture);
    texturedeviceservices::OnDeviceDestroying();
    EXPECT_EQ(nullptr, GetCustomRenderTextureManager());
    // Destroyed after its manager is gone: the texture must not try to leave a manager that no
    // longer exists.
    DestroySingleObject(survivor);
    for (Texture* texture : builtins)
        DestroySingleObject(texture);
}
} // namespace CustomRenderTextureTestsFile
