/*
 * Checks that a newly built recording device reports an identity world matrix, with zero
 * tolerance.
 */
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <gtest/gtest.h>

TEST(GfxDeviceTransform, StartsWithIdentityWorld)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    EXPECT_TRUE(CompareApproximately(device.GetWorldMatrix(), Matrix4x4f::identity, 0.0f));
}
