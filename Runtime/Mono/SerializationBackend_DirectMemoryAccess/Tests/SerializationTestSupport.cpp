/*
 * Starts and stops a script runtime around each test and turns command queues into text that tests
 * can compare. The suite set-up copies the test assembly into a temporary folder, and each test's
 * set-up opens it from there, installs the back end and registers recording traits. Dump then
 * fetches a class's queue from the cache and prints it, with function addresses translated through
 * a name table. Log lines go into one static list shared by all tests, which is emptied at every
 * set-up.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/RemapPPtrScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <utility>

namespace serializationtest
{
namespace
{
// Expands one lambda call per index and files three function addresses under names built from the
// row's name: the plain name, the name with "[]", and the name after "fixed ". The value must be a
// compile-time constant because it is a template argument.
template<size_t... I>
void NameRows(std::map<SerializationCommandFunction*, std::string>& names, std::index_sequence<I...>)
{
    (
        [&] {
            constexpr ScriptingFieldValue V = static_cast<ScriptingFieldValue>(I);
            const std::string name = ScriptingFieldValueName(V);
            names[&RecordingCommands::Single<V>] = name;
            names[&RecordingCommands::Element<V>] = name + "[]";
            names[&RecordingCommands::FixedBuffer<V>] = "fixed " + name;
        }(),
        ...);
}
} // namespace

std::map<SerializationCommandFunction*, std::string> RecordingFunctionNames()
{
    std::map<SerializationCommandFunction*, std::string> names;
    // The + 1 takes in GUIStyle itself. The range runs from 0 up to it, so an enumerator placed
    // after GUIStyle gets no names and its functions print as "?".
    NameRows(names, std::make_index_sequence<static_cast<size_t>(ScriptingFieldValue::GUIStyle) + 1>());
    names[&InvokeMethod<RecordingTransfer>] = "invoke";
    names[&TransferField_LinearCollection<RecordingTransfer>] = "collection";
    names[&Transfer_ManagedObject<RecordingTransfer, false>] = "object";
    names[&Transfer_ManagedObject<RecordingTransfer, true>] = "objects";
    names[&Transfer_ManagedObjectRef<RecordingTransfer, true>] = "references";
    names[&RecordingCommands::ManagedReference] = "reference";
    names[&RecordingCommands::EngineObject] = "engine object";
    names[&RecordingCommands::EngineObjects] = "engine objects";
    names[&RecordingCommands::AssetReference] = "asset reference";
    return names;
}

// Prints one line per command, indented by two spaces for each nested range still open. An unknown
// function shows as "?" and a null one as "none", so the two cases stay distinct in a failed
// comparison.
std::string DumpQueue(const dynamic_array<SerializationCommand>& queue)
{
    static const std::map<SerializationCommandFunction*, std::string> names = RecordingFunctionNames();
    auto name = [](SerializationCommandFunction* function) {
        auto it = names.find(function);
        return it != names.end() ? it->second : std::string(function ? "?" : "none");
    };
    std::ostringstream out;
    std::vector<int> open;  // commands still to come in each open nested range
    for (const SerializationCommand& command : queue)
    {
        out << std::string(2 * open.size(), ' ');
        const SerializationCommandArguments& a = command.arguments;
        if (command.commandType != kTransferField)
        {
            out << (command.commandType == kInvokeBeforeSerialize ? "before " : "after ") << scripting_class_get_name(a.declaringClass)
                << "::" << scripting_method_get_name(a.method) << " " << name(command.function);
        }
        else
        {
            out << scripting_class_get_name(a.declaringClass) << "." << a.fieldInfo.fieldName << " " << name(command.function);
            if (a.fieldInfo.elementCommand != nullptr)
                out << " element=" << name(a.fieldInfo.elementCommand);
            if (a.fieldInfo.isManagedReference)
                out << " managed";
            // Switching back to decimal matters because the stream keeps its base: without it a
            // nested count of 16 would print as 10.
            if (a.fieldInfo.metaFlags != 0)
                out << " flags=0x" << std::hex << a.fieldInfo.metaFlags << std::dec;
            if (a.fieldInfo.nestedCommandCount > 0)
                out << " nested=" << a.fieldInfo.nestedCommandCount;
        }
        out << "\n";
        // A nested count covers all commands below a field, however deep, so every open range
        // loses one. Take P with nested=3 followed by A, B with nested=1, C and D. P opens [3], A
        // leaves [2], B leaves [1] and opens another [1], and C brings both to 0. Both are popped,
        // and D prints without indent.
        for (int& left : open)
            --left;
        while (!open.empty() && open.back() == 0)
            open.pop_back();
        // Opened after the countdown, so that a command is not counted as part of its own range.
        if (command.commandType == kTransferField && a.fieldInfo.nestedCommandCount > 0)
            open.push_back(a.fieldInfo.nestedCommandCount);
    }
    return out.str();
}

void ScriptSerializationTest::SetUpTestSuite()
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/script-serialization-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder() = pattern;
    std::filesystem::copy_file(SERIALIZATION_TEST_ASSEMBLY, Folder() / kAssemblyFileName);
}

void ScriptSerializationTest::TearDownTestSuite()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so a leftover folder does not fail
    // the suite.
    std::filesystem::remove_all(Folder(), ignored);
}

void ScriptSerializationTest::SetUp()
{
    // The safe reads convert numbers with the standard set, as after engine
    // start-up, whichever test ran before.
    InitializeStdConverters();
    // Set before the runtime starts, so that the assembly can then be opened by its bare file
    // name.
    pelmar_set_data_dir(Folder().c_str());
    ASSERT_NE(pelmar_init("Script Serialization Tests"), nullptr);
    PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kAssemblyFileName);
    ASSERT_NE(assembly, nullptr);
    m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
    ScriptingBackend::Install();
    // A class table another test built names classes of a runtime that has
    // ended: this runtime's classes are looked up by name.
    CleanupCoreScriptingClasses();
    LookUpSerializationScriptingClasses();
    SetSerializationGUIStyleClass(EngineClass("GUIStyle"));
    for (TransferType type : {kTransferTypeStreamedBinaryRead, kTransferTypeStreamedBinaryWrite, kTransferTypeSafeBinaryRead,
                              kTransferTypeGenerateTypeTree, kTransferTypeRemapPPtr})
        CreateAndAddScriptingTraitsToCache(type, &InitializeRecordingTraits);
    SerializationCache::OnRuntimeInitialized();
    Lines().clear();
    // Installed last, so lines logged by the set-up itself are not captured and do not count in a
    // test.
    m_PreviousHandler = SetLogEntryHandler(&Capture);
}

void ScriptSerializationTest::UseBinaryKinds()
{
    AddCommonTransferFunctionsToScriptingTraitsCache();
    AddSafeBinaryReadScriptingTraitsToCache();
    AddRemapPPtrScriptingTraitsToCache();
    // Queues built earlier hold recording functions; without the reset a test could still be given
    // one of them.
    SerializationCache::Reset();
    if (SafeBinaryRead::GetConverterCount() == 0)
    {
        InitializeStdConverters();
        m_OwnsConverters = true;
    }
}

RefNode* ScriptSerializationTest::NewRefNode(int32_t value) const
{
    RefNode* node = New<RefNode>("RefNode");
    node->m_Value = value;
    return node;
}

PelmarArray* ScriptSerializationTest::NewObjectArray(int count)
{
    return pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Object"), uint32_t(count));
}

RefNode* ScriptSerializationTest::NewCyclicRefGraph() const
{
    RefNode* root = NewRefNode(1);
    RefNode* self = NewRefNode(2);
    self->m_Next = reinterpret_cast<PelmarObject*>(self);
    RefNode* b = NewRefNode(3);
    RefNode* c = NewRefNode(4);
    b->m_Next = reinterpret_cast<PelmarObject*>(c);
    c->m_Next = reinterpret_cast<PelmarObject*>(b);
    root->m_Next = reinterpret_cast<PelmarObject*>(self);
    // Three slots are made and slots 0 and 2 are filled; slot 1 is left alone and is the null
    // entry.
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(NewObjectArray(3));
    root->m_Others.Set(0, reinterpret_cast<PelmarObject*>(b));
    root->m_Others.Set(2, reinterpret_cast<PelmarObject*>(self));
    return root;
}

// Puts back the log handler, empties caches and class tables, and shuts the runtime down last,
// after everything that refers to its classes has been dropped.
void ScriptSerializationTest::TearDown()
{
    if (m_OwnsConverters)
    {
        CleanupStdConverters();
        m_OwnsConverters = false;
    }
    SetLogEntryHandler(m_PreviousHandler);
    SerializationCache::OnRuntimeUninitialized();
    ClearTransferFunctionScriptingTraitsCache();
    ClearSerializationScriptingClasses();
    // A default-constructed set replaces whatever services a test installed, so none carry over.
    SetSerializationScriptingServices(SerializationScriptingServices());
    ScriptingBackend::Uninstall();
    pelmar_shutdown();
}

// A missing queue gives "(no queue)", while a queue without commands gives an empty string.
std::string ScriptSerializationTest::Dump(const char* className, TransferRequestSignature signature) const
{
    SerializationCache::Data* data = SerializationCache::FetchData(Class(className));
    const dynamic_array<SerializationCommand>* queue = SerializationCache::FetchCommands(data, signature);
    return queue != nullptr ? DumpQueue(*queue) : std::string("(no queue)");
}

std::vector<CapturedLine>& ScriptSerializationTest::Lines()
{
    static std::vector<CapturedLine> lines;
    return lines;
}

// The default empty text is found in every line, so leaving it out counts all lines of the type.
int ScriptSerializationTest::CountLines(LogType type, const std::string& containing)
{
    int count = 0;
    for (const CapturedLine& line : Lines())
        count += line.type == type && line.text.find(containing) != std::string::npos;
    return count;
}

// Text beyond 8191 characters is cut off. Formatting uses a local buffer and needs no lock; the
// append does. Lines and CountLines take no lock, so read them once the logging threads have
// finished.
bool ScriptSerializationTest::Capture(LogType type, const char* format, va_list args)
{
    // Builders on several threads may log at once.
    static std::mutex mutex;
    char buffer[8192];
    vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> lock(mutex);
    Lines().push_back({type, buffer});
    return false;
}

std::filesystem::path& ScriptSerializationTest::Folder()
{
    static std::filesystem::path folder;
    return folder;
}
} // namespace serializationtest
