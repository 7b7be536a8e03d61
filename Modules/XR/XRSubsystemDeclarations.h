#pragma once
// What the XR module declares beside the subsystem registry: the list of
// display subsystem descriptors, the resolvers of the four XR subsystem
// script classes and the pool of mesh job blocks. This library creates no
// XR subsystem, so all of them stay empty and nothing resolves a class.
//
// Ownership: the descriptor list is built at runtime initialisation and
// freed at clean-up (it owns no descriptor); the pool is built on first use
// and frees its blocks at clean-up.
// Threads: main thread, except the pool, which any thread may use.
#include "Modules/Subsystems/SubsystemManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

class XRDisplaySubsystemDescriptor;
class AtomicStack;

// Names one type slot of the XR script class table.
class UnresolvedXRScriptingClassPtr : public SubsystemScriptingResolver
{
public:
    explicit UnresolvedXRScriptingClassPtr(ScriptingClassPtr XRScriptingClasses::*slot) : m_Slot(slot) {}
    ScriptingSystemTypeObjectPtr ResolveScriptingClassPtr() const override;
    ScriptingClassPtr ResolveScriptingPtr() const override;

private:
    ScriptingClassPtr XRScriptingClasses::*m_Slot;
};

extern UnresolvedXRScriptingClassPtr s_DisplaySubsystemScriptResolver;
extern UnresolvedXRScriptingClassPtr s_DisplaySubsystemDescriptorScriptResolver;
extern UnresolvedXRScriptingClassPtr s_MeshSubsystemScriptResolver;
extern UnresolvedXRScriptingClassPtr s_MeshSubsystemDescriptorScriptResolver;

// Null outside a running runtime.
dynamic_array<XRDisplaySubsystemDescriptor*>* GetXRDisplayDescriptors();

namespace xr
{
    // Fixed-size blocks for mesh generation jobs, recycled through a
    // lock-free stack.
    class MeshJobDataPool
    {
    public:
        static constexpr size_t kBlockSize = 256;

        // The pool, built now on first use.
        static MeshJobDataPool& Get();
        static MeshJobDataPool* GetIfInitialized();

        void* Allocate();
        void Free(void* block);
        // Pops and frees every free block.
        void CleanUp();
        ~MeshJobDataPool();

    private:
        MeshJobDataPool();
        AtomicStack* m_Stack;
    };
}
