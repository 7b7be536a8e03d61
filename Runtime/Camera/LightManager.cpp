/*
 * Keeps the enabled lights in a circular intrusive list and passes their changes on to listeners
 * and to the transform-change system. Adding a light links it at the tail, marks its transform as
 * interesting and then calls the listeners; removal unlinks first and then does the reverse. Moved
 * lights are not updated as they move: their changes stay pending in the transform system until
 * UpdateAllLightTransformData collects them and has each light refresh its record.
 */
#include "Runtime/Camera/LightManager.h"

#include "Runtime/Camera/Light.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <algorithm>

// -1 means not registered; the methods that use the handle test for it first.
TransformChangeSystemHandle LightManager::kSystemTRS = -1;

namespace
{
    LightManager* s_LightManager = nullptr;
    constexpr uint32_t kLightTransformInterest =
        TransformChangeDispatch::kChangePosition | TransformChangeDispatch::kChangeRotation | TransformChangeDispatch::kChangeScale;

    TransformChangeDispatch* Dispatch() { return TransformChangeDispatch::gTransformChangeDispatch; }

    // The transform system exists once the transform classes are set up,
    // which may come after this manager: registered on first need.
    void EnsureSystemRegistered()
    {
        // Does nothing once registered, so it can be called before each use of the handle.
        if (LightManager::kSystemTRS == -1 && Dispatch() != nullptr)
            LightManager::kSystemTRS = Dispatch()->RegisterSystem("LightManager::kSystemTRS", kLightTransformInterest);
    }

    Transform* LightTransform(const Light& light)
    {
        GameObject* gameObject = light.GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }

    void SetInterested(const Light& light, bool interested)
    {
        // Retries the registration, which InitializeClass could not complete if the transform
        // system did not exist yet.
        EnsureSystemRegistered();
        Transform* transform = LightTransform(light);
        if (transform != nullptr && Dispatch() != nullptr && LightManager::kSystemTRS != -1)
            Dispatch()->SetSystemInterested(transform->GetTransformAccess(), LightManager::kSystemTRS, interested);
    }

    RegisterRuntimeInitializeAndCleanup s_LightManagerRegistrar(&LightManager::InitializeClass, &LightManager::CleanupClass, -1);
}

LightManager* GetLightManager() { return s_LightManager; }

LightManager::LightManager() : m_Listeners(kMemRenderer), m_Changed(kMemRenderer)
{
    m_Root = ZELTO_NEW(ListElement, kMemRenderer)();
    // The root is a plain link, not a light. Because it points at itself, linking and unlinking
    // need no special case for an empty list, and a listed light has a non-null m_Prev, which is
    // what IsInList tests.
    m_Root->m_Prev = m_Root;
    m_Root->m_Next = m_Root;
}

LightManager::~LightManager()
{
    // Lights still listed are left unlinked, as if never added.
    ListElement* link = m_Root->m_Next;
    while (link != m_Root)
    {
        // The next link is saved before this one is cleared. Null links make IsInList false, so a
        // light that outlives the manager does not try to remove itself.
        ListElement* next = link->m_Next;
        link->m_Prev = link->m_Next = nullptr;
        link = next;
    }
    ZELTO_DELETE(m_Root, kMemRenderer);
}

void LightManager::InitializeClass(void*)
{
    if (s_LightManager != nullptr)
        return;
    s_LightManager = ZELTO_NEW(LightManager, kMemRenderer)();
    EnsureSystemRegistered();
}

void LightManager::CleanupClass(void*)
{
    if (s_LightManager != nullptr)
        ZELTO_DELETE(s_LightManager, kMemRenderer);
    s_LightManager = nullptr;
    if (kSystemTRS != -1 && Dispatch() != nullptr)
        Dispatch()->UnregisterSystem(kSystemTRS);
    // Resetting the handle lets a later InitializeClass register the system again.
    kSystemTRS = -1;
}

// Valid for links embedded in a Light, not for m_Root, so callers compare with the root first. The
// static_cast also adjusts the address, as ListElement is the second base of Light.
Light* LightManager::FromLink(ListElement* link) { return static_cast<Light*>(link); }

Light* LightManager::First() const { return m_Root->m_Next != m_Root ? FromLink(m_Root->m_Next) : nullptr; }

Light* LightManager::Next(const Light* light) const
{
    // An unlisted light has a null m_Next, which ends the walk. A loop body that removes the
    // current light therefore stops the iteration early.
    ListElement* next = static_cast<const ListElement*>(light)->m_Next;
    return next != nullptr && next != m_Root ? FromLink(next) : nullptr;
}

size_t LightManager::GetLightCount() const
{
    // Counted by walking the list, so the cost grows with the number of lights.
    size_t n = 0;
    for (ListElement* link = m_Root->m_Next; link != m_Root; link = link->m_Next)
        ++n;
    return n;
}

void LightManager::AddLight(Light* light)
{
    ListElement* link = light;
    if (link->m_Prev != nullptr)
    {
        link->m_Prev->m_Next = link->m_Next;
        link->m_Next->m_Prev = link->m_Prev;
        link->m_Prev = link->m_Next = nullptr;
    }
    // Links at the tail. With A listed, adding B sets B's neighbours to A and the root, then A's
    // next to B, then the root's previous to B. That last step must stay last, because the one
    // before it still reaches A through m_Root->m_Prev.
    link->m_Prev = m_Root->m_Prev;
    link->m_Next = m_Root;
    m_Root->m_Prev->m_Next = link;
    m_Root->m_Prev = link;
    SetInterested(*light, true);
    // Indexing and re-reading the size keep the loop valid if a callback registers another
    // listener and the array grows.
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->LightAdded(*light);
}

void LightManager::RemoveLight(Light* light)
{
    ListElement* link = light;
    if (link->m_Prev != nullptr)
    {
        link->m_Prev->m_Next = link->m_Next;
        link->m_Next->m_Prev = link->m_Prev;
        link->m_Prev = link->m_Next = nullptr;
    }
    // This and the notifications happen even if the light was not linked; Light::RemoveFromManager
    // checks IsInList before calling.
    SetInterested(*light, false);
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->LightRemoved(*light);
}

bool LightManager::IsLightTransformDataUpToDate(const Light* light) const
{
    if (!light->IsInList())
        return false;
    const Transform* transform = LightTransform(*light);
    // With no transform or no registered system there is no pending change to wait for, so the
    // data counts as current.
    if (transform == nullptr || kSystemTRS == -1)
        return true;
    const TransformAccess access = transform->GetTransformAccessNoSync();
    if (access.IsNull())
        return true;
    // A set bit means a change that UpdateAllLightTransformData has not collected yet.
    return (access.hierarchy->changedMasks[access.index] & TransformChangeDispatch::SystemBit(kSystemTRS)) == 0;
}

void LightManager::UpdateAllLightTransformData()
{
    if (kSystemTRS == -1 || Dispatch() == nullptr)
        return;
    // Empties the array while keeping it as a reusable buffer.
    m_Changed.resize_uninitialized(0);
    // Collecting also clears the pending marks, so each change is handed out once and must be
    // applied in the loop below.
    Dispatch()->GetAndClearChangedTransforms(kSystemTRS, m_Changed);
    for (size_t i = 0; i < m_Changed.size(); ++i)
    {
        const TransformAccessReadOnly& access = m_Changed[i];
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        Light* light = gameObject != nullptr ? gameObject->QueryComponent<Light>() : nullptr;
        if (light != nullptr)
            light->UpdateLightDataTransforms();
    }
}

void LightManager::RegisterLightListener(LightListener* listener)
{
    if (listener == nullptr || std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
        return;
    m_Listeners.push_back(listener);
    // A listener that registers late is told of the lights already listed, so it starts with the
    // full set.
    for (Light* light = First(); light != nullptr; light = Next(light))
        listener->LightAdded(*light);
}

void LightManager::UnregisterLightListener(LightListener* listener)
{
    LightListener** found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found == m_Listeners.end())
        return;
    // Mirrors registration by reporting the listed lights as removed. The found pointer refers
    // into m_Listeners, so LightRemoved must not register or unregister listeners during this
    // loop.
    for (Light* light = First(); light != nullptr; light = Next(light))
        listener->LightRemoved(*light);
    m_Listeners.erase(found);
}

void LightManager::DirtyDispatchUpdate(Light& light)
{
    // List membership is not checked, so listeners can also hear of a light that was never
    // announced to them.
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->LightDirty(light);
}
