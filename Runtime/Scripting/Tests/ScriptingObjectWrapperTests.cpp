#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingObjectWrapperTestsFile
{

using namespace scriptingtest;

namespace
{
class ScriptingWrapperTest : public ScriptingTest
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ScriptingTest::SetUp();
        // Deletion unlinks wrappers only while the script manager exists;
        // any object stands in for it here.
        m_Manager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        m_WrapperClass = Class("ZeltoEngine", "NamedAsset");
        ASSERT_NE(m_WrapperClass, nullptr);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), m_WrapperClass);
    }
    void TearDown() override
    {
        Scripting::ClearScriptingWrapperClasses();
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_Manager);
        ScriptingTest::TearDown();
    }

    Object* m_Manager = nullptr;
    ScriptingClassPtr m_WrapperClass = nullptr;
};

TEST_F(ScriptingWrapperTest, AWrapperIsMadeOnDemandOnceAndUnlinkedWhenTheObjectDies)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(asset);
    ASSERT_NE(wrapper, nullptr);
    // The nearest base type's wrapper class serves a type without its own.
    EXPECT_EQ(scripting_object_get_class(wrapper), m_WrapperClass);
    EXPECT_EQ(Scripting::ScriptingWrapperFor(asset), wrapper);
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(wrapper), asset);
    EXPECT_EQ(Scripting::GetInstanceIDFor(wrapper), asset->GetInstanceID());
    EXPECT_EQ(Scripting::GetScriptingWrapperForInstanceID(asset->GetInstanceID()), wrapper);

    // The engine object keeps its wrapper alive through collections.
    scripting_gc_collect_unsafe(0);
    EXPECT_EQ(Scripting::ScriptingWrapperFor(asset), wrapper);
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(wrapper), asset);

    const uint32_t weak = scripting_gchandle_new_weakref(wrapper);
    DestroySingleObject(asset);
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(wrapper), nullptr);
    EXPECT_EQ(Scripting::GetInstanceIDFor(wrapper), 0);
    // Unlinked, the wrapper is an ordinary script object: once nothing
    // refers to it the collector frees it.
    scripting_gc_collect_unsafe(0);
    EXPECT_EQ(scripting_gchandle_get_target(weak), nullptr);
    scripting_gchandle_free(weak);
}

TEST_F(ScriptingWrapperTest, AnEngineObjectOutlivesAWrapperThatWasNeverLinked)
{
    // A wrapper made for an object that already has one is never linked;
    // its death leaves the engine object and its real wrapper alone.
    TestAsset* asset = Object::Produce<TestAsset>();
    const int32_t id = asset->GetInstanceID();
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(asset);
    ScriptingObjectPtr loser = scripting_object_new(m_WrapperClass);
    EXPECT_EQ(Scripting::ConnectScriptingWrapperToObject(loser, asset), wrapper);
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(loser), nullptr);
    const uint32_t weak = scripting_gchandle_new_weakref(loser);
    loser = nullptr;
    pelmar_gc_safe_point();
    scripting_gc_collect_unsafe(0);
    EXPECT_EQ(scripting_gchandle_get_target(weak), nullptr);
    scripting_gchandle_free(weak);
    EXPECT_EQ(InstanceIDToObject(id), asset);
    EXPECT_EQ(Scripting::ScriptingWrapperFor(asset), wrapper);
    DestroySingleObject(asset);
}

TEST_F(ScriptingWrapperTest, NoWrapperWithoutAClassOrForNull)
{
    EXPECT_EQ(Scripting::ScriptingWrapperFor(nullptr), nullptr);
    EXPECT_EQ(Scripting::GetScriptingWrapperForInstanceID(0), nullptr);
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(nullptr), nullptr);
    EXPECT_EQ(Scripting::GetInstanceIDFor(nullptr), 0);
    Scripting::ClearScriptingWrapperClasses();
    // Object's own entry is not consulted for a derived type.
    Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Object>(), m_WrapperClass);
    TestAsset* asset = Object::Produce<TestAsset>();
    EXPECT_EQ(Scripting::ScriptingWrapperClassForNativeType(TypeOf<TestAsset>()), nullptr);
    EXPECT_EQ(Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>()), m_WrapperClass);
    EXPECT_EQ(Scripting::ScriptingWrapperFor(asset), nullptr);
    DestroySingleObject(asset);
}

TEST_F(ScriptingWrapperTest, ScriptClassesMapBackToTheirNativeType)
{
    // No native "NamedAsset": the nearest base class with a native type.
    EXPECT_EQ(Scripting::GetTypeFromScriptingClass(m_WrapperClass), TypeOf<Object>());
    EXPECT_EQ(Scripting::GetTypeFromScriptingClass(ProbeClass()), nullptr);    // not an engine object
    EXPECT_EQ(Scripting::GetTypeFromScriptingClass(Class("ZeltoEngine", "Object")), TypeOf<Object>());
}
}
} // namespace ScriptingObjectWrapperTestsFile
