/*
 * Resolves script classes for four XR subsystem types, owns the list of display descriptors and
 * recycles fixed-size memory blocks for mesh jobs. The resolvers hold only a member pointer and
 * look the class table up at each call. The list is created at runtime initialisation, the pool at
 * its first use, and one clean-up callback deletes both.
 */
#include "Modules/XR/XRSubsystemDeclarations.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Threads/AtomicStack.h"

// These are built during static initialisation. That works because each stores just which slot to
// read, not the table, which need not exist yet.
UnresolvedXRScriptingClassPtr s_DisplaySubsystemScriptResolver(&XRScriptingClasses::xrDisplaySubsystem);
UnresolvedXRScriptingClassPtr s_DisplaySubsystemDescriptorScriptResolver(&XRScriptingClasses::xrDisplaySubsystemDescriptor);
UnresolvedXRScriptingClassPtr s_MeshSubsystemScriptResolver(&XRScriptingClasses::xrMeshSubsystem);
UnresolvedXRScriptingClassPtr s_MeshSubsystemDescriptorScriptResolver(&XRScriptingClasses::xrMeshSubsystemDescriptor);

// Gives null while there is no class table, and whatever the slot holds once there is one.
ScriptingClassPtr UnresolvedXRScriptingClassPtr::ResolveScriptingPtr() const
{
    XRScriptingClasses* classes = GetXRScriptingClasses();
    return classes != nullptr ? classes->*m_Slot : nullptr;
}

ScriptingSystemTypeObjectPtr UnresolvedXRScriptingClassPtr::ResolveScriptingClassPtr() const
{
    ScriptingClassPtr klass = ResolveScriptingPtr();
    return klass != nullptr ? scripting_class_get_object(klass) : nullptr;
}

namespace
{
    dynamic_array<XRDisplaySubsystemDescriptor*>* g_DisplayDescriptors = nullptr;
    xr::MeshJobDataPool* g_MeshJobDataPool = nullptr;

    void InitDisplayDescriptors(void*)
    {
        if (g_DisplayDescriptors == nullptr)
            g_DisplayDescriptors = ZELTO_NEW(dynamic_array<XRDisplaySubsystemDescriptor*>, kMemVR)(kMemVR);
    }
    void CleanupDisplayDescriptors(void*)
    {
        if (g_DisplayDescriptors != nullptr)
            ZELTO_DELETE(g_DisplayDescriptors, kMemVR);
        if (g_MeshJobDataPool != nullptr)
            ZELTO_DELETE(g_MeshJobDataPool, kMemVR);
    }
    RegisterRuntimeInitializeAndCleanup s_DisplayDescriptorsRegistrar(&InitDisplayDescriptors, &CleanupDisplayDescriptors, 0);
}

dynamic_array<XRDisplaySubsystemDescriptor*>* GetXRDisplayDescriptors()
{
    return g_DisplayDescriptors;
}

namespace xr
{
    MeshJobDataPool::MeshJobDataPool() : m_Stack(CreateAtomicStack()) {}

    // The blocks must be freed before the stack goes: the stack only links them, and without it
    // they could no longer be reached.
    MeshJobDataPool::~MeshJobDataPool()
    {
        CleanUp();
        DestroyAtomicStack(m_Stack);
    }

    MeshJobDataPool& MeshJobDataPool::Get()
    {
        if (g_MeshJobDataPool == nullptr)
            g_MeshJobDataPool = ZELTO_NEW(MeshJobDataPool, kMemVR)();
        return *g_MeshJobDataPool;
    }

    MeshJobDataPool* MeshJobDataPool::GetIfInitialized()
    {
        return g_MeshJobDataPool;
    }

    // A recycled block comes back with its old contents, so the caller must initialise it. New
    // blocks are aligned to 16 bytes.
    void* MeshJobDataPool::Allocate()
    {
        if (AtomicNode* node = m_Stack->Pop())
            return node;
        return ZELTO_MALLOC_ALIGNED(kMemVR, kBlockSize, 16);
    }

    // The block's own first bytes become the stack node, so freeing needs no extra memory but
    // overwrites them. The block must come from Allocate, since CleanUp later releases it under
    // the same memory label.
    void MeshJobDataPool::Free(void* block)
    {
        if (block == nullptr)
            return;
        AtomicNode* node = static_cast<AtomicNode*>(block);
        node->Reset();
        m_Stack->Push(node);
    }

    // Blocks a job still holds are not on the stack and are left alone.
    void MeshJobDataPool::CleanUp()
    {
        while (AtomicNode* node = m_Stack->Pop())
            ZELTO_FREE(kMemVR, node);
    }
}
