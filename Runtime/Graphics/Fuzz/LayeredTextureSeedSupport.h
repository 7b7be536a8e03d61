#pragma once
// What the layered-texture seed writers share: a texture made with
// InitTexture(a, b, c, format, flags, 0), its bytes filled with a pattern,
// written by its own transfer after the selector byte.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/LayeredTexture.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

namespace layeredseeds
{
    // False when the texture could not be made or the seed not written.
    template<class Kind>
    bool WriteSeed(const char* folder, const std::string& name, uint8_t selector, int32_t a, int32_t b, int32_t c, GraphicsFormat format,
                   uint32_t flags, uint8_t step)
    {
        Kind* texture = Object::Produce<Kind>();
        if (!texture->InitTexture(a, b, c, format, flags, 0))
        {
            DestroySingleObject(texture);
            return false;
        }
        for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
            texture->GetImageData()[i] = uint8_t(i * step);
        const dynamic_array<uint8_t> bytes = WriteForm(*texture);
        DestroySingleObject(texture);
        std::vector<uint8_t> seed(1, selector);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return fuzzseeds::WriteSeed(folder, name, seed);
    }
}
