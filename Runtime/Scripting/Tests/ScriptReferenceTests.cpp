/*
 * Checks which scripts a script-hosting object accepts, the texts given for refused ones, and how
 * an instance ID becomes a script wrapper. The rules are pure functions, tested from tables
 * without any runtime. The fixture tests need the object system, a running script runtime and an
 * object set as the context's script manager; they read the captured log or compare wrapper
 * pointers. The main and the loading thread are told apart by a transfer flag, not by the thread
 * that makes the call.
 */
#include "Runtime/Mono/ScriptReference.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"

#include <atomic>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptReferenceTestsFile
{

using namespace scriptingtest;

namespace
{
TEST(ScriptReferenceRules, ScriptTypeErrorTexts)
{
    struct Row
    {
        int32_t type;
        const char* className;
        const char* text;
    };
    // An empty class name is printed as 'Unknown', as the -2 row shows. Codes without a text of
    // their own, here -3, -1, 0 and 1, give an empty string whatever the class name is.
    const Row rows[] = {
        {-7, "Game.Mover", "The referenced script (Game.Mover) on this Behaviour is missing!"},
        {-6, "Game.Box`1", "The class named 'Game.Box`1' is generic. Generic RediZizudezors are not supported!"},
        {-4, "Game.Base", "The class named 'Game.Base' is abstract. The script class can't be abstract!"},
        {-2, "", "The class named 'Unknown' is not derived from RediZizudezor or ScriptableObject!"},
        {-1, "Game.Mover", ""},
        {0, "Game.Mover", ""},
        {1, "Game.Mover", ""},
        {-3, "Game.Mover", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScriptReference::FormatScriptTypeError(row.type, row.className), core::string(row.text)) << row.type;
}

// One row per assignment: the asset, the object and its current script.
TEST(ScriptReferenceRules, WhichScriptsMayBeAssigned)
{
    // The fields follow the parameter order of CanAssignScript, with the expected answer last.
    struct Row
    {
        bool assetResolves;
        int32_t assetType;
        bool component;
        bool hasCurrent;
        int32_t currentType;
        bool allowed;
    };
    // On a component the asset's own type decides; on another host the type of its current script
    // does. For example {true, 1, false, true, 0} has a resolving asset of type 1 and a current
    // script of type 0, so it is refused, while the same asset passes once hasCurrent is false.
    const Row rows[] = {
        {false, 1, true, false, 0, true},   // no script: always allowed
        {true, 0, true, false, 0, true},    // a behaviour script on a component
        {true, 1, true, false, 0, false},   // a scriptable-object script on a component
        {true, -1, true, true, 0, true},    // a script without cache on a component
        {true, 0, false, false, 0, true},   // a host without a script takes any
        {true, 1, false, false, 0, true},
        {true, 0, false, true, 1, false},   // a scriptable object keeps scriptable-object scripts
        {true, 1, false, true, 1, true},
        {true, -2, false, true, 1, true},
        {true, 1, false, true, 0, false},   // a behaviour host refuses scriptable-object scripts
        {true, 0, false, true, 0, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScriptReference::CanAssignScript(row.assetResolves, row.assetType, row.component, row.hasCurrent, row.currentType),
                  row.allowed)
            << row.assetResolves << " " << row.assetType << " " << row.component << " " << row.hasCurrent << " " << row.currentType;
    // Being assignable and being valid are separate questions: type -1 may be assigned to a
    // component in the table above, yet it is not a valid script type.
    for (int32_t type : {-7, -6, -4, -2, -1, 0, 1})
        EXPECT_EQ(ScriptReference::IsValidScriptType(type), type == 0 || type == 1) << type;
    EXPECT_EQ(ScriptReference::GetDisplayName(nullptr), core::string("(null)"));
}

// Adds to the scripting fixture what wrappers need: the native object system, an object in the
// script manager's slot and a script class registered for NamedObject.
class ScriptReferenceTest : public ScriptingTest
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ScriptingTest::SetUp();
        // A plain test asset fills the manager slot, so code run by these tests can find a manager
        // there but must not call MonoManager methods on it.
        m_MonoManager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_MonoManager);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), Class("ZeltoEngine", "NamedAsset"));
    }
    void TearDown() override
    {
        Scripting::ClearScriptingWrapperClasses();
        // The slot is emptied before the object is destroyed, so the context never holds a
        // dangling pointer.
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_MonoManager);
        ScriptingTest::TearDown();
    }
    Object* m_MonoManager = nullptr;
};

TEST_F(ScriptReferenceTest, IncompatibleClassesAreRefusedWithTheirTexts)
{
    EXPECT_TRUE(ScriptReference::IsManagedClassCompatible(true, 0, "Mover"));
    EXPECT_TRUE(ScriptReference::IsManagedClassCompatible(true, 1, "Settings"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(ScriptReference::IsManagedClassCompatible(true, -4, "Base"));
    // The first argument alone can refuse a class: type 0 passed above with true and fails here
    // with false.
    EXPECT_FALSE(ScriptReference::IsManagedClassCompatible(false, 0, "Loose"));
    EXPECT_FALSE(ScriptReference::IsManagedClassCompatible(true, -2, "Plain"));
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_NE(Lines()[0].text.find("Can not create instance of abstract class 'Base'."), std::string::npos);
    EXPECT_NE(Lines()[1].text.find("Instance of Loose couldn't be created. The the script class needs to derive from ScriptableObject."),
              std::string::npos);
    EXPECT_NE(Lines()[2].text.find("Instance of Plain couldn't be created."), std::string::npos);
    EXPECT_EQ(CountLines(LogType_Error), 3);
}

TEST_F(ScriptReferenceTest, ReferencesTurnIntoWrappersOnTheMainAndTheLoadingThread)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    asset->SetName("named");
    EXPECT_EQ(ScriptReference::GetDisplayName(asset), core::string("named"));
    // The wrapper is made first, so both transfer functions must hand back this same object and
    // not create a second one.
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(asset);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ScriptReference::TransferPPtrToMonoObject(asset->GetInstanceID(), nullptr, nullptr, 0), wrapper);
    EXPECT_EQ(ScriptReference::TransferPPtrToMonoObjectUnChecked(asset->GetInstanceID(), kTransferThreadedRead), wrapper);
    EXPECT_EQ(ScriptReference::TransferPPtrToMonoObjectUnChecked(0, 0), nullptr);

    // An ID 0 on the loading thread answers without the creation lock: it
    // answers even while another thread holds the lock.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The holder keeps the creation lock until it is told to let go, which lets the main thread
    // make its call while the lock is surely taken.
    std::thread holder([&]() {
        ObjectCreationLock lock;
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait the call below could run before the lock is taken and would then prove
    // nothing.
    while (!held)
        std::this_thread::yield();
    // Release is set only after this call returns, so a version that took the lock for ID 0 would
    // hang here instead of failing an expectation.
    EXPECT_EQ(ScriptReference::TransferPPtrToMonoObjectUnChecked(0, kTransferThreadedRead), nullptr);
    release = true;
    holder.join();

    // An ID not loaded yet: the persistent manager preallocates its object.
    {
        FakePersistentManager persistent;
        // The manager knows this entry, but no object has been produced for it yet, so the
        // transfer below has to create it.
        persistent.AddObject("file", 7, TypeOf<TestAsset>());
        const int32_t id = persistent.GetInstanceIDFromPathAndFileID("file", 7);
        ScriptingObjectPtr preallocated = ScriptReference::TransferPPtrToMonoObjectUnChecked(id, kTransferThreadedRead);
        ASSERT_NE(preallocated, nullptr);
        Object* object = persistent.GetPartiallyLoadedObject(id);
        ASSERT_NE(object, nullptr);
        // The wrapper already points to the native object although that object is only partially
        // loaded.
        EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(preallocated), object);
        // An ID the manager knows nothing of gives null.
        EXPECT_EQ(ScriptReference::TransferPPtrToMonoObjectUnChecked(id + 1000, kTransferThreadedRead), nullptr);
        // Both directions of the link are cut before the native object is deleted; otherwise the
        // wrapper would keep a pointer to freed memory.
        Scripting::SetCachedPtrOnScriptingWrapper(preallocated, nullptr);
        object->SetCachedScriptingObject(nullptr);
        delete_object_internal_step2(object);
    }
    DestroySingleObject(asset);
}
} // namespace
} // namespace ScriptReferenceTestsFile
