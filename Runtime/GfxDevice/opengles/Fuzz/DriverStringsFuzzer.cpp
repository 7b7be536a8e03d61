// Brings the API up on a driver whose version, renderer, vendor and
// extension strings are arbitrary bytes. Whatever the strings, bring-up must
// not crash, must not raise the level above the request, and the extension
// bits must agree with asking the driver name by name.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0)
        return 0;
    const GfxDeviceLevelGL requested = static_cast<GfxDeviceLevelGL>(1 + input[0] % 13);
    std::string lines[3];
    std::vector<std::string> extensions;
    size_t field = 0;
    std::string current;
    for (size_t i = 1; i <= inputSize; ++i)
    {
        if (i == inputSize || input[i] == '\n')
        {
            if (field < 3)
                lines[field] = current;
            else
                extensions.push_back(current);
            ++field;
            current.clear();
        }
        else if (input[i] != '\0')
        {
            current.push_back(static_cast<char>(input[i]));
        }
    }

    FakeDriverGLES fake;
    const bool es2 = lines[0].find("OpenGL ES 2") != std::string::npos;
    fake.SetProfile(es2 ? 2 : 3, 0, lines[2].c_str(), lines[1].c_str());
    fake.version = lines[0];
    fake.extensions = extensions;
    if (requested >= kGfxLevelCore32)
        fake.integers[GL_STEREO] = 0;
    {
        ScopedLogCapture quiet;
        ApiGLES api(&FakeDriverGLES::GetProcAddress);
        GraphicsCaps caps;
        GraphicsCapsGLES glesCaps;
        GfxDeviceLevelGL level = requested;
        if (api.Init(1, &level, caps, glesCaps))
        {
            if (level > requested || level < kGfxLevelES2)
                __builtin_trap();
            for (int i = 0; i < GLExt::kGLExtensionCount; ++i)
            {
                const auto extension = static_cast<GLExt::ActualEnumType>(i);
                if (HasExtension(extension) && !api.QueryExtensionSlow(GetExtensionName(extension)))
                    __builtin_trap();
            }
        }
        ResetGraphicsCapsGLESForTests();
    }
    InitializeExtensions(ExtensionNameList());
    return 0;
}
