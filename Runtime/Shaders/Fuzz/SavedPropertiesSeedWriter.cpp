// Writes the saved-properties fuzzer's seeds with our own writers: a sheet
// with every kind of entry in each sheet layout, and a name table with a
// shared name.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/Fuzz/SavedPropertiesFuzzLayouts.h"
#include "Runtime/Shaders/SavedProperties.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include <string>

using namespace savedpropsfuzz;

namespace
{
    // Puts the selector in front of the streamed value. The fuzzer takes that first byte off, uses
    // it modulo 6 as the mode and reads the rest as data, so the selector must name the layout
    // that value was written in.
    template<class T>
    std::vector<uint8_t> Seed(T& value, uint8_t selector)
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(value);
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        return bytes;
    }

    // Only ever written, so it lacks the rebuild step that the fuzzer's own root runs after
    // reading. The table must stay its sole field for the two to agree on the bytes.
    struct TableRoot
    {
        NameToObjectMap table;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(table, "m_Shaders"); }
        static const char* GetTypeString() { return "ScriptMapper"; }
    };
}

// Builds the current, older and sparse sheets and the name table first, then writes at least one
// seed for each mode. WriteSeed stands left of && so that a failure does not skip the seeds after
// it.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    ZeltoPropertySheet::SavedProperties sheet;
    ZeltoPropertySheet::ZeltoTexEnv env;
    env.m_Scale = Vector2f(2, 3);
    env.m_Offset = Vector2f(0.5f, 0.25f);
    env.m_Texture.instanceID = 12;
    sheet.m_TexEnvs[ZezadoDad::FastPropertyName("_MainTex")] = env;
    // A slot left at its defaults, beside one with every field set.
    sheet.m_TexEnvs[ZezadoDad::FastPropertyName("_Mask")] = ZeltoPropertySheet::ZeltoTexEnv();
    sheet.m_Floats[ZezadoDad::FastPropertyName("_Glossiness")] = 0.5f;
    sheet.m_Floats[ZezadoDad::FastPropertyName("_Cutoff")] = -1.0f;
    sheet.m_Colors[ZezadoDad::FastPropertyName("_Color")] = ColorRGBAf(1, 0.5f, 0.25f, 1);

    OlderSheet older;
    older.texEnvs.entries.push_back({ OlderKey{ core::string("_MainTex") }, env });
    older.floats.entries.push_back({ OlderKey{ core::string("_Glossiness") }, 0.5f });
    older.colors.entries.push_back({ OlderKey{ core::string("_Color") }, ColorRGBAf(1, 0, 0, 1) });
    // Besides the fields its entries lack, this layout has no float map at all.
    SparseSheet sparse;
    sparse.texEnvs.entries.push_back({ core::string("_MainTex"), SparseSlot() });
    sparse.texEnvs.entries.push_back({ core::string("_Mask"), SparseSlot() });
    sparse.colors.entries.push_back(KeyOnly{ core::string("_Color") });

    TableRoot table;
    table.table.Add(PPtr<Shader>::FromInstanceID(2), core::string("Legacy Shaders/Diffuse"));
    table.table.Add(PPtr<Shader>::FromInstanceID(4), core::string("Custom/Skin"));
    // Shares its name with ID 4, so looking up this name gives two entries and the fuzzer's check
    // has to search the whole range for the right ID.
    table.table.Add(PPtr<Shader>::FromInstanceID(6), core::string("Custom/Skin"));

    bool ok = true;
    ok = fuzzseeds::WriteSeed(argv[1], "sheet-streamed", Seed(sheet, kStreamedSheet)) && ok;
    // The selector is 48: 48 % 6 is 0, which keeps the streamed sheet mode, and 48 >> 3 is 6,
    // which makes the block size 4 + 6 = 10. A multiplier that is not divisible by 3 would change
    // the mode.
    ok = fuzzseeds::WriteSeed(argv[1], "sheet-streamed-small-blocks", Seed(sheet, uint8_t(kStreamedSheet | (1 << 3) * 6))) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "sheet-checked", Seed(sheet, kCheckedSheet)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "sheet-older", Seed(older, kCheckedOlderSheet)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "sheet-sparse", Seed(sparse, kCheckedSparseSheet)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "table-streamed", Seed(table, kStreamedNameTable)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "table-checked", Seed(table, kCheckedNameTable)) && ok;
    return ok ? 0 : 1;
}
