// What the safe-read fuzz target and its seed writer share: the classes an
// input may name, and the stored type tree of each, generated once from a
// fresh object of the class (the tree is trusted, as the one stored with
// data is checked by the file reader; the bytes it describes are not).
//
// Every tree keeps the layouts of all these classes (and of Item) as its
// referenced types, so that the objects of a managed-references block are
// read through their stored layouts as a serialized file's are.
//
// An input is: byte 0, the class the data was written with (bit 0x80: the
// data is in the other byte order); byte 1, the class read into; then the
// data.
#pragma once

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsFuzzRuntime.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <memory>

namespace scriptfieldsfuzz
{
inline const char* const kSafeReadClassNames[] = {"SafeV1", "SafeV2", "Nesting", "AllRows", "Receiver", "RefNode", "CycleRoot"};
constexpr int kSafeReadClassCount = sizeof(kSafeReadClassNames) / sizeof(kSafeReadClassNames[0]);

struct SafeReadRuntime
{
    SafeReadRuntime()
    {
        Runtime& runtime = GetRuntime();
        AddSafeBinaryReadScriptingTraitsToCache();
        InitializeStdConverters();
        for (int i = 0; i < kSafeReadClassCount; ++i)
        {
            classes[i] = scripting_class_from_name(runtime.image, serializationtest::kNamespace, kSafeReadClassNames[i]);
            trees[i] = std::make_unique<TypeTree>();
            GenerateTypeTreeTransfer generator(*trees[i]);
            generator.BeginTransfer("Base", kSafeReadClassNames[i], nullptr, kNoTransferFlags);
            TransferScriptingObject(generator, scripting_object_new(classes[i]), classes[i]);
            generator.EndTransfer();
        }
        TypeTree::Pool* pool = ZELTO_NEW(TypeTree::Pool, kMemTypeTree)();
        for (int i = 0; i < kSafeReadClassCount; ++i)
            pool->Entries().push_back(std::make_pair(TypeTreeQueries::GenerateTypeTreeSignature(classes[i]), *trees[i]));
        ScriptingClassPtr item = scripting_class_from_name(runtime.image, serializationtest::kNamespace, "Item");
        TypeTree itemTree;
        GenerateTypeTreeTransfer generator(itemTree);
        generator.BeginTransfer("Base", "Item", nullptr, kNoTransferFlags);
        TransferScriptingObject(generator, scripting_object_new(item), item);
        generator.EndTransfer();
        pool->Entries().push_back(std::make_pair(TypeTreeQueries::GenerateTypeTreeSignature(item), itemTree));
        for (int i = 0; i < kSafeReadClassCount; ++i)
            trees[i]->SetReferencedTypes(pool, false);
        pool->Release();
    }
    ScriptingClassPtr classes[kSafeReadClassCount] = {};
    std::unique_ptr<TypeTree> trees[kSafeReadClassCount];
};

inline SafeReadRuntime& GetSafeReadRuntime()
{
    static SafeReadRuntime runtime;
    return runtime;
}

inline int SafeReadClassIndex(uint8_t selector) { return (selector & 0x7F) % kSafeReadClassCount; }
} // namespace scriptfieldsfuzz
