#pragma once
// The map from a device render surface back to the render texture that owns
// it, so code holding only a surface (the device's active targets) can find
// the texture. Render textures record their colour and depth surfaces when
// they create them and remove them when they destroy them.
//
// Threads: any. Writers take the reader-writer spin lock exclusively,
// readers share it. The map is made by Initialize (or by the first Update)
// and freed by Cleanup; Query before either answers null.
struct RenderSurfaceBase;
class RenderTexture;

namespace RenderTextureMap
{
    void Initialize();
    void Cleanup();
    // A null surface is ignored; an existing entry gets the new texture.
    void Update(const RenderSurfaceBase* surface, RenderTexture* texture);
    void Remove(const RenderSurfaceBase* surface);
    RenderTexture* Query(const RenderSurfaceBase* surface);
    // Entries held (tests).
    unsigned long GetCountForTests();
}
