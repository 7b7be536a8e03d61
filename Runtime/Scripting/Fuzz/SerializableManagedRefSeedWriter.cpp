// Writes the script holder fuzzer's seeds: behaviours written whole by the
// streamed writer, each read back by the streamed read and by the safe read
// with its own layout, in this byte order and in the other (the writer
// writes only this machine's order, so the other reads the same bytes
// swapped): a behaviour with an instance of
// each script version (fields set), one that names its script but has no
// instance (no script half), one whose script class is gone and one with no
// script; and data of one version read into a behaviour bound to the other.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Scripting/Fuzz/SerializableManagedRefFuzz.h"

#include <string>

using namespace holderfuzz;
using serializationtest::HolderScriptV1;
using serializationtest::HolderScriptV2;

namespace
{
struct Written
{
    const char* name;
    LayoutIndex layout;
    RediZizudezor* behaviour;
};

std::vector<uint8_t> Write(RediZizudezor& behaviour)
{
    StreamedBinaryWrite writer;
    behaviour.VirtualRedirectTransfer(writer);
    return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    HolderRuntime& runtime = GetHolderRuntime();

    RediZizudezor* v1 = runtime.NewBehaviour(kScriptV1);
    HolderScriptV1* v1Fields = reinterpret_cast<HolderScriptV1*>(v1->GetInstance());
    v1Fields->m_Kept = 7;
    v1Fields->m_Retyped = 3;
    v1Fields->m_Removed = 9;
    RediZizudezor* v2 = runtime.NewBehaviour(kScriptV2);
    HolderScriptV2* v2Fields = reinterpret_cast<HolderScriptV2*>(v2->GetInstance());
    v2Fields->m_Added = 11;
    v2Fields->m_Retyped = 2.5f;
    v2Fields->m_Kept = -4;
    RediZizudezor* noInstance = runtime.NewBehaviour(-1);
    noInstance->SetScript(PPtr<MonoScript>(runtime.assets[kScriptV1]));
    RediZizudezor* gone = runtime.NewBehaviour(kScriptGone);
    RediZizudezor* unbound = runtime.NewBehaviour(-1);
    if (v1Fields == nullptr || v2Fields == nullptr || noInstance->GetInstance() != nullptr || gone->GetInstance() != nullptr)
        return 1;

    const Written written[] = {
        {"v1", kLayoutV1, v1},
        {"v2", kLayoutV2, v2},
        {"no-instance", kLayoutEngineOnly, noInstance},
        {"class-gone", kLayoutEngineOnly, gone},
        {"no-script", kLayoutEngineOnly, unbound},
    };
    bool ok = true;
    for (const Written& w : written)
    {
        const std::vector<uint8_t> data = Write(*w.behaviour);
        for (bool swapped : {false, true})
        {
            const std::string suffix = swapped ? "-read-swapped" : "";
            for (bool safe : {false, true})
            {
                std::vector<uint8_t> bytes{Encode(safe, swapped, -1, w.layout)};
                bytes.insert(bytes.end(), data.begin(), data.end());
                ok = fuzzseeds::WriteSeed(argv[1], std::string(w.name) + (safe ? "-safe" : "-streamed") + suffix, bytes) && ok;
            }
        }
    }
    // Version 1's data read into a behaviour already bound to version 2, and
    // into one already bound to version 1 (the same asset rebuilds nothing).
    const std::vector<uint8_t> data = Write(*v1);
    for (int bound : {int(kScriptV2), int(kScriptV1)})
    {
        for (bool safe : {false, true})
        {
            std::vector<uint8_t> bytes{Encode(safe, false, bound, kLayoutV1)};
            bytes.insert(bytes.end(), data.begin(), data.end());
            ok = fuzzseeds::WriteSeed(argv[1], std::string("v1-into-bound-") + (bound == kScriptV2 ? "v2" : "v1") + (safe ? "-safe" : "-streamed"), bytes) && ok;
        }
    }
    for (RediZizudezor* behaviour : {v1, v2, noInstance, gone, unbound})
        DestroySingleObject(behaviour);
    return ok ? 0 : 1;
}
