#pragma once
// Turns Crunch-compressed texture data into plain block data (DXT or ETC) for
// a texture's mip levels, through the Crunch decoder layer
// (Platform/Crunch). Without an installed decoder every container is refused
// with "Failed getting crunch texture info.".
//
// Contract: returns a buffer allocated under `label` (16-byte aligned), owned
// by the caller, holding `imageCount` images of levels firstMip..mipCount-1;
// `size` becomes its byte size and `format` the plain block format. Null on
// failure, with the error logged and nothing allocated. Any thread.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>

uint8_t* DecompressCrunch(const void* data, uint64_t& size, TextureFormat& format, int32_t mipCount, int32_t width, int32_t height,
                          int32_t imageCount, MemLabelId label, int32_t firstMip);
