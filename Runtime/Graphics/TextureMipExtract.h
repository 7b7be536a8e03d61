#pragma once
// Fills one mip level of every scaled or padded copy of a texture's pixels:
// the synchronous upload and the asynchronous file upload make the same
// copies the same way.
#include <cstdint>

struct SharedTextureData;

// Writes image `image`, mip `mip` of `destination` from the source mip that
// matches its size: scaled bilinearly (`scale`), or copied to the corner with
// the border repeated; compressed sources are copied block for block when
// `copyBlocks`, else decoded on the CPU first. Nothing happens for a mip the
// destination lacks or a source without bytes (logged). Any thread; the
// records belong to the caller.
void ExtractTextureMipLevel(SharedTextureData& destination, const SharedTextureData& source, int32_t image, int32_t mip, bool copyBlocks,
                            bool scale);
