// The host's side of ZeltoUpdateDrawableSize: the engine hands back a Metal
// display-surface record, whose layer then takes the record's system size
// as its drawable size. Installed when the library loads, before any
// display exists.
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "PlatformDependent/CommonApple/ExternalSurfacesMTL.h"

namespace
{
    void UpdateDrawableSize(void* record)
    {
        auto* surface = static_cast<ZeltoDisplaySurfaceMTL*>(record);
        SetDrawableSizeMTL(surface, int(surface->systemWidth), int(surface->systemHeight));
    }

    [[maybe_unused]] const bool s_Installed = (SetDrawableSizeUpdaterMTL(&UpdateDrawableSize), true);
}
