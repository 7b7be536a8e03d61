// Halos: handle assignment and reuse, culling, chunking, the near fade and
// the 21-vertex strip.
#include "Runtime/Camera/HaloGeometry.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HaloGeometryTestsFile
{

// Runs the halo code on the CPU alone: HaloManager's records are added, updated, deleted and
// culled, then single halos are turned into colours and vertices whose values are worked out by
// hand. The manager tests read the records back through GetHalos, and Handles reduces those to
// their handles in stored order. The geometry tests skip the manager and fill a HaloData directly,
// setting just the fields that the chosen path reads.
std::vector<int> Handles(const HaloManager& manager)
{
    std::vector<int> handles;
    for (const auto& halo : manager.GetHalos())
        handles.push_back(halo.handle);
    return handles;
}

TEST(HaloManager, HandlesStartAtOneAndFollowTheLastRecord)
{
    HaloManager manager;
    EXPECT_FALSE(manager.HasAnyHalos());
    EXPECT_EQ(1, manager.AddHalo(HaloManager::kLight));
    EXPECT_EQ(2, manager.AddHalo(HaloManager::kLight));
    EXPECT_EQ(3, manager.AddHalo(HaloManager::kLight));

    // Deleting from the middle leaves 3 as the last record, so the next handle is 3 + 1 = 4 and
    // the gap at 2 stays open.
    manager.DeleteHalo(2);
    EXPECT_EQ((std::vector<int>{1, 3}), Handles(manager));
    EXPECT_EQ(4, manager.AddHalo(HaloManager::kLight));

    HaloManager other;
    other.AddHalo(HaloManager::kLight);
    other.AddHalo(HaloManager::kLight);
    other.AddHalo(HaloManager::kLight);
    // Here the last record itself goes, leaving 2 at the end, so 3 is given out a second time. A
    // handle kept after its deletion can therefore name a newer halo.
    other.DeleteHalo(3);
    EXPECT_EQ(3, other.AddHalo(HaloManager::kLight));
    // Handles stay unique among live halos.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Handles(other));
}

TEST(HaloManager, UnknownHandlesChangeNothing)
{
    HaloManager manager;
    const int handle = manager.AddHalo(HaloManager::kLight);
    manager.DeleteHalo(7);
    // Colour, size and mask all differ from a new record's defaults, so a write to the wrong
    // record would show in the checks below.
    manager.UpdateHalo(7, nullptr, ColorRGBA32(1, 2, 3, 4), 9.0f, 4);
    ASSERT_EQ(1u, manager.GetHalos().size());
    const auto& halo = manager.GetHalos()[0];
    EXPECT_EQ(handle, halo.handle);
    EXPECT_EQ(0xFF000000u, halo.color.GetUInt32()); // opaque black
    EXPECT_EQ(1.0f, halo.size);
    EXPECT_EQ(1u, halo.layerMask);

    manager.UpdateHalo(handle, nullptr, ColorRGBA32(1, 2, 3, 4), 9.0f, 4);
    EXPECT_EQ(ColorRGBA32(1, 2, 3, 4).GetUInt32(), manager.GetHalos()[0].color.GetUInt32());
    EXPECT_EQ(9.0f, manager.GetHalos()[0].size);
    EXPECT_EQ(4u, manager.GetHalos()[0].layerMask);
}

TEST(HaloManager, CullingKeepsHalosAtLeastTheirSizeInFrontOnVisibleLayers)
{
    HaloManager manager;
    // The layer field is a mask, not a layer number: 8 is bit 3, which 0x7 lacks, while 1 is in
    // it.
    struct Case { float z; uint32_t layer; bool visible; };
    const Case cases[] = {
        {-2.0f, 1, true},   // exactly size in front
        {-1.99f, 1, false}, // closer than size
        {3.0f, 1, false},   // behind the camera
        {-10.0f, 1, true},
        {-10.0f, 8, false}, // layer the camera does not see
    };
    std::vector<Vector3f> positions;
    for (const Case& c : cases)
    {
        const int handle = manager.AddHalo(HaloManager::kLight);
        manager.UpdateHalo(handle, nullptr, ColorRGBA32(255, 255, 255, 255), 2.0f, c.layer);
        positions.push_back(Vector3f(0, 0, c.z));
    }
    Matrix4x4f view;
    // With an identity view the positions are already in view space, where in front of the camera
    // means negative z.
    view.SetIdentity();
    dynamic_array<uint32_t> visible(kMemRenderer);
    manager.CullHalos(positions.data(), view, 0x7, visible);
    // The visible list holds indexes into the halo array, here 0 and 3, not the handles 1 and 4.
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < std::size(cases); ++i)
        if (cases[i].visible)
            expected.push_back(i);
    EXPECT_EQ(expected, std::vector<uint32_t>(visible.begin(), visible.end()));
    // Culling also stores the view-space position in the record, which the mono vertex path reads
    // later.
    EXPECT_EQ(-10.0f, manager.GetHalos()[3].viewPosition.z);
}

TEST(HaloGeometry, SixtyFiveHalosMakeTwoChunks)
{
    EXPECT_EQ(0, GetHaloChunkCount(0));
    EXPECT_EQ(1, GetHaloChunkCount(64));
    ASSERT_EQ(2, GetHaloChunkCount(65));
    // A chunk holds 64 halos of 21 vertices, 64 * 21 = 1344; the 65th halo is alone in chunk 1.
    EXPECT_EQ(1344, GetHaloChunkVertexCount(65, 0));
    EXPECT_EQ(21, GetHaloChunkVertexCount(65, 1));
}

TEST(HaloGeometry, NearFadeRunsFromFullAtTwiceSizeToOne256thAtSize)
{
    const ColorRGBA32 white(255, 255, 255, 255);
    EXPECT_EQ(white.GetUInt32(), ApplyHaloNearFade(white, -2.0f, 1.0f).GetUInt32());
    EXPECT_EQ(white.GetUInt32(), ApplyHaloNearFade(white, -5.0f, 1.0f).GetUInt32());
    // Factor 1/256 at exactly size in front: 255 * 1 >> 8 = 0; 200 likewise.
    const ColorRGBA32 atSize = ApplyHaloNearFade(ColorRGBA32(255, 200, 100, 255), -1.0f, 1.0f);
    EXPECT_EQ(0u, atSize.GetUInt32());
    // Half way: t = 1.5 * 255 - 255 + 0.5 = 128 -> factor 129.
    const ColorRGBA32 half = ApplyHaloNearFade(ColorRGBA32(200, 100, 0, 255), -1.5f, 1.0f);
    // 200 * 129 = 25800, and shifting right by 8 gives 100. Alpha fades by the same factor, from
    // 255 to 128.
    EXPECT_EQ((200 * 129) >> 8, half.r);
    EXPECT_EQ((100 * 129) >> 8, half.g);
    EXPECT_EQ((255 * 129) >> 8, half.a);
}

TEST(HaloGeometry, MonoStripIsEightFanTrianglesAroundTheRaisedCentre)
{
    HaloManager::HaloData halo;
    halo.viewPosition = Vector3f(1, 2, -10);
    halo.size = 3.0f;
    halo.color = ColorRGBA32(10, 20, 30, 40);
    HaloVertex v[kHaloVertexCount];
    WriteHaloVertices(v, halo, false, Vector3f(0, 0, 0), false);

    // The centre is raised by a third of the size towards the camera: -10 + 0.999 = -9.001.
    const Vector3f centre(1, 2, -10 + 0.333f * 3.0f);
    // Nine entries for eight outline points: the last repeats the first to close the fan.
    const int ring[9][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (int i = 0; i < kHaloVertexCount; ++i)
    {
        EXPECT_EQ(ColorRGBA32(10, 20, 30, 40).GetUInt32(), v[i].color.GetUInt32());
        // Ring points sit at the even indexes 2 to 18 and the centre fills the other twelve. Each
        // ring, centre, ring triple is a real triangle; the doubled centres at both ends give
        // zero-area triangles, so halos can follow one another in one strip.
        const bool isRing = i >= 2 && i <= 18 && i % 2 == 0;
        if (!isRing)
        {
            EXPECT_NEAR(centre.z, v[i].position.z, 1e-5f) << i;
            EXPECT_EQ(1.0f, v[i].position.x) << i;
            EXPECT_EQ(0.5f, v[i].uv.x);
            EXPECT_EQ(0.5f, v[i].uv.y);
            continue;
        }
        // Vertex 12 maps to ring[5] = (1, 1), so it lies at (4, 5, -10) with uv (1, 1).
        const int* p = ring[(i - 2) / 2];
        EXPECT_EQ(1.0f + p[0] * 3.0f, v[i].position.x) << i;
        EXPECT_EQ(2.0f + p[1] * 3.0f, v[i].position.y) << i;
        EXPECT_EQ(-10.0f, v[i].position.z) << i;
        EXPECT_EQ((p[0] + 1) * 0.5f, v[i].uv.x) << i;
        EXPECT_EQ((p[1] + 1) * 0.5f, v[i].uv.y) << i;
    }
}

TEST(HaloGeometry, LinearSpaceConvertsColourButNotAlpha)
{
    HaloManager::HaloData halo;
    halo.viewPosition = Vector3f(0, 0, -10);
    // 255 and 0 are the same in both colour spaces, so the 128 in green is what reveals the
    // conversion, and the 128 in alpha shows that it is left out.
    halo.color = ColorRGBA32(255, 128, 0, 128);
    HaloVertex v[kHaloVertexCount];
    WriteHaloVertices(v, halo, false, Vector3f(0, 0, 0), true);
    EXPECT_EQ(255, v[0].color.r);
    EXPECT_EQ(55, v[0].color.g); // sRGB 128 -> 0.2159 linear
    EXPECT_EQ(0, v[0].color.b);
    EXPECT_EQ(128, v[0].color.a);
}

TEST(HaloGeometry, StereoHaloFacesTheCamera)
{
    HaloManager::HaloData halo;
    // The stereo path works from the world position and the camera position, so viewPosition is
    // left unset.
    halo.worldPosition = Vector3f(5, 0, 0);
    halo.size = 2.0f;
    HaloVertex v[kHaloVertexCount];
    // The camera looks along +x towards the halo.
    WriteHaloVertices(v, halo, true, Vector3f(0, 0, 0), false);
    // The centre is pulled towards the camera; the ring stays in the plane x = 5.
    EXPECT_NEAR(5.0f - 0.333f * 2.0f, v[0].position.x, 1e-5f);
    for (int i = 2; i <= 18; i += 2)
        EXPECT_NEAR(5.0f, v[i].position.x, 1e-5f) << i;
    // P(1, 1) is a corner: size away on both in-plane axes.
    EXPECT_NEAR(2.0f, std::fabs(v[12].position.y), 1e-5f);
    // Absolute values, because the test leaves open which way the two in-plane axes point.
    EXPECT_NEAR(2.0f, std::fabs(v[12].position.z), 1e-5f);
}

}
