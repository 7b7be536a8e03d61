#pragma once
// The holder through which native code keeps a script object alive
// (strong) or watches it without keeping it alive (weak). A holder owns its
// runtime handle: it is released exactly once (Release or ReleaseAndClear)
// before it is dropped or acquired again.
//
// A strong holder answers its target from its own object field, without a
// call into the runtime; only a weak one asks the runtime, and reads null
// once its object was collected.
//
// Threads: any thread attached to the script runtime; one holder is not
// shared between threads while it is acquired or released.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

enum ScriptingGCHandleWeakness : int32_t
{
    GCHANDLE_INVALID = 0,
    GCHANDLE_WEAK = 1,
    GCHANDLE_STRONG = 2,
};

class ScriptingGCHandle
{
public:
    // All bits set: no runtime handle.
    static constexpr uint64_t kInvalid = ~uint64_t(0);

    ScriptingGCHandle() = default;

    // Stores the weakness; a null object leaves the holder without a
    // runtime handle. Weak: a weak handle that does not track resurrection;
    // any other weakness: a strong pinned handle that also keeps the object.
    void Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness);
    void AcquireStrong(ScriptingObjectPtr object) { Acquire(object, GCHANDLE_STRONG); }
    // Frees the runtime handle and changes no field: the holder must not be
    // resolved or released again.
    void Release();
    // Frees the runtime handle, then empties the holder.
    void ReleaseAndClear();

    ScriptingObjectPtr Resolve() const;
    bool HasTarget() const { return m_Handle != kInvalid; }
    uint64_t GetHandle() const { return m_Handle; }
    ScriptingGCHandleWeakness GetWeakness() const { return m_Weakness; }

    // The object a raw runtime handle refers to; null when a weak target
    // was collected, for kInvalid, and without a back end.
    static ScriptingObjectPtr ResolveBackendNativeGCHandle(uint64_t handle);
    // Frees a raw handle unless it is kInvalid, then makes it kInvalid.
    static void ReleaseAndClear(uint64_t& handle);

private:
    uint64_t m_Handle = kInvalid;
    ScriptingGCHandleWeakness m_Weakness = GCHANDLE_INVALID;
    ScriptingObjectPtr m_Object = nullptr;
};
