// The script runtime the script-field fuzz target and its seed writer run
// in: the serialization test assembly opened as the engine's core module,
// the streamed kinds' traits registered, engine log lines dropped. Started
// once per process; the first byte of an input picks the class and the
// byte order.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestTypes.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstdarg>
#include <cstdlib>
#include <filesystem>

namespace scriptfieldsfuzz
{
inline const char* const kClassNames[] = {"Nesting", "AllRows", "Receiver", "CycleRoot", "FieldRules", "PrivateVariables", "RefNode"};
constexpr int kClassCount = sizeof(kClassNames) / sizeof(kClassNames[0]);
// Selector bit 0x80: the stream's byte order is swapped.
constexpr uint8_t kSwapBit = 0x80;

inline ScriptingClassPtr ClassFor(uint8_t selector, ScriptingImagePtr image)
{
    return scripting_class_from_name(image, serializationtest::kNamespace, kClassNames[(selector & 0x7F) % kClassCount]);
}

struct Runtime
{
    Runtime()
    {
        char pattern[] = "/tmp/script-fields-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::copy_file(SERIALIZATION_TEST_ASSEMBLY, folder / serializationtest::kAssemblyFileName);
        pelmar_set_data_dir(folder.c_str());
        if (pelmar_init("Script Fields Fuzzing") == nullptr)
            std::abort();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), serializationtest::kAssemblyFileName);
        if (assembly == nullptr)
            std::abort();
        image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        LookUpSerializationScriptingClasses();
        AddCommonTransferFunctionsToScriptingTraitsCache();
        SerializationCache::OnRuntimeInitialized();
        SetLogEntryHandler([](LogType, const char*, va_list) { return false; });
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ~Runtime()
    {
        SerializationCache::OnRuntimeUninitialized();
        ClearTransferFunctionScriptingTraitsCache();
        ClearSerializationScriptingClasses();
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
    }
    std::filesystem::path folder;
    ScriptingImagePtr image = nullptr;
};

inline Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}
} // namespace scriptfieldsfuzz
