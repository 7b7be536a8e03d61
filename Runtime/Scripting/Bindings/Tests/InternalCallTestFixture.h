#pragma once
// The fixture of the internal-call tests: a script runtime with the test
// call sites (ICallTestAssembly.cpp) loaded and the whole list registered.
// Calls go through the call sites the way script code makes them, so a
// raised exception lands in the caller's slot.
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <string>

class InternalCallTest : public scriptingtest::ScriptingTest
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ScriptingTest::SetUp();
        std::filesystem::copy_file(ICALL_TEST_ASSEMBLY, Folder() / "ICallTests.dll", std::filesystem::copy_options::overwrite_existing);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ICallTests.dll");
        ASSERT_NE(assembly, nullptr);
        m_Sites = scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)), "Tavrin.Tests", "CallSites");
        ASSERT_NE(m_Sites, nullptr);
        m_Manager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), Class("ZeltoEngine", "NamedAsset"));
        RegisterAllInternalCalls();
    }
    void TearDown() override
    {
        Scripting::ClearScriptingWrapperClasses();
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_Manager);
        ScriptingTest::TearDown();
    }

    // Calls a static method of the test call sites; an exception lands in *exception.
    ScriptingObjectPtr Call(const char* method, ScriptingExceptionPtr* exception, std::initializer_list<ScriptingObjectPtr> objects = {},
                            const char* text = nullptr)
    {
        ScriptingInvocation invocation(m_Sites, method);
        invocation.SetLogException(false);
        for (ScriptingObjectPtr object : objects)
            invocation.Arguments().AddObject(object);
        if (text)
            invocation.Arguments().AddString(text);
        return invocation.Invoke(exception);
    }

    static std::string ClassOf(ScriptingExceptionPtr exception)
    {
        ScriptingClassPtr klass = scripting_object_get_class(exception.GetBackendPtr());
        return std::string(scripting_class_get_namespace(klass)) + "." + scripting_class_get_name(klass);
    }
    static std::string MessageOf(ScriptingExceptionPtr exception)
    {
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(exception, info);
        return info.message.c_str();
    }

    ScriptingClassPtr m_Sites = nullptr;
    Object* m_Manager = nullptr;
};

