// The host's answer to the engine's ZeltoUpdateDrawableSize: a Metal
// display's layer takes the record's system size as its drawable size.
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Platform/Metal/MetalLayer.h"
#include "PlatformDependent/CommonApple/ExternalSurfacesMTL.h"

#include <gtest/gtest.h>

#include <memory>

namespace DrawableSizeLinkTestsFile
{
TEST(DrawableSizeLink, TheLayerTakesTheRecordsSystemSize)
{
    ZeltoDisplaySurfaceMTL surface;
    surface.layer = std::make_shared<mtl::Layer>();
    surface.systemWidth = 750;
    surface.systemHeight = 1334;
    ZeltoUpdateDrawableSize(&surface);
    EXPECT_EQ(surface.layer->drawableWidth, 750);
    EXPECT_EQ(surface.layer->drawableHeight, 1334);
    // A record without a layer is left alone.
    ZeltoDisplaySurfaceMTL bare;
    bare.systemWidth = 10;
    ZeltoUpdateDrawableSize(&bare);
    EXPECT_EQ(bare.layer, nullptr);
}
} // namespace DrawableSizeLinkTestsFile
