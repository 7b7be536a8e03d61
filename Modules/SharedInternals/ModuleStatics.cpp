/*
 * Makes and destroys the objects that one ModuleStaticsSpec describes. Build interns the names,
 * fetches the markers, creates the pools and sets m_Built last; Destroy undoes this and allows a
 * later Build. The three getters test m_Built and the index, so a wrong index or an unbuilt set
 * gives an empty result, not a bad read.
 */
#include "Modules/SharedInternals/ModuleStatics.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Pools/StaticMemoryPools.h"
#include "Runtime/Profiler/ProfilerManager.h"

#include <new>

void ModuleStatics::Build()
{
    if (m_Built)
        return;
    // Tested before anything is made, so a refused set stays unbuilt and Destroy has nothing to
    // undo.
    if (m_Spec.poolCount > kMaxPools)
    {
        ErrorStringMsg("The set-up of module %s lists more pools than it can hold; nothing built", m_Spec.module);
        return;
    }
    m_Properties.resize_initialized(m_Spec.propertyCount, ZezadoDad::FastPropertyName());
    for (size_t i = 0; i < m_Spec.propertyCount; ++i)
        m_Properties[i].Init(m_Spec.propertyNames[i]);
    m_Markers.resize_initialized(m_Spec.markerCount, nullptr);
    profiling::ProfilerManager* profiler = profiling::GetProfilerManagerPtr();
    // Without a profiler the entries stay null and the set still counts as built, so GetMarker can
    // return null after Build too.
    for (size_t i = 0; i < m_Spec.markerCount; ++i)
        m_Markers[i] = profiler != nullptr ? profiler->GetOrCreateMarker(m_Spec.markers[i].category, m_Spec.markers[i].name, kMarkerFlags)
                                           : nullptr;
    for (size_t i = 0; i < m_Spec.poolCount; ++i)
    {
        const ModulePoolSpec& p = m_Spec.pools[i];
        // The unit is rounded to whole pages: 3600 becomes 4096 and 17600 becomes 20480, while
        // 65536 stays as it is.
        m_Pools[i] = ZELTO_NEW(MemoryPool, p.label)(p.label, true, p.name, p.blockSize, RoundPoolAllocationUnit(p.allocationUnit), 16);
        if (p.registerStatic)
            MemoryPool::RegisterStaticMemoryPool(m_Pools[i]);
    }
    m_Built = true;
}

void ModuleStatics::Destroy()
{
    if (!m_Built)
        return;
    // Newest pool first. Testing i before the decrement lets the unsigned index reach 0 without
    // wrapping, and a count of 0 skips the loop.
    for (size_t i = m_Spec.poolCount; i-- > 0;)
    {
        // A listed pool must leave the static list before it is deleted, or the list would keep a
        // dangling pointer.
        if (m_Spec.pools[i].registerStatic)
            UnregisterStaticMemoryPool(m_Pools[i]);
        ZELTO_DELETE(m_Pools[i], m_Spec.pools[i].label);
    }
    // The markers stay with the profiler, which owns them.
    m_Markers.clear_dealloc();
    m_Properties.clear_dealloc();
    m_Built = false;
}

ZezadoDad::FastPropertyName ModuleStatics::GetProperty(size_t index) const
{
    return m_Built && index < m_Spec.propertyCount ? m_Properties[index] : ZezadoDad::FastPropertyName();
}

profiling::Marker* ModuleStatics::GetMarker(size_t index) const
{
    return m_Built && index < m_Spec.markerCount ? m_Markers[index] : nullptr;
}

MemoryPool* ModuleStatics::GetPool(size_t index) const
{
    return m_Built && index < m_Spec.poolCount ? m_Pools[index] : nullptr;
}
