/*
 * Pairs the interned index of each stereo constant-buffer name with the byte size shaders must
 * declare, and hands out one shared table of those keys.
 */
#include "Runtime/GfxDevice/StereoConstantBuffers.h"

#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
    CbKey Key(const char* name, uint32_t size)
    {
        return MakeCbKey(static_cast<uint32_t>(ZezadoDad::FastPropertyName(name).index), size);
    }

    StereoConstantBufferKeys MakeKeys()
    {
        StereoConstantBufferKeys keys;
        keys.globals = Key("ZeltoStereoGlobals", kStereoGlobalsSize);
        keys.globalsLeftRight = Key("ZeltoStereoGlobals_LeftRight", kStereoGlobalsSize);
        keys.eyeIndex = Key("ZeltoStereoEyeIndex", kStereoEyeIndexSize);
        keys.eyeIndexLeft = Key("ZeltoEyeIndex_Left", kStereoEyeIndexSize);
        keys.eyeIndexRight = Key("ZeltoEyeIndex_Right", kStereoEyeIndexSize);
        keys.eyeIndices = Key("ZeltoStereoEyeIndices", kStereoEyeIndicesSize);
        keys.eyeIndicesLeftRight = Key("ZeltoStereoEyeIndices_LeftRight", kStereoEyeIndicesSize);
        keys.drawCallInfo = Key("ZeltoDrawCallInfo", kDrawCallInfoSize);
        return keys;
    }
}

const StereoConstantBufferKeys& GetStereoConstantBufferKeys()
{
    // The static is initialised by the first call only, so the names are interned once, and the
    // returned reference stays valid until static destruction.
    static const StereoConstantBufferKeys keys = MakeKeys();
    return keys;
}
