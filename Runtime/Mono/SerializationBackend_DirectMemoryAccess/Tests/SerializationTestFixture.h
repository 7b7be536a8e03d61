// A running script runtime with the serialization test assembly opened as
// the engine's core module, the back end installed, the serialization
// classes looked up, the recording kind's traits registered under every
// binary kind's number and an empty serialization cache; fresh for every
// test. Engine log lines are captured.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/RecordingTransfer.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestTypes.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace serializationtest
{
struct CapturedLine
{
    LogType type;
    std::string text;
};

class ScriptSerializationTest : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    ScriptingClassPtr Class(const char* name) const { return scripting_class_from_name(m_Image, kNamespace, name); }
    ScriptingClassPtr EngineClass(const char* name) const { return scripting_class_from_name(m_Image, "ZeltoEngine", name); }
    // The queue the cache holds for the class and signature, as a dump.
    std::string Dump(const char* className, TransferRequestSignature signature = TransferRequestSignature(1, false)) const;
    // A new, unconstructed object of a test class, seen through its layout.
    template<class T>
    T* New(const char* name) const
    {
        return reinterpret_cast<T*>(scripting_object_new(Class(name)));
    }

    // Registers the binary kinds' own traits (streamed read and write, type
    // trees, safe read, remapping) over the recording ones, empties the
    // cache, and registers the standard converters when none are (they are
    // removed again at tear-down).
    void UseBinaryKinds();
    // A managed-references test node, and a script array of objects.
    RefNode* NewRefNode(int32_t value) const;
    static PelmarArray* NewObjectArray(int count);
    // Node 1 refers to node 2, which refers to itself; its collection holds
    // node 3, null and node 2, and nodes 3 and 4 refer to each other.
    RefNode* NewCyclicRefGraph() const;

    static std::vector<CapturedLine>& Lines();
    static int CountLines(LogType type, const std::string& containing = "");

    ScriptingImagePtr m_Image = nullptr;

private:
    static bool Capture(LogType type, const char* format, va_list args);
    static std::filesystem::path& Folder();
    LogEntryHandler m_PreviousHandler = nullptr;
    bool m_OwnsConverters = false;
};
} // namespace serializationtest
