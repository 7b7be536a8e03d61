// Lens flares: entry reuse with per-camera visibility, the fade steps, the
// texture-layout UV table, element quads and indices.
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Math/ColorSpaceConversion.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace FlareGeometryTestsFile
{

TEST(FlareManager, ReleasedEntriesAreReusedWithVisibilityReset)
{
    FlareManager manager;
    // This reference stays in use after flares and a second camera are added, so the manager has
    // to keep a camera's array at a stable address while it grows.
    dynamic_array<float>& camera = manager.GetOrCreateCameraVisibility(11);
    EXPECT_EQ(0, manager.AddFlare(FlareManager::kLight));
    EXPECT_EQ(1, manager.AddFlare(FlareManager::kLight));
    ASSERT_EQ(2u, camera.size());
    // Distinct non-zero values, so that clearing slot 0 can be told apart from clearing the whole
    // array.
    camera[0] = 0.7f;
    camera[1] = 0.4f;

    // A camera created later gets a zero per existing entry.
    dynamic_array<float>& late = manager.GetOrCreateCameraVisibility(12);
    ASSERT_EQ(2u, late.size());
    late[0] = 0.9f;

    // Releasing only marks the entry unused. The next AddFlare hands back handle 0 instead of
    // appending, which leaves handle 1 valid.
    manager.ReleaseFlare(0);
    EXPECT_FALSE(manager.GetEntries()[0].used);
    EXPECT_EQ(0, manager.AddFlare(FlareManager::kLensFlare));
    EXPECT_TRUE(manager.GetEntries()[0].used);
    // The reused slot is cleared for both cameras; otherwise the new flare would start at the old
    // one's 0.7 and 0.9 instead of fading in from 0.
    EXPECT_EQ(0.0f, camera[0]);
    EXPECT_EQ(0.0f, late[0]);
    EXPECT_EQ(0.4f, camera[1]);
    // The reused entry keeps its owner kind until it is updated.
    EXPECT_EQ(FlareManager::kLight, manager.GetEntries()[0].ownerType);

    // No free entry is left, so this one is appended and both cameras' arrays grow with it: a
    // handle indexes the entries and each camera's values alike.
    EXPECT_EQ(2, manager.AddFlare(FlareManager::kLensFlare));
    EXPECT_EQ(3u, camera.size());
    EXPECT_EQ(3u, late.size());
    // Defaults of an entry that was never updated. Unlike a reused entry, an appended one takes
    // its owner kind at once.
    const FlareManager::FlareEntry& fresh = manager.GetEntries()[2];
    EXPECT_EQ(3.0f, fresh.fadeSpeed);
    EXPECT_EQ(0xFFFFFFFFu, fresh.ignoredLayerMask);
    EXPECT_EQ(FlareManager::kLensFlare, fresh.ownerType);

    // Looking up does not create: an unknown camera and a removed one both give null.
    EXPECT_EQ(nullptr, manager.FindCameraVisibility(99));
    manager.RemoveCamera(12);
    EXPECT_EQ(nullptr, manager.FindCameraVisibility(12));
}

TEST(FlareManager, UpdateStoresSettingsAndIgnoresUnknownHandles)
{
    FlareManager manager;
    const int handle = manager.AddFlare(FlareManager::kLight);
    // With one entry, handle 5 is past the end. The call must change nothing, which entry 0 still
    // holding flare 0 shows.
    manager.UpdateFlare(handle + 5, 7, nullptr, true, 2.0f, ColorRGBAf(1, 0, 0, 1), 4.0f, 1, 2);
    EXPECT_EQ(0, manager.GetEntries()[0].flare);
    // The last two arguments differ (1 and 2) so that the check below proves the ignored mask
    // comes from the last one.
    manager.UpdateFlare(handle, 7, nullptr, true, 2.0f, ColorRGBAf(1, 0, 0, 1), 4.0f, 1, 2);
    const FlareManager::FlareEntry& entry = manager.GetEntries()[0];
    EXPECT_EQ(7, entry.flare);
    EXPECT_TRUE(entry.directional);
    EXPECT_EQ(2.0f, entry.brightness);
    EXPECT_EQ(4.0f, entry.fadeSpeed);
    EXPECT_EQ(2u, entry.ignoredLayerMask);
}

TEST(FlareGeometry, VisibilityFadesInAtSpeedAndOutAtHalfSpeed)
{
    struct Case { float current, target, speed, dt, expected; };
    // The full step is speed x dt = 0.3 and the step out is 0.15, so 1.0 falls to 0.85, while 0.1
    // would pass below 0 and is clamped.
    const Case cases[] = {
        {0.0f, 1.0f, 3.0f, 0.1f, 0.3f},
        {0.9f, 1.0f, 3.0f, 0.1f, 1.0f},   // clamped at 1
        {1.0f, 0.0f, 3.0f, 0.1f, 0.85f},  // half the step fading out
        {0.1f, 0.0f, 3.0f, 0.1f, 0.0f},   // clamped at 0
        {0.5f, 0.5f, 3.0f, 0.1f, 0.5f},   // equal: unchanged
        {0.0f, 1.0f, 3.0f, 1.0f, 1.0f},   // outside play mode dt is 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, StepFlareVisibility(c.current, c.target, c.speed, c.dt), 1e-6f)
            << c.current << " -> " << c.target;
    // Fading out takes twice as many steps as fading in.
    float v = 0.0f;
    // The steps are 0.25 in and 0.125 out, both exact in binary, so the loops land exactly on 1
    // and 0 and the counts 4 and 8 do not depend on rounding.
    int in = 0, out = 0;
    while (v < 1.0f) { v = StepFlareVisibility(v, 1.0f, 2.0f, 0.125f); ++in; }
    while (v > 0.0f) { v = StepFlareVisibility(v, 0.0f, 2.0f, 0.125f); ++out; }
    EXPECT_EQ(4, in);
    EXPECT_EQ(8, out);
}

struct UVCase
{
    int layout, image;
    float ulo, vlo, uhi, vhi; // v from the top
};

TEST(FlareGeometry, LayoutTableGivesInsetFlippedRectangles)
{
    // The inset differs per axis, so a swap of u and v shows. Layout 0, image 1 is the cell u 0 to
    // 0.5, v 0.5 to 0.75, which shrinks to 0.01 to 0.49 and 0.52 to 0.73. Images 0 to 2 of layout
    // 1 keep their low edges without an inset.
    const Vector2f h(0.01f, 0.02f);
    const UVCase cases[] = {
        {0, 0, 0.01f, 0.02f, 0.99f, 0.48f},
        {0, 1, 0.01f, 0.52f, 0.49f, 0.73f},
        {0, 2, 0.51f, 0.52f, 0.99f, 0.73f},
        {0, 4, 0.51f, 0.77f, 0.99f, 0.98f},
        {1, 0, 0.0f, 0.0f, 0.99f, 0.48f},
        {1, 1, 0.0f, 0.5f, 0.49f, 0.73f},
        {1, 2, 0.0f, 0.75f, 0.49f, 0.98f},
        {1, 3, 0.51f, 0.52f, 0.74f, 0.605f},
        {1, 4, 0.76f, 0.52f, 0.99f, 0.605f},
        {1, 10, 0.76f, 0.895f, 0.99f, 0.98f},
        {2, 0, 0.01f, 0.02f, 0.99f, 0.98f},
        {3, 1, 0.51f, 0.02f, 0.99f, 0.48f},
        {3, 2, 0.01f, 0.52f, 0.49f, 0.98f},
        {4, 5, 2.0f / 3 + 0.01f, 1.0f / 3 + 0.02f, 0.99f, 2.0f / 3 - 0.02f},
    };
    for (const UVCase& c : cases)
    {
        Vector2f uv0, uv1;
        GetFlareElementUVs(c.layout, c.image, h, uv0, uv1);
        EXPECT_NEAR(c.ulo, uv0.x, 1e-6f) << c.layout << "/" << c.image;
        // The table measures v from the top but the function returns it from the bottom, so uv0 is
        // the top edge: 0.02 becomes 0.98.
        EXPECT_NEAR(1.0f - c.vlo, uv0.y, 1e-6f) << c.layout << "/" << c.image;
        EXPECT_NEAR(c.uhi, uv1.x, 1e-6f) << c.layout << "/" << c.image;
        EXPECT_NEAR(1.0f - c.vhi, uv1.y, 1e-6f) << c.layout << "/" << c.image;
    }
}

TEST(FlareGeometry, MonoElementCornersAndUVs)
{
    FlareVertex v[4];
    const ColorRGBA32 colour(1, 2, 3, 4);
    // The size vector (2, 1) is a half diagonal. Corners 0 and 2 are the centre minus and plus it;
    // corners 1 and 3 use its perpendicular, (1, -2) and (-1, 2), so one vector sets both size and
    // rotation.
    SetupMonoFlareElement(v, Vector2f(2, 1), Vector2f(0.1f, 0.9f), Vector2f(0.4f, 0.6f), colour, Vector3f(10, 20, -5));
    const float expected[4][5] = {
        {8, 19, 0.4f, 0.9f, 0}, {11, 18, 0.1f, 0.9f, 0}, {12, 21, 0.1f, 0.6f, 0}, {9, 22, 0.4f, 0.6f, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i][0], v[i].position.x) << i;
        EXPECT_EQ(expected[i][1], v[i].position.y) << i;
        EXPECT_EQ(-5.0f, v[i].position.z);
        EXPECT_EQ(expected[i][2], v[i].uv.x) << i;
        EXPECT_EQ(expected[i][3], v[i].uv.y) << i;
        EXPECT_EQ(colour.GetUInt32(), v[i].color.GetUInt32());
    }
}

TEST(FlareGeometry, IndicesAreTwoTrianglesPerQuad)
{
    uint16_t indices[12];
    WriteFlareIndices(indices, 2);
    // Quad n uses vertices 4n to 4n + 3 and is split along the diagonal from its corner 0 to its
    // corner 2.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], indices[i]) << i;
}

// Identity matrices make view space equal world space, so expected positions can be worked out by
// hand. The caller still has to set elementCount.
FlareRenderHeader MonoHeader(const Vector3f& position, float brightness)
{
    FlareRenderHeader header;
    header.view.SetIdentity();
    header.inverseView.SetIdentity();
    header.position = position;
    header.brightness = brightness;
    header.textureLayout = 2; // the whole texture
    header.twiceNear = 0.6f;
    return header;
}

TEST(FlareGeometry, ElementsSitAlongTheLineFromTheSourceThroughTheViewCentre)
{
    FlareRenderHeader header = MonoHeader(Vector3f(3, 4, -10), 1.0f);
    header.color = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
    // The second value, t, scales the source's x and y by 1 - t: (3, 4) at 0, (1.5, 2) at 0.5 and
    // (0, 0) at 1, with z left at -10.
    const FlareElement elements[] = {
        {0, 0.0f, 10.0f, ColorRGBAf(1, 0.5f, 0, 1), false, false, false, false}, // on the source
        {0, 1.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), false, true, false, false},     // view centre, rotated
        {0, 0.5f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, false, false, false},     // light colour, no fade
    };
    header.elementCount = 3;
    FlareVertex v[12];
    uint16_t indices[18];
    WriteFlareGeometry(header, elements, v, indices, false);

    // a = size x z x 0.01 = -1: an axis-aligned square of half side 1.
    EXPECT_FLOAT_EQ(4.0f, v[0].position.x);
    // Depth is negative in view space, so a is too, and corner 0 (centre minus a) lands at the top
    // right. That corner carries uv1.x and uv0.y, the image's top right, so the picture stands
    // upright.
    EXPECT_FLOAT_EQ(5.0f, v[0].position.y);
    EXPECT_FLOAT_EQ(2.0f, v[2].position.x);
    EXPECT_FLOAT_EQ(3.0f, v[2].position.y);
    EXPECT_FLOAT_EQ(-10.0f, v[0].position.z);
    EXPECT_EQ(ColorRGBA32(255, 128, 0, 255).GetUInt32(), v[0].color.GetUInt32());
    // Rotated: one diagonal along the screen direction (0.6, 0.8), 1.4 long.
    EXPECT_NEAR(0.84f, v[4].position.x, 1e-5f);
    // The source's (3, 4) has length 5, giving the direction (0.6, 0.8); times 1.4 that is (0.84,
    // 1.12).
    EXPECT_NEAR(1.12f, v[4].position.y, 1e-5f);
    EXPECT_NEAR(-0.84f, v[6].position.x, 1e-5f);
    // Half way between the source and the view axis, at the source's depth.
    EXPECT_FLOAT_EQ(1.5f + 1.0f, v[8].position.x);
    EXPECT_FLOAT_EQ(2.0f + 1.0f, v[8].position.y);
    EXPECT_FLOAT_EQ(-10.0f, v[8].position.z);
    // The light's colour replaces the element's white: 0.2 x 255 = 51, 0.4 gives 102 and 0.6 gives
    // 153.
    EXPECT_EQ(ColorRGBA32(51, 102, 153, 255).GetUInt32(), v[8].color.GetUInt32());
    // Element order is kept: the third quad's six indices start at 12 and its vertices at 8.
    EXPECT_EQ(8, indices[12]);
    EXPECT_EQ(11, indices[17]);
}

TEST(FlareGeometry, BrightnessFogZoomAndFadeScaleTheElements)
{
    FlareRenderHeader header = MonoHeader(Vector3f(0, 1, -10), 0.5f);
    header.color = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
    const FlareElement elements[] = {
        {0, 0.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), false, false, true, false}, // zoom: a = -0.5
        {0, 0.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, false, false, true},  // light colour faded
    };
    header.elementCount = 2;
    FlareVertex v[8];
    // A null index pointer writes the vertices only.
    WriteFlareGeometry(header, elements, v, nullptr, false);
    // Without zoom a would be -1; the brightness of 0.5 halves it, so corner 0 sits at x = 0.5.
    EXPECT_FLOAT_EQ(0.5f, v[0].position.x);
    // Brightness is converted to gamma space before it scales the colour, alpha included. The
    // first element is dimmed although its fade flag is off.
    const float g = LinearToGammaSpace(0.5f);
    const uint8_t white = uint8_t(g * 255.0f + 0.5f);
    EXPECT_EQ(white, v[0].color.r);
    EXPECT_EQ(white, v[0].color.a);
    EXPECT_EQ(uint8_t(0.4f * g * 255.0f + 0.5f), v[4].color.g);

    // Fog dims the brightness by the fog factor at the source's depth.
    header.useFog = true;
    header.fogDensity = 0.1f;
    WriteFlareGeometry(header, elements, v, nullptr, false);
    // The fog factor is exp(-0.1 x 10) = exp(-1). It multiplies the linear brightness, so it has
    // to be applied before the gamma conversion.
    const float fogged = LinearToGammaSpace(0.5f * std::exp(-1.0f));
    EXPECT_EQ(uint8_t(fogged * 255.0f + 0.5f), v[0].color.r);
}

TEST(FlareGeometry, DirectionalSourceSitsTwiceTheNearDistanceTowardsTheLight)
{
    // The light shines along +z, so the source is behind it at -z: straight
    // ahead of a camera looking down -z, where the screen direction falls
    // back to (1, 0).
    FlareRenderHeader header = MonoHeader(Vector3f(0, 0, 1), 1.0f);
    // For a directional source the header's position holds a direction: (0, 0, 1) negated and
    // scaled by twiceNear puts the source at (0, 0, -0.6).
    header.directional = true;
    header.elementCount = 1;
    const FlareElement element = {0, 0.0f, 100.0f, ColorRGBAf(1, 1, 1, 1), false, true, false, false};
    FlareVertex v[4];
    WriteFlareGeometry(header, &element, v, nullptr, false);
    // This gives -0.84. With the fallback direction (1, 0) the whole offset is along x, so corner
    // 0 is at (0.84, 0); a source on the axis has no screen direction of its own to normalise.
    const float a = 100.0f * -0.6f * 0.01f * 1.4f;
    EXPECT_NEAR(0.0f - a, v[0].position.x, 1e-5f);
    EXPECT_NEAR(0.0f, v[0].position.y, 1e-5f);
    EXPECT_FLOAT_EQ(-0.6f, v[0].position.z);
}

}

