// A behaviour script's link to its script: the class's script cache it
// dispatches through, the script asset it names in its serialized form and
// binds when woken, and the script-host answers it installs for the
// component queries, the execution order and the unused-asset collection.
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

// Its own namespace: test files share translation units in unity builds.
namespace RediZizudezorScriptReferenceTestsFile
{

using namespace behaviourtest;

namespace
{
using Calls = std::vector<std::string>;

// Installs the behaviour's script-host hooks for one test.
class ScriptHostHooks
{
public:
    // Tying the hooks to a scope takes them out again even when a fatal assertion leaves the test
    // early.
    ScriptHostHooks() { RediZizudezor::InitializeClass(); }
    ~ScriptHostHooks() { RediZizudezor::CleanupClass(); }
};

ScriptingObjectPtr BoxedInt(int32_t value)
{
    // The box has to be of corlib's own Int32, the type that a script method's int parameter has.
    ScriptingClassPtr int32 = scripting_class_from_name(scripting_get_corlib(), "System", "Int32");
    return reinterpret_cast<ScriptingObjectPtr>(pelmar_value_box(reinterpret_cast<PelmarClass*>(int32), &value));
}

// Initialize gives the asset its names and Rebuild its script cache. With a null class this makes
// an asset that exists but has no class behind it. The caller destroys the asset.
MonoScript* MakeScriptAsset(ScriptingClassPtr klass)
{
    MonoScript* script = Object::Produce<MonoScript>();
    script->Reset();
    script->Initialize(klass);
    script->Rebuild(klass);
    return script;
}

TEST_F(BehaviourScriptTest, TheScriptCacheOfTheClassDrivesTheBehaviour)
{
    // The last argument is the execution order; it is read back from the class's cache below, not
    // from the component.
    RediZizudezor* script = AddScript(MakeGameObject("A"), "Lifecycle", true, 7);
    ASSERT_NE(script->GetScriptCache(), nullptr);
    EXPECT_EQ(script->GetScriptCache()->GetClass(), Class("Lifecycle"));
    EXPECT_EQ(script->GetScriptCache()->GetScriptType(), kScriptTypeBehaviour);
    EXPECT_EQ(script->GetScriptCache()->GetExecutionOrder(), 7);
    // A coroutine-capable Start runs the start step.
    EXPECT_NE(script->GetScriptCache()->GetMethod(kSlotCoroutineStart), nullptr);
}

TEST_F(BehaviourScriptTest, AWokenComponentBindsTheClassOfItsScriptAsset)
{
    MonoScript* asset = MakeScriptAsset(Class("Lifecycle"));
    RediZizudezor* script = Object::Produce<RediZizudezor>();
    script->Reset();
    // Setting the reference binds nothing by itself: the instance stays null until adding the
    // component to an active game object wakes it and the asset's class is looked up.
    script->SetScript(PPtr<MonoScript>(asset));
    EXPECT_EQ(script->GetInstance(), nullptr);
    MakeGameObject("A")->AddComponentInternal(script);
    ASSERT_NE(script->GetInstance(), nullptr);
    EXPECT_EQ(script->GetScriptCache()->GetClass(), Class("Lifecycle"));
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnEnableINTERNAL", "A.OnEnable"}));
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"}));
    // Waking again keeps the instance it has.
    const ScriptingObjectPtr instance = script->GetInstance();
    // A new instance at this point would drop the state that the script already has.
    script->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(script->GetInstance(), instance);
    DestroySingleObject(asset);
}

TEST_F(BehaviourScriptTest, AScriptAssetWithoutClassLeavesTheComponentEmptyWithAWarning)
{
    MonoScript* asset = MakeScriptAsset(nullptr);
    RediZizudezor* script = Object::Produce<RediZizudezor>();
    script->Reset();
    script->SetScript(PPtr<MonoScript>(asset));
    MakeGameObject("A")->AddComponentInternal(script);
    EXPECT_EQ(script->GetInstance(), nullptr);
    EXPECT_TRUE(LogContains("The referenced script on this Behaviour (Game Object 'A') is missing!"));
    // A reference to an object that is no script asset binds nothing.
    RediZizudezor* other = Object::Produce<RediZizudezor>();
    other->Reset();
    // The ID is that of a game object, which the typed pointer cannot tell by itself; binding has
    // to look at the object's real type.
    other->SetScript(PPtr<MonoScript>::FromInstanceID(MakeGameObject("NotAScript")->GetInstanceID()));
    MakeGameObject("B")->AddComponentInternal(other);
    EXPECT_EQ(other->GetInstance(), nullptr);
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    DestroySingleObject(asset);
}

TEST_F(BehaviourScriptTest, TheScriptReferenceIsPartOfTheSerializedForm)
{
    MonoScript* asset = MakeScriptAsset(Class("Lifecycle"));
    RediZizudezor* written = Object::Produce<RediZizudezor>();
    written->Reset();
    written->SetScript(PPtr<MonoScript>(asset));
    StreamedBinaryWrite writer;
    written->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());

    RediZizudezor* read = Object::Produce<RediZizudezor>();
    read->Reset();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    read->VirtualRedirectTransfer(reader);
    EXPECT_EQ(read->GetScript().GetInstanceID(), asset->GetInstanceID());
    // Waking the copy shows that the reference it read is enough to find the class.
    MakeGameObject("A")->AddComponentInternal(read);
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnEnableINTERNAL", "A.OnEnable"}));
    // The written component was not added to a game object, so the test has to destroy it itself.
    DestroySingleObject(written);
    DestroySingleObject(asset);
}

TEST_F(BehaviourScriptTest, TheScriptHostHooksAnswerForBehaviourScripts)
{
    ScriptHostHooks hooks;
    RediZizudezor* script = AddScript(MakeGameObject("A"), "Receiver", true, 5);
    RediZizudezor* empty = Object::Produce<RediZizudezor>();
    empty->Reset();
    MakeGameObject("B")->AddComponentInternal(empty);
    // The messages from adding the script are dropped, so the list further down holds just what
    // the host called.
    TakeEvents();

    EXPECT_EQ(ManagedObjectHost::GetHooks().scriptBehaviourType, TypeOf<RediZizudezor>());
    EXPECT_EQ(ManagedObjectHost::GetScriptClass(*script), Class("Receiver"));
    EXPECT_TRUE(ManagedObjectHost::HasLiveInstance(*script));
    EXPECT_TRUE(ManagedObjectHost::IsLiveScriptBehaviour(*script));
    EXPECT_EQ(ManagedObjectHost::GetScriptType(*script), kScriptTypeBehaviour);
    EXPECT_EQ(ManagedObjectHost::GetExecutionOrder(*script), 5);
    // The result says whether a method was found and called: TakeInt gives true and reports 42,
    // the unknown name gives false and reports nothing.
    EXPECT_TRUE(ManagedObjectHost::InvokeMessage(*script, "TakeInt", BoxedInt(42)));
    EXPECT_FALSE(ManagedObjectHost::InvokeMessage(*script, "NoSuchMethod", nullptr));
    ManagedObjectHost::CallMethod(*script, "NoArgs");
    EXPECT_EQ(TakeEvents(), (Calls{"A.TakeInt 42", "A.NoArgs"}));

    // A component without a script hosts nothing.
    EXPECT_EQ(ManagedObjectHost::GetScriptClass(*empty), nullptr);
    EXPECT_FALSE(ManagedObjectHost::HasLiveInstance(*empty));
    // Without a script the answers are fixed values. Type -1 marks the component as unbound, while
    // order 0 is also an ordinary order and says nothing about that.
    EXPECT_EQ(ManagedObjectHost::GetScriptType(*empty), -1);
    EXPECT_EQ(ManagedObjectHost::GetExecutionOrder(*empty), 0);
    EXPECT_FALSE(ManagedObjectHost::InvokeMessage(*empty, "NoArgs", nullptr));
}

TEST_F(BehaviourScriptTest, CleaningUpTheClassUninstallsTheScriptHostHooks)
{
    // The script is created outside the inner scope because it has to outlive the hooks.
    RediZizudezor* script = AddScript(MakeGameObject("A"), "Receiver");
    {
        ScriptHostHooks hooks;
        EXPECT_TRUE(ManagedObjectHost::HasLiveInstance(*script));
    }
    // The script still has its instance; with the hooks gone the host has nobody to ask and
    // answers as for an empty component.
    EXPECT_FALSE(ManagedObjectHost::HasLiveInstance(*script));
    EXPECT_EQ(ManagedObjectHost::GetScriptClass(*script), nullptr);
}

TEST_F(BehaviourScriptTest, OnlyAScriptableObjectIsDisabledBeforeTheCollectionUnloadsIt)
{
    RediZizudezor* settings = Object::Produce<RediZizudezor>();
    settings->Reset();
    settings->SetName("Settings");
    ASSERT_TRUE(settings->SetScriptClass(Class("Settings")));
    // A scriptable object sits on no game object, so nothing else wakes it and the test calls the
    // load step itself.
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    RediZizudezor* behaviour = AddScript(MakeGameObject("A"), "Lifecycle");
    TakeEvents();
    // Both calls return true, so the result does not tell the two kinds apart; the reported
    // messages do. The behaviour on a game object gets no OnDisable here.
    EXPECT_TRUE(settings->WillUnloadScriptableObject());
    EXPECT_TRUE(behaviour->WillUnloadScriptableObject());
    EXPECT_EQ(TakeEvents(), (Calls{"Settings.OnDisable"}));
    DestroySingleObject(settings);
}
} // namespace
} // namespace RediZizudezorScriptReferenceTestsFile
