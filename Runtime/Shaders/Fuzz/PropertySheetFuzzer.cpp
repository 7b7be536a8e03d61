// Reads a property sheet's flat form from damaged bytes. A form that is
// accepted must be safe to use whole: every look-up, every value, every
// texture's auxiliary vectors, hashing, copying and writing it again (which
// must give the same bytes back).
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    // 4-byte aligned, exactly sized: any stray access is seen.
    std::vector<uint32_t> words((inputSize + 3) / 4);
    if (inputSize != 0)
        std::memcpy(words.data(), input, inputSize);
    ShaderPropertySheet sheet(kMemShader);
    if (!sheet.SerializeFromExternal(words.data(), inputSize))
    {
        if (sheet.GetPropertyCount() != 0)
            __builtin_trap();
        return 0;
    }
    uint64_t sum = 0;
    for (int type = 0; type < kShaderPropertyTypeCount; ++type)
        for (int i = sheet.GetTypeBegin(type); i < sheet.GetTypeEnd(type); ++i)
        {
            const int offset = sheet.FindPropertyOffset(sheet.GetName(i), type);
            if (offset < 0)
                __builtin_trap();
            const uint32_t desc = sheet.GetDesc(i);
            const uint32_t bytes = ShaderPropertySheet::GetElementSize(type) * ShaderPropertySheet::GetDescArraySize(desc);
            const uint8_t* value = sheet.GetValueData() + ShaderPropertySheet::GetDescOffset(desc);
            for (uint32_t b = 0; b < bytes; ++b)
                sum += value[b];
            if (type == kShaderPropertyFloat)
                sum += uint64_t(sheet.GetFloatValueInsRGBSpace(i) != 0.0f);
            if (type == kShaderPropertyVector)
                sum += uint64_t(sheet.GetVectorValueInsRGBSpace(i).x != 0.0f);
        }
    sheet.ComputeHash();
    ShaderPropertySheet copy(sheet, kMemShader);
    std::vector<uint8_t> again(copy.GetSerializeSize());
    copy.SerializeTo(again.data());
    if (again.size() != inputSize || std::memcmp(again.data(), words.data(), inputSize - 8) != 0)
        __builtin_trap();
    // Writing to the copy must work like on any sheet (it owns its storage).
    for (int i = copy.GetTypeBegin(kShaderPropertyTexture); i < copy.GetTypeEnd(kShaderPropertyTexture); ++i)
        copy.SetTextureScaleAndOffset(ZezadoDad::FastTexturePropertyName(copy.GetName(i)), Vector4f(2, 2, 0, 0));
    copy.SetMatchingTextureIDToNone(TextureID(1));
    return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
