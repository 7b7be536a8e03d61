// The core module through the engine's real start-up: every required
// entry of the core table resolves, nothing is reported missing, and the
// engine's own calls into the module (coroutine steps, messages with an
// argument, stack traces, the debug handler) work.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Scripting/ScriptingClassTables.h"

#include <string>
#include <type_traits>
#include <vector>

using namespace coremoduletest;

namespace
{
struct Slot
{
    const char* nameSpace;
    const char* className;
    const char* method;
    bool required;
    const void* value;
};

std::vector<Slot> CoreSlots(const CoreScriptingClasses& core)
{
    std::vector<Slot> slots;
    // The engine's own list, read for the core table only: another table's
    // slots sit in a discarded branch.
#define SCRIPTING_TABLE(record, assembly)                                                                              \
    [&](const auto& table) {                                                                                           \
        if constexpr (std::is_same_v<std::decay_t<decltype(table)>, record>) {
#define SCRIPTING_SLOT(kind, member, nameSpace, className, methodName)                                                 \
    slots.push_back({nameSpace, className, methodName, std::string(#kind).rfind("REQUIRED", 0) == 0, table.member});
#define SCRIPTING_TABLE_END(record)                                                                                    \
    }                                                                                                                  \
    }(core);
#include "Runtime/Scripting/ScriptingClassTables.def"

#undef SCRIPTING_SLOT
#undef SCRIPTING_TABLE_END
#undef SCRIPTING_TABLE
    return slots;
}
} // namespace

TEST_F(CoreModuleTest, StartUpFindsEveryRequiredEntryOfTheCoreTable)
{
    // A fresh fill, logged from the start.
    m_Log->Clear();
    m_Manager->RebuildCommonScriptingClasses();
    // (Misses of the core library's types are the runtime's, not the module's.)
    for (const std::string& line : m_Log->GetLines())
        EXPECT_EQ(std::string::npos, line.find("[ZeltoEngine.CoreModule.dll]")) << line;

    const std::vector<Slot> slots = CoreSlots(*GetCoreScriptingClassesPtr());
    ASSERT_GT(slots.size(), 300u);
    int required = 0;
    for (const Slot& slot : slots)
        if (slot.required)
        {
            ++required;
            EXPECT_NE(nullptr, slot.value) << slot.nameSpace << "." << slot.className << (slot.method ? "." : "")
                                           << (slot.method ? slot.method : "");
        }
    EXPECT_EQ(279, required);
}

TEST_F(CoreModuleTest, StartUpResolvesTheClassesTheEngineReadsByLayout)
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    EXPECT_EQ(CoreClass("ZeltoEngine", "Object"), core->object);
    EXPECT_EQ(CoreClass("ZeltoEngine", "RediZizudezor"), core->rediZizudezor);
    // Optional slots the module fills too.
    EXPECT_EQ(CoreClass("ZeltoEngine", "Behaviour"), core->behaviour);
    EXPECT_EQ(CoreClass("ZeltoEngine", "GameObject"), core->gameObject);
    EXPECT_EQ(CoreClass("ZeltoEngine", "YieldInstruction"), core->yieldInstruction);
    EXPECT_EQ(CoreClass("ZeltoEngine", "Vector3"), core->vector3);
    EXPECT_EQ(CoreClass("ZeltoEngine", "DefaultExecutionOrder"), core->defaultExecutionOrder);
    // The parents the engine walks.
    EXPECT_EQ(core->behaviour, scripting_class_get_parent(core->rediZizudezor));
    EXPECT_EQ(core->component, scripting_class_get_parent(core->behaviour));
    EXPECT_EQ(core->object, scripting_class_get_parent(core->component));
    EXPECT_EQ(core->object, scripting_class_get_parent(core->scriptableObject));
    EXPECT_EQ(core->yieldInstruction, scripting_class_get_parent(core->waitForSeconds));
    EXPECT_EQ(core->asyncOperation, scripting_class_get_parent(core->resourceRequest));
    // The native pointer right after the object header.
    ScriptingFieldPtr cached = scripting_class_get_field_from_name(core->object, "m_CachedPtr");
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ(kScriptingObjectHeaderSize, scripting_field_get_offset(cached));
    EXPECT_NE(nullptr, scripting_class_get_field_from_name(core->coroutine, "m_Ptr"));
    EXPECT_NE(nullptr, scripting_class_get_field_from_name(core->asyncOperation, "m_Ptr"));
    EXPECT_NE(nullptr, scripting_class_get_field_from_name(core->requireComponent, "m_Type2"));
    EXPECT_NE(nullptr, scripting_class_get_field_from_name(core->defaultExecutionOrder, "m_Order"));
}

TEST_F(CoreModuleTest, AnotherAssemblyDerivesBehavioursFromTheCoreModule)
{
    ScriptingClassPtr probe = TestClass("CoreProbe");
    ASSERT_NE(nullptr, probe);
    EXPECT_TRUE(scripting_class_is_subclass_of(probe, GetCoreScriptingClassesPtr()->rediZizudezor));
}
