// Reads the stored shader pass records and material property maps from
// damaged bytes. The first byte picks the reader: 0 a pass (then its names
// are rebuilt from the table and the table made again), 1 a texture-slot
// map, 2 a float map, 3 a colour map, 4 vertex bind channels (then patched
// from the older numbering). Whatever a reader accepts must write again
// without fault, and a map read must never hold two entries for one name.
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/SerializedBindChannels.h"
#include "Runtime/Shaders/SerializedPass.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    template<class T>
    bool ReadAll(const uint8_t* data, size_t size, T& value)
    {
        StreamedBinaryRead reader(data, size, kNoTransferInstructionFlags);
        reader.TransferRoot(value);
        return !reader.HasFailed();
    }

    template<class T>
    size_t WriteAll(T& value)
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(value);
        return writer.GetBuffer().size();
    }

    template<class Map>
    void FuzzMap(const uint8_t* data, size_t size)
    {
        Map map;
        if (!ReadAll(data, size, map))
            return;
        // Keys are interned names: distinct keys have distinct texts.
        const char* previous = nullptr;
        for (auto& entry : map)
        {
            const char* text = entry.first.GetName();
            if (previous != nullptr && std::strcmp(previous, text) == 0)
                __builtin_trap();
            previous = text;
        }
        WriteAll(map);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0)
        return 0;
    // Exactly sized copy: any read past the end is seen.
    std::vector<uint8_t> bytes(input + 1, input + inputSize);
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    switch (input[0])
    {
        case 0:
        {
            ZezadoDad::SerializedPass pass;
            if (!ReadAll(data, size, pass))
                break;
            ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
            pass.ReconstructNamesFromTable(keywords);
            WriteAll(pass);
            pass.CreateNamesTable(keywords);
            WriteAll(pass);
            break;
        }
        case 1: FuzzMap<ZeltoPropertySheet::TexEnvMap>(data, size); break;
        case 2: FuzzMap<ZeltoPropertySheet::FloatMap>(data, size); break;
        case 3: FuzzMap<ZeltoPropertySheet::ColorMap>(data, size); break;
        case 4:
        {
            ZezadoDad::SerializedBindChannels channels;
            if (!ReadAll(data, size, channels))
                break;
            ZezadoDad::PatchPre2018VertexBindChannels(channels);
            channels.GetBoundChannels();
            WriteAll(channels);
            break;
        }
        default: break;
    }
    return 0;
}
