// Feeds outside bytes to the script manager's readers: the streamed reader
// and the reader that checks type trees (with the manager's own tree). The
// first byte picks the reader; the rest is the object's data. Whatever the
// bytes, reading must never fault and must leave a consistent manager: the
// script set sorted without duplicates, and the lists either as read or
// empty; what was read writes back and reads back the same.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Mono/MonoManager.h"

#include <algorithm>
#include <cstdint>

namespace
{
    MonoManager* NewManager() { return ZELTO_NEW(MonoManager, kMemScriptManager)(kMemScriptManager, kObjectCreationDefault); }

    const TypeTree& ManagerTree()
    {
        static const TypeTree s_Tree = [] {
            MonoManager* manager = NewManager();
            TypeTree tree;
            GenerateTypeTreeTransfer generator(tree);
            manager->VirtualRedirectTransfer(generator);
            ZELTO_DELETE(manager, kMemScriptManager);
            return tree;
        }();
        return s_Tree;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TypeTree& tree = ManagerTree();
    MonoManager* manager = NewManager();
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    if (data[0] % 2 == 0)
    {
        StreamedBinaryRead reader(body, bodySize);
        manager->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(tree, body, bodySize);
        manager->VirtualRedirectTransfer(reader);
    }

    const dynamic_array<MonoScriptReference>& scripts = manager->GetMonoScriptManager().GetScripts();
    FuzzCheck(std::adjacent_find(scripts.begin(), scripts.end(),
                                 [](const MonoScriptReference& a, const MonoScriptReference& b) { return !(a < b); }) == scripts.end());

    StreamedBinaryWrite writer;
    manager->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    MonoManager* again = NewManager();
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        again->VirtualRedirectTransfer(reader);
    }
    FuzzCheck(again->GetAssemblyNames().size() == manager->GetAssemblyNames().size());
    for (size_t i = 0; i < again->GetAssemblyNames().size(); ++i)
        FuzzCheck(again->GetAssemblyNames()[i] == manager->GetAssemblyNames()[i]);
    FuzzCheck(again->GetAssemblyTypes().size() == manager->GetAssemblyTypes().size());
    FuzzCheck(again->GetMonoScriptManager().GetScripts().size() == scripts.size());
    ZELTO_DELETE(again, kMemScriptManager);
    ZELTO_DELETE(manager, kMemScriptManager);
    return 0;
}
