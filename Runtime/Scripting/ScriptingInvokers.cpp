#include "Runtime/Scripting/ScriptingInvokers.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

namespace
{
    // A static call of the slot's method; without a method nothing is called.
    class SlotCall
    {
    public:
        SlotCall(ScriptingMethodPtr method, ScriptingExceptionPtr* exception)
            : m_Invocation(method), m_Slot(exception != nullptr ? exception : &m_Local)
        {
            // With the caller's slot the exception only lands there.
            m_Invocation.SetLogException(exception == nullptr);
            *m_Slot = nullptr;
        }
        bool HasMethod() const { return m_Invocation.GetMethod() != nullptr; }
        ScriptingArguments& Arguments() { return m_Invocation.Arguments(); }
        ScriptingObjectPtr Invoke() { return HasMethod() ? m_Invocation.Invoke(m_Slot) : nullptr; }
        bool InvokeBool() { return HasMethod() ? m_Invocation.Invoke<bool>(m_Slot) : false; }

    private:
        ScriptingInvocation m_Invocation;
        ScriptingExceptionPtr m_Local;
        ScriptingExceptionPtr* m_Slot;
    };

    CoreScriptingClasses& Core() { return *GetCoreScriptingClassesPtr(); }
}

namespace Scripting
{
namespace ZeltoEngine
{
    bool ApplicationProxy::Internal_ApplicationWantsToQuit(ScriptingExceptionPtr* exception)
    {
        return SlotCall(Core().application_Internal_ApplicationWantsToQuit, exception).InvokeBool();
    }

    void ApplicationProxy::Internal_ApplicationQuit(ScriptingExceptionPtr* exception)
    {
        SlotCall(Core().application_Internal_ApplicationQuit, exception).Invoke();
    }

    void ApplicationProxy::InvokeDeepLinkActivated(const core::string& url, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().application_InvokeDeepLinkActivated, exception);
        call.Arguments().AddString(url.c_str());
        call.Invoke();
    }

    void ApplicationProxy::InvokeFocusChanged(bool focus, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().application_InvokeFocusChanged, exception);
        call.Arguments().AddBoolean(focus);
        call.Invoke();
    }

    bool DebugProxy::CallOverridenDebugHandler(ScriptingObjectPtr exception, ScriptingObjectPtr context, ScriptingExceptionPtr* exceptionSlot)
    {
        SlotCall call(Core().debug_CallOverridenDebugHandler, exceptionSlot);
        call.Arguments().AddObject(exception);
        call.Arguments().AddObject(context);
        return call.InvokeBool();
    }

    void Rendering::OnDemandRenderingProxy::GetRenderFrameInterval(int& interval, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().onDemandRendering_GetRenderFrameInterval, exception);
        // The runtime receives the address of the argument's own cell, which
        // the script method writes through.
        call.Arguments().AddInt(interval);
        if (!call.HasMethod())
            return;
        call.Invoke();
        interval = call.Arguments().GetIntAt(0);
    }

    void ZeltoSynchronizationContextProxy::ExecuteTasks(ScriptingExceptionPtr* exception)
    {
        SlotCall(Core().zeltoSynchronizationContext_ExecuteTasks, exception).Invoke();
    }

    void ZeltoSynchronizationContextProxy::InitializeSynchronizationContext(ScriptingExceptionPtr* exception)
    {
        SlotCall(Core().zeltoSynchronizationContext_InitializeSynchronizationContext, exception).Invoke();
    }
}
}
