/*
 * Collects light changes through the transform change dispatch and turns them into a hashed,
 * sorted light list on demand. Notifications only mark a light's transform; Update drains the
 * marks, has the changed lights converted in one batch and merges the records into the map through
 * ApplyRecords. Changes to the map raise m_Dirty, and GetLights rebuilds the sorted list and its
 * hash only when that flag is set. Without a dispatch or a registered handle, marking and updating
 * do nothing.
 */
#include "Runtime/GI/SceneLights.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <cstdio>
#include <cstring>

using Experimental::GlobalIllumination::LightDataGI;

// Hashing raw bytes works because the struct is packed and has no padding. The instance ID is left
// out, so two lights with equal settings hash alike.
Hash128 LightDataGI::ContentHash() const
{
    Hash128 h;
    HashInto(h, reinterpret_cast<const uint8_t*>(this) + sizeof(int32_t), sizeof(LightDataGI) - sizeof(int32_t));
    return h;
}

namespace
{
    // Interest kinds 0, 1, 2 and 10.
    constexpr uint32_t kSceneLightsInterest = 1031;
    // Bit 10 alone, which is also part of 1031 (1024 + 4 + 2 + 1), so a light marked in LightDirty
    // counts as a change for this registration.
    constexpr uint32_t kLightMarkInterest = 1024;

    // The script side converts the lights: Lightmapping.RequestLights.
    bool RequestLightsFromScripts(Light* const* lights, LightDataGI* records, int count)
    {
        dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
        for (int i = 0; i < count; ++i)
            wrappers.push_back(Scripting::ScriptingWrapperFor(lights[i]));
        // The array's element class comes from the first wrapper; with no lights or a null first
        // wrapper the request counts as failed.
        ScriptingClassPtr klass = count > 0 && wrappers[0] != nullptr ? scripting_object_get_class(wrappers[0]) : nullptr;
        if (klass == nullptr)
            return false;
        ScriptingArrayPtr array = Scripting::CreateScriptingArrayFromScriptingObjects(wrappers.data(), count, klass);
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::Experimental::GlobalIllumination::LightmappingProxy::RequestLights(array, records, count, &exception);
        if (exception != nullptr)
        {
            Scripting::LogException(exception, 0, nullptr, true);
            return false;
        }
        return true;
    }

    // Shared by all SceneLights instances. The setter swaps null for the default, so Update can
    // call it untested.
    SceneLights::RequestFunction gRequest = &RequestLightsFromScripts;

    Transform* LightTransform(Light& light)
    {
        GameObject* go = light.GetGameObjectPtr();
        return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    }
    TransformChangeDispatch* Dispatch() { return TransformChangeDispatch::gTransformChangeDispatch; }
}

void SceneLights::SetRequestFunction(RequestFunction function) { gRequest = function != nullptr ? function : &RequestLightsFromScripts; }
SceneLights::RequestFunction SceneLights::GetRequestFunction() { return gRequest; }

Hash128 SceneLights::EmptySceneHash()
{
    Hash128 h;
    h.hashData.u64[0] = ~uint64_t(0);
    h.hashData.u64[1] = ~uint64_t(0);
    return h;
}

// A long name is cut to fit the buffer. If there is no dispatch yet, the handle stays -1 and the
// object does not register later.
SceneLights::SceneLights(const char* name, bool realtimeOnly) : m_RealtimeOnly(realtimeOnly)
{
    char systemName[128];
    std::snprintf(systemName, sizeof(systemName), "%s.%s", name != nullptr ? name : "", "m_TCSHandle");
    if (Dispatch() != nullptr)
        m_TCSHandle = Dispatch()->RegisterSystem(systemName, kSceneLightsInterest);
}

SceneLights::~SceneLights()
{
    if (Dispatch() != nullptr && m_TCSHandle != -1)
        Dispatch()->UnregisterSystem(m_TCSHandle);
    m_TCSHandle = -1;
}

// Interest has to be set before LightDirty, which ignores transforms this system is not interested
// in.
void SceneLights::LightAdded(Light& light)
{
    Transform* t = LightTransform(light);
    if (t != nullptr && Dispatch() != nullptr && m_TCSHandle != -1)
        Dispatch()->SetSystemInterested(t->GetTransformAccess(), m_TCSHandle, true);
    LightDirty(light);
}

void SceneLights::LightRemoved(Light& light)
{
    Transform* t = LightTransform(light);
    if (t != nullptr && Dispatch() != nullptr && m_TCSHandle != -1)
        Dispatch()->SetSystemInterested(t->GetTransformAccess(), m_TCSHandle, false);
    // Erasing an unknown light leaves the list and its hash as they are, so nothing is rebuilt.
    if (m_Lights.erase(light.GetInstanceID()))
        m_Dirty = true;
}

// Lights on inactive objects are skipped; the record they already have stays in the map.
void SceneLights::LightDirty(Light& light)
{
    GameObject* go = light.GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || Dispatch() == nullptr || m_TCSHandle == -1)
        return;
    Transform* t = go->QueryComponent<Transform>();
    if (t == nullptr)
        return;
    const TransformAccess access = t->GetTransformAccess();
    if (access.IsNull() || !Dispatch()->GetSystemInterested(access, m_TCSHandle))
        return;
    // The light mark, for every system interested in this transform: the
    // next Update sees the light as changed.
    const uint64_t bits = Dispatch()->GetChangeMaskForInterest(kLightMarkInterest) & access.hierarchy->interestedMasks[access.index];
    // The mark goes on the transform and on its hierarchy's combined mask, and both are set before
    // the transform is queued, as the queue call depends on a change being there.
    access.hierarchy->changedMasks[access.index] |= bits;
    access.hierarchy->combinedChangedMask |= bits;
    Dispatch()->QueueTransformChangeIfHasChanged(access);
}

// Realtime-only instances keep mode 0 and modes from 4 up; the others keep 1, 2 and from 4 up.
// Mode 3 is dropped by both.
bool SceneLights::Keeps(uint8_t mode) const
{
    if (m_RealtimeOnly)
        return mode == 0 || mode > 3;
    return mode != 0 && mode != 3;
}

void SceneLights::ApplyRecords(const LightDataGI* records, int count)
{
    for (int j = 0; j < count; ++j)
    {
        const LightDataGI& r = records[j];
        if (Keeps(r.mode))
        {
            auto it = m_Lights.find(r.instanceID);
            if (it == m_Lights.end())
            {
                m_Lights.insert(r.instanceID, r);
                m_Dirty = true;
            }
            else if (it->second.ContentHash() != r.ContentHash())
            {
                it->second = r;
                m_Dirty = true;
            }
        }
        else
        {
            m_Lights.erase(r.instanceID);
            // Raised even if the light was not in the map; the rebuild then gives the same hash.
            m_Dirty = true;
        }
    }
}

void SceneLights::Update()
{
    if (IsRunningNativeTests() || Dispatch() == nullptr || m_TCSHandle == -1)
        return;
    dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
    // This call also clears the marks, so each path after it must either apply the changes or mark
    // them again.
    if (Dispatch()->GetAndClearChangedTransforms(m_TCSHandle, changed) == 0)
        return;
    dynamic_array<Light*> lights(kMemTempAlloc);
    for (const TransformAccessReadOnly& access : changed)
    {
        // Any transform of interest can turn up here, so those that no longer lead to a light are
        // skipped.
        Transform* t = access.hierarchy != nullptr ? access.hierarchy->transforms[access.index] : nullptr;
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        Light* light = go != nullptr ? go->QueryComponent<Light>() : nullptr;
        if (light != nullptr)
            lights.push_back(light);
    }
    if (lights.empty())
        return;
    dynamic_array<LightDataGI> records(kMemTempAlloc);
    records.resize_uninitialized(lights.size());
    // Bytes the conversion leaves unset are then equal from one run to the next, which the content
    // hash depends on.
    std::memset(records.data(), 0, records.size() * sizeof(LightDataGI));
    if (!gRequest(lights.data(), records.data(), int(lights.size())))
    {
        // The marks were cleared above, so without this the change would be lost. Lights whose
        // object is now inactive are not marked again.
        for (Light* light : lights)
            LightDirty(*light);
        return;
    }
    ApplyRecords(records.data(), int(records.size()));
}

// Returns a reference to a member, whose contents change at a later call once the lights have
// changed; copy the list to keep it.
const SortedHashArray<LightDataGI, SceneLights::Hasher>& SceneLights::GetLights(Hash128& hash, bool realtimeLightmapsEnabled)
{
    // m_Dirty is left alone here, so changes made while realtime lightmaps are off are picked up
    // when they are on again.
    if (!realtimeLightmapsEnabled)
    {
        hash = Hash128();
        return m_Empty;
    }
    if (m_Dirty)
    {
        m_SortedLights.clear();
        m_SortedLights.reserve(m_Lights.size());
        for (const auto& entry : m_Lights)
            m_SortedLights.push_back(entry.second);
        // The list is ordered by content hash, so the combined hash does not depend on the map's
        // iteration order.
        Hash128 combined = m_SortedLights.GetCombinedHash();
        if (!combined.IsValid())
            combined = EmptySceneHash();
        m_SceneHash = combined;
        m_Dirty = false;
    }
    hash = m_SceneHash;
    return m_SortedLights;
}
