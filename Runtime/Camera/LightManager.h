#pragma once
// The engine-wide registry of the lights enabled on active game objects: an
// intrusive list in the order the lights were added (Light::AddToManager),
// the transform-change system that tells which lights moved, and listeners
// told of lights added, removed and changed.
//
// Lifecycle: the runtime's start-up creates the one manager (GetLightManager)
// and its clean-up destroys it; before and after, GetLightManager is null and
// lights live outside any list.
//
// Threads: main thread only; listener calls are synchronous, inside the
// operation that triggers them.
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;
struct ListElement;

class LightManager
{
public:
    // No virtual destructor: listeners are owned elsewhere.
    class LightListener
    {
    public:
        virtual void LightAdded(Light& light) = 0;
        virtual void LightRemoved(Light& light) = 0;
        virtual void LightDirty(Light& light) = 0;

    protected:
        ~LightListener() = default;
    };

    LightManager();
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    static void InitializeClass(void* = nullptr);
    static void CleanupClass(void* = nullptr);
    // The transform-change system's handle; -1 outside start-up and clean-up.
    static TransformChangeSystemHandle kSystemTRS;

    // Appends the light (moving it to the end when listed), marks its
    // transform interesting and tells the listeners.
    void AddLight(Light* light);
    void RemoveLight(Light* light);
    bool IsLightTransformDataUpToDate(const Light* light) const;
    // Refreshes the matrices of every light whose transform changed.
    void UpdateAllLightTransformData();
    void RegisterLightListener(LightListener* listener);
    void UnregisterLightListener(LightListener* listener);
    void DirtyDispatchUpdate(Light& light);

    // Iteration in list order: `for (Light* l = First(); l; l = Next(l))`.
    Light* First() const;
    Light* Next(const Light* light) const;
    size_t GetLightCount() const;

private:
    static Light* FromLink(ListElement* link);

    ListElement* m_Root;  // circular: an empty list points at itself
    dynamic_array<LightListener*> m_Listeners;
    dynamic_array<TransformAccessReadOnly> m_Changed;  // kept between updates
};

// Null before start-up and after clean-up.
LightManager* GetLightManager();
