/*
 * Keeps the weakness, the runtime handle and the object field in step, so that a resolve can
 * choose its source from the weakness alone.
 */
#include "Runtime/Mono/ScriptingGCHandle.h"

#include "Runtime/Scripting/ScriptingBackend.h"

void ScriptingGCHandle::Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness)
{
    m_Weakness = weakness;
    m_Handle = kInvalid;
    m_Object = nullptr;
    if (object == nullptr)
        return;
    // The runtime answers 0 when it cannot make a handle.
    const uint32_t handle = weakness == GCHANDLE_WEAK ? scripting_gchandle_new_weakref(object) : scripting_gchandle_new(object, true);
    // A strong holder then has no object either, so it resolves to null although its weakness
    // stays set.
    if (handle == 0)
        return;
    m_Handle = handle;
    if (weakness != GCHANDLE_WEAK)
        m_Object = object;
}

void ScriptingGCHandle::Release()
{
    if (m_Handle != kInvalid)
        scripting_gchandle_free(static_cast<uint32_t>(m_Handle));
}

void ScriptingGCHandle::ReleaseAndClear()
{
    // Must come first, because it reads the handle that is overwritten below.
    Release();
    m_Weakness = GCHANDLE_INVALID;
    m_Handle = kInvalid;
    m_Object = nullptr;
}

ScriptingObjectPtr ScriptingGCHandle::Resolve() const
{
    if (m_Weakness == GCHANDLE_STRONG)
        return m_Object;
    return m_Handle != kInvalid ? ResolveBackendNativeGCHandle(m_Handle) : nullptr;
}
