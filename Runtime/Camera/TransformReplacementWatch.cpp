/*
 * Registers a pair of hierarchy-change systems on construction, moves an entry's interest between
 * transforms on request, and unregisters the pair on destruction. The handles in m_Systems carry
 * the state between these steps: a negative one stands for no registration, and both Follow and
 * the destructor then leave the dispatch alone.
 */
#include "Runtime/Camera/TransformReplacementWatch.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <cstdio>

namespace
{
    bool DispatchExists() { return TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr; }
}

TransformReplacementWatch::TransformReplacementWatch(const char* nameFormat, Handler handler)
{
    if (!DispatchExists())
        return;
    for (int kind = 0; kind < 2; ++kind)
    {
        char name[64];
        // A name longer than 63 characters is cut to fit, terminator included.
        std::snprintf(name, sizeof(name), nameFormat, kind);
        m_Systems[kind] = TransformHierarchyChangeDispatch::Get().RegisterSystem(
            name, TransformHierarchyChangeDispatch::kHierarchyTransformReplaced, handler);
    }
}

TransformReplacementWatch::~TransformReplacementWatch()
{
    if (!DispatchExists())
        return;
    for (int32_t system : m_Systems)
        if (system >= 0)
            TransformHierarchyChangeDispatch::Get().UnregisterSystem(system);
}

void TransformReplacementWatch::Follow(Transform* from, Transform* to, bool lightOwned)
{
    // One system serves both the clearing and the setting below, so lightOwned must describe the
    // owner of the old interest as well as the new; otherwise the old one stays set under the
    // other system.
    const int32_t system = m_Systems[lightOwned ? 1 : 0];
    if (from == to || system < 0 || !DispatchExists())
        return;
    if (from != nullptr)
        TransformHierarchyChangeDispatch::Get().SetSystemInterested(from->GetTransformAccess(), system, false);
    if (to != nullptr)
        TransformHierarchyChangeDispatch::Get().SetSystemInterested(to->GetTransformAccess(), system, true);
}

const Light* TransformReplacementWatch::LightOfReplacedTransform(const TransformAccess& access, Transform*& transform)
{
    transform = access.hierarchy != nullptr ? access.hierarchy->transforms[access.index] : nullptr;
    GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->QueryComponent<Light>() : nullptr;
}
