#pragma once
// The Metal forms of the engine surfaces over the host's display buffers
// (C linkage, beside ExternalSurfaces.h's OpenGL ES forms):
//   ZeltoCreateExternalSurfaceMTL       a colour or depth surface over the
//                                       host's texture (created for a null
//                                       surface, else updated), of the
//                                       texture's size and format; memoryless
//                                       when the texture is and the device
//                                       supports it
//   ZeltoCreateExternalColorSurfaceMTL  the colour form, also holding the
//                                       resolve texture and pointing at the
//                                       host's display-surface record (whose
//                                       drawable the blit draws into)
//   ZeltoCreateExternalDepthSurfaceMTL  the depth form, also holding the
//                                       stencil texture
//   ZeltoUpdateDrawableSize             the display's Metal layer takes the
//                                       record's system size as its drawable
//                                       size, through the host's setter
//                                       (SetDrawableSizeUpdaterMTL)
// Surface calls return null (logged) without a Metal device or for a null
// description. Threads: the device's thread, or the main thread while a
// render worker owns the device: they take its ownership for the call.
#include "Runtime/GfxDevice/RenderSurface.h"

#include <memory>

namespace mtl { class Texture; }

// How the host sets a display-surface record's drawable size to its system
// size (the record is the host's own type).
using DrawableSizeUpdaterMTL = void (*)(void* displaySurface);
// Installs the host's setter; answers the previous one.
DrawableSizeUpdaterMTL SetDrawableSizeUpdaterMTL(DrawableSizeUpdaterMTL updater);

extern "C"
{
    RenderSurfaceBase* ZeltoCreateExternalSurfaceMTL(RenderSurfaceBase* surface, int isColor, const std::shared_ptr<mtl::Texture>& texture,
                                                     const RenderSurfaceDesc* desc);
    RenderSurfaceBase* ZeltoCreateExternalColorSurfaceMTL(RenderSurfaceBase* surface, const std::shared_ptr<mtl::Texture>& texture,
                                                          const std::shared_ptr<mtl::Texture>& resolveTexture, const RenderSurfaceDesc* desc,
                                                          void* displaySurface);
    RenderSurfaceBase* ZeltoCreateExternalDepthSurfaceMTL(RenderSurfaceBase* surface, const std::shared_ptr<mtl::Texture>& depthTexture,
                                                          const std::shared_ptr<mtl::Texture>& stencilTexture, const RenderSurfaceDesc* desc);
    void ZeltoUpdateDrawableSize(void* displaySurface);
}
