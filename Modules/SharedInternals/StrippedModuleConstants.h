#pragma once
// The constant values the stripped modules carry (2D and 3D physics,
// navigation, visual effects, cloth, particles, sprite shapes, the skinned
// mesh manager). All are constant-initialised: nothing runs at load for
// them, and no module of this library reads them yet.
#include <cstdint>

namespace strippedmodules
{
    // The state words of a generator seeded with one word, the engine's
    // way: each word is the previous one times 1812433253 plus 1.
    struct RandomState
    {
        uint32_t words[4];
    };
    constexpr RandomState SeededRandomState(uint32_t seed)
    {
        RandomState s{{seed, 0, 0, 0}};
        for (int i = 1; i < 4; ++i)
            s.words[i] = s.words[i - 1] * 1812433253u + 1u;
        return s;
    }
    // The visual-effect generator (seed 0) and the cloth generator (seed 1).
    inline constexpr RandomState kVFXRandomState = SeededRandomState(0);
    inline constexpr RandomState kClothRandomState = SeededRandomState(1);

    // Bounding-box epsilon of both physics modules, per lane.
    inline constexpr float kPhysicsAABBEpsilon[4] = {1e-5f, 1e-5f, 1e-5f, 1e-5f};
    // Scene query hit flags of the 3D physics queries.
    inline constexpr uint32_t kPhysicsHitFlags = 11;
    // The largest sphere radius the 3D physics sweeps accept (bits 0x5A60B17F).
    inline constexpr float kLargestSafeSphereRadius = 1.5811388e16f;

    // Navigation obstacles' default cylinder and box extents.
    inline constexpr float kObstacleCylinderExtents[3] = {0.5f, 1.0f, 0.5f};
    inline constexpr float kObstacleBoxExtents[3] = {0.5f, 0.5f, 0.5f};

    // Sprite shapes: axis flips and the four corner directions.
    inline constexpr float kReverseXY[2] = {-1, 1};
    inline constexpr float kReverseXYZ[3] = {-1, 1, 0};
    inline constexpr float kCornerDirs[4][3] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};

    // The skinned mesh manager's splash background colours, RGBA in 0..1.
    inline constexpr float kEbonyClayBackgroundColor[4] = {34 / 255.0f, 44 / 255.0f, 54 / 255.0f, 1.0f};
    inline constexpr float kDefaultSplashBackgroundColor[4] = {35 / 255.0f, 31 / 255.0f, 32 / 255.0f, 1.0f};

    // Particle noise: the hash mask and the 2D and 3D gradient tables.
    inline constexpr uint32_t kNoiseHashMask[4] = {255, 255, 255, 255};
    inline constexpr float kSqrtHalf = 0.70710677f;
    inline constexpr float kNoiseGradients2D[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                                      {kSqrtHalf, kSqrtHalf}, {-kSqrtHalf, kSqrtHalf}, {kSqrtHalf, -kSqrtHalf}, {-kSqrtHalf, -kSqrtHalf}};
    inline constexpr float kNoiseGradients3D[16][3] = {
        {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
        {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 1}, {0, -1, -1},
    };
    // A particle material's default colour: every bit set.
    inline constexpr uint32_t kParticleDefaultMaterialColor = 0xFFFFFFFFu;
}

namespace strippedmodules
{
    // The immediate-mode GUI's clip rectangles, x, y, width, height: the
    // root clip reaches far beyond any screen so that nothing is clipped
    // before a window sets its own, and is offset back by the same amount.
    struct GUIClipRectangle
    {
        float x, y, width, height;
    };
    inline constexpr GUIClipRectangle kRootGUIClipRect = {-10000, -10000, 40000, 40000};
    inline constexpr float kRootGUIClipOffset[2] = {10000, 10000};
    inline constexpr float kRootGUIClipSecondOffset[2] = {0, 0};
    inline constexpr GUIClipRectangle kGUIClipRect = {0, 0, 1, 1};
    inline constexpr int kTempGUIContentCount = 4;

    // The advertising settings' mark of a missing game identifier.
    inline constexpr char kInvalidGameId[] = "Invalid Game Id";

    // Where the 3D physics diagnostic output would be sent: this machine.
    inline constexpr char kPhysicsVisualDebuggerAddress[] = "127.0.0.1";

}
