// Writes the material fuzzer's seeds: saved floats, colours and a texture
// slot, override tags, disabled passes and keywords, in both transfer modes.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/Material.h"

#include <string>

// Fills one material and writes it once per selector, so the seeds differ only in how the same
// contents are stored. The object system has to be up before Produce is called.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    Material* material = Object::Produce<Material>();
    // A reference into the material: the entries below change the material itself, and it must not
    // be used once the material is destroyed.
    ZeltoPropertySheet::SavedProperties& saved = material->GetSavedProperties();
    saved.m_Floats[ZezadoDad::FastPropertyName("_Gloss")] = 0.5f;
    saved.m_Colors[ZezadoDad::FastPropertyName("_Color")] = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
    saved.m_TexEnvs[ZezadoDad::FastPropertyName("_MainTex")].m_Scale = Vector2f(2.0f, 2.0f);
    material->SetOverrideTag("RenderType", "Opaque");
    material->SetOverrideTag("Queue", "Transparent");
    material->SetShaderKeywords("SEED_A SEED_B");
    bool ok = true;
    // File names carry the selector in decimal, so 0x8C becomes material-140.
    for (uint8_t selector : { uint8_t(0x00), uint8_t(0x8C), uint8_t(0x13) })
        ok = fuzzseeds::WriteSeed(argv[1], "material-" + std::to_string(selector), scenefuzz::Seed(*material, selector)) && ok;
    material->MainThreadCleanup();
    DestroySingleObject(material);
    return ok ? 0 : 1;
}
