#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestAsset)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestDerivedAsset)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestSettingsManager)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestOtherManager)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestAbstractAsset)
// IDs far from the engine's own class IDs.
ZELTO_REGISTER_CLASS(TestAsset, "TestAsset", "", 1900001, kTypeNoFlags, HasNoReferencesAttribute)
ZELTO_REGISTER_CLASS(TestDerivedAsset, "TestDerivedAsset", "", 1900002, kTypeNoFlags)
ZELTO_REGISTER_CLASS(TestSettingsManager, "TestSettingsManager", "", 1900003, kTypeNoFlags)
ZELTO_REGISTER_CLASS(TestOtherManager, "TestOtherManager", "", 1900004, kTypeNoFlags)
ZELTO_REGISTER_CLASS(TestAbstractAsset, "TestAbstractAsset", "", 1900005, kTypeIsAbstract)

void EnsureObjectSystemInitialized()
{
    // Runtime start-up (or a test that ran the registrars) may have created
    // the registries already; classes are registered and numbered once.
    static bool s_ClassesRegistered = false;
    if (TypeManager::GetPtr() == nullptr || !Object::IsRegistryInitialized())
    {
        BaseObjectManager::StaticInitialize();
        s_ClassesRegistered = false;
    }
    if (s_ClassesRegistered)
        return;
    RegisterAndInitializeAllClasses();
    s_ClassesRegistered = true;
}
