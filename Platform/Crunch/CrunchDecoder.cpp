/*
 * Routes callers to an installed decoder table, or to a built-in one whose functions refuse
 * everything, so no caller has to test for null.
 */
#include "Platform/Crunch/CrunchDecoder.h"

namespace crunch
{
    namespace
    {
        Context RefuseBegin(const void*, size_t) { return nullptr; }
        bool RefuseInfo(Context, TextureInfo&) { return false; }
        bool RefuseUnpack(Context, void**, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
        bool RefuseEnd(Context) { return false; }

        const Decoder kRefusingDecoder = { &RefuseBegin, &RefuseInfo, &RefuseUnpack, &RefuseEnd };
        const Decoder* s_Decoder = &kRefusingDecoder;
    }

    const Decoder& GetCrunchDecoder()
    {
        return *s_Decoder;
    }

    const Decoder* SetCrunchDecoder(const Decoder* decoder)
    {
        const Decoder* previous = s_Decoder;
        s_Decoder = decoder != nullptr ? decoder : &kRefusingDecoder;
        // The default is reported as null, so the result can be passed back to restore the earlier
        // state.
        return previous == &kRefusingDecoder ? nullptr : previous;
    }
}
