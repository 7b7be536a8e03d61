#include "Runtime/BaseClasses/ObjectDefines.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/TypeManager.h"

#include <algorithm>
#include <strings.h>

namespace
{
    // Zero-initialised before any registrar's constructor runs, so classes of
    // every translation unit link themselves in any load order.
    constinit const ZeltoClassRegistrar* s_FirstRegistrar = nullptr;
}

ZeltoClassRegistrar::ZeltoClassRegistrar(const char* className, RegisterFunction* function)
    : m_ClassName(className), m_Function(function), m_Next(s_FirstRegistrar)
{
    s_FirstRegistrar = this;
}

const ZeltoClassRegistrar* ZeltoClassRegistrar::GetFirst()
{
    return s_FirstRegistrar;
}

ZELTO_REGISTER_CLASS(EditorExtension, "EditorExtension", "", 18, kTypeIsAbstract)

void RegisterAllClasses()
{
    RegisterBuiltinTypes();

    dynamic_array<const ZeltoClassRegistrar*> registrars(kMemBaseObject);
    for (const ZeltoClassRegistrar* r = ZeltoClassRegistrar::GetFirst(); r != nullptr; r = r->GetNext())
        registrars.push_back(r);
    // The order of registration does not change the numbering; class-name
    // order keeps it the same from build to build.
    std::stable_sort(registrars.begin(), registrars.end(), [](const ZeltoClassRegistrar* a, const ZeltoClassRegistrar* b) {
        return strcasecmp(a->GetClassName(), b->GetClassName()) < 0;
    });
    for (const ZeltoClassRegistrar* r : registrars)
        r->GetFunction()("Core");
}

void RegisterAndInitializeAllClasses()
{
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    ManagerContextInitializeClasses();
    // Messages are numbered, the classes' initialisers register their
    // handlers, then the handler table is built.
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
}
