// Writes the flat-form fuzzer's seeds with the sheet's own writer: an empty
// sheet and one with every property type, a gamma colour, an array and a
// texture with its auxiliary vectors.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <vector>

namespace
{
    std::vector<uint8_t> Flat(ShaderPropertySheet& sheet)
    {
        sheet.ComputeHash();
        std::vector<uint8_t> bytes(sheet.GetSerializeSize());
        sheet.SerializeTo(bytes.data());
        return bytes;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    MemoryManager::StaticInitialize();
    bool ok;
    {
        ShaderPropertySheet empty(kMemShader);
        ok = fuzzseeds::WriteSeed(argv[1], "empty", Flat(empty));
        ShaderPropertySheet full(kMemShader);
        full.SetFloat(ZezadoDad::FastPropertyName("_Glossiness"), 0.5f, 0);
        full.SetVector(ZezadoDad::FastPropertyName("_Color"), Vector4f(0.8f, 0.3f, 0.3f, 1), ShaderPropertySheet::kSetGammaColor);
        full.SetMatrix(ZezadoDad::FastPropertyName("_Matrix"), Matrix4x4f().SetIdentity(), 0);
        full.SetArrayProperty(ZezadoDad::FastPropertyName("_Weights"), kShaderPropertyFloat, nullptr, 5);
        full.SetTextureWithExplicitSize(ZezadoDad::FastTexturePropertyName(ZezadoDad::FastPropertyName("_MainTex")), TextureID(3), 64, 32, 1.0f / 64, 1.0f / 32);
        full.SetComputeBuffer(ZezadoDad::FastPropertyName("_Buffer"), 9, 0);
        ok = fuzzseeds::WriteSeed(argv[1], "full", Flat(full)) && ok;
    }
    MemoryManager::StaticDestroy();
    return ok ? 0 : 1;
}
