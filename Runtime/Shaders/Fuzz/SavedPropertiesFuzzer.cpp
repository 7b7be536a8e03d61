// Reads a material's saved properties and the shader name table from
// damaged bytes, streamed and against several stored layouts (see
// SavedPropertiesFuzzLayouts.h). Whatever is read must write again, read
// back to the same contents, and write the same bytes twice (the writer's
// order depends on the names' texts only); the name table's index must hold
// exactly one entry per registered shader.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/Fuzz/SavedPropertiesFuzzLayouts.h"
#include "Runtime/Shaders/SavedProperties.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

using namespace savedpropsfuzz;

namespace
{
    template<class T>
    std::vector<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(value);
        return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }

    template<class Layout, class T>
    void ReadChecked(const std::vector<uint8_t>& data, T& target)
    {
        Layout layout;
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &layout, sizeof(layout));
        generator.TransferRoot(layout);
        SafeBinaryRead reader(tree, data.data(), data.size());
        reader.TransferRoot(target);
    }

    void CheckSheet(ZeltoPropertySheet::SavedProperties& sheet)
    {
        const std::vector<uint8_t> bytes = Write(sheet);
        if (Write(sheet) != bytes)
            __builtin_trap();
        ZeltoPropertySheet::SavedProperties back;
        StreamedBinaryRead reader(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        reader.TransferRoot(back);
        if (reader.HasFailed())
            __builtin_trap();
        // Names that intern to the unset name (an empty text) read back as
        // themselves; everything else must round-trip.
        if (Write(back) != bytes)
            __builtin_trap();
    }

    void CheckTable(const NameToObjectMap& table)
    {
        if (table.GetNameToObject().size() != table.GetObjectToName().size())
            __builtin_trap();
        for (const auto& entry : table.GetObjectToName())
        {
            bool found = false;
            auto range = table.GetNameToObject().equal_range(entry.second);
            for (auto it = range.first; it != range.second; ++it)
                found |= it->second == entry.first;
            if (!found)
                __builtin_trap();
        }
    }

    struct TableRoot
    {
        NameToObjectMap table;
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(table, "m_Shaders");
            if (!transfer.IsWriting())
                table.Rebuild();
        }
        static const char* GetTypeString() { return "ScriptMapper"; }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize < 2)
        return 0;
    EnsureObjectSystemInitialized();
    ScopedLogCapture log;
    const uint8_t mode = input[0] % kModeCount;
    const uint64_t blockSize = 4 + (input[0] >> 3);
    // An exact allocation, so any stray access is seen.
    const std::vector<uint8_t> data(input + 1, input + inputSize);

    // A reader replaces what it finds, so start from a sheet with contents.
    ZeltoPropertySheet::SavedProperties sheet;
    sheet.m_Floats[ZezadoDad::FastPropertyName("_FuzzHeld")] = 7.0f;
    sheet.m_Colors[ZezadoDad::FastPropertyName("_FuzzHeld")] = ColorRGBAf(7, 7, 7, 7);
    ZeltoPropertySheet::ZeltoTexEnv held;
    held.m_Scale = Vector2f(7, 7);
    sheet.m_TexEnvs[ZezadoDad::FastPropertyName("_FuzzHeld")] = held;
    TableRoot table;
    table.table.Add(PPtr<Shader>::FromInstanceID(9), core::string("Fuzz/Held"));

    switch (mode)
    {
        case kStreamedSheet:
        {
            MemoryCacheReader memory(data.data(), data.size(), blockSize);
            StreamedBinaryRead reader;
            reader.Init(kNoTransferInstructionFlags).InitRead(memory, 0, data.size());
            reader.TransferRoot(sheet);
            CheckSheet(sheet);
            break;
        }
        case kCheckedSheet: ReadChecked<ZeltoPropertySheet::SavedProperties>(data, sheet); CheckSheet(sheet); break;
        case kCheckedOlderSheet: ReadChecked<OlderSheet>(data, sheet); CheckSheet(sheet); break;
        case kCheckedSparseSheet: ReadChecked<SparseSheet>(data, sheet); CheckSheet(sheet); break;
        case kStreamedNameTable:
        {
            MemoryCacheReader memory(data.data(), data.size(), blockSize);
            StreamedBinaryRead reader;
            reader.Init(kNoTransferInstructionFlags).InitRead(memory, 0, data.size());
            reader.TransferRoot(table);
            CheckTable(table.table);
            break;
        }
        case kCheckedNameTable: ReadChecked<TableRoot>(data, table); CheckTable(table.table); break;
    }
    return 0;
}
