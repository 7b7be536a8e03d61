// The core module booted through the engine's script runtime start-up: a
// data bundle whose Managed folder holds "ZeltoEngine.CoreModule.dll" (the
// real core module) and the tests' own assembly, a manager loaded from it,
// and the engine's wrapper classes of game objects and transforms set to
// the core module's.
#pragma once

#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Transform/Transform.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace coremoduletest
{
constexpr const char kCore[] = "ZeltoEngine.CoreModule.dll";

class CoreModuleTest : public monotest::MonoStartupTest
{
public:
    static void SetUpTestSuite()
    {
        MakeBundle(CORE_MODULE_ASSEMBLY);
        std::filesystem::copy_file(CORE_MODULE_TEST_ASSEMBLY, Managed() / "CoreModuleTests.dll");
    }

    using Arguments = std::function<void(ScriptingArguments&)>;

protected:
    void SetUp() override
    {
        MonoStartupTest::SetUp();
        BootStandard();
        Behaviour::InitializeClass();
        // Destruction unlinks wrappers while the script manager is current.
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        m_Delayed = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
        m_PreviousClock = SetTimeManager(&m_Clock);
    }
    void TearDown() override
    {
        // Coroutines end and their script-side handles are finalized (handing
        // the native records back) while the runtime still runs: it frees
        // what is left at shutdown without finalizing it.
        dynamic_array<Object*> behaviours(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<RediZizudezor>(), behaviours);
        for (Object* behaviour : behaviours)
            CoroutineBehaviour::StopAllCoroutines(*static_cast<RediZizudezor*>(behaviour));
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        pelmar_gc_collect(0);
        for (int32_t id : m_Created)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        m_Delayed->ClearAll();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        DestroySingleObject(m_Delayed);
        SetTimeManager(m_PreviousClock);
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        Scripting::ClearScriptingWrapperClasses();
        MonoStartupTest::TearDown();
    }

    struct Outcome
    {
        ScriptingObjectPtr result = nullptr;
        ScriptingExceptionPtr exception;
        bool Raised() const { return !exception.IsNull(); }
    };

    // The method of that name and parameter count in the class or a base.
    static ScriptingMethodPtr FindMethod(ScriptingClassPtr klass, const char* name, int count)
    {
        for (; klass != nullptr; klass = scripting_class_get_parent(klass))
            if (ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, name, count))
                return method;
        return nullptr;
    }
    // The one-parameter method of that name whose parameter is of the class
    // named (an overload chosen by its parameter, as a compiler would).
    static ScriptingMethodPtr FindOverload(ScriptingClassPtr klass, const char* name, const char* parameterClass)
    {
        std::vector<ScriptingMethodPtr> methods;
        scripting_class_get_methods(klass, methods);
        for (ScriptingMethodPtr method : methods)
        {
            if (std::strcmp(scripting_method_get_name(method), name) != 0 || scripting_method_get_argument_count(method) != 1)
                continue;
            ScriptingClassPtr parameter = scripting_type_get_class_or_element_class(scripting_method_get_nth_argumenttype(method, 0));
            if (parameter != nullptr && std::strcmp(scripting_class_get_name(parameter), parameterClass) == 0)
                return method;
        }
        return nullptr;
    }
    Outcome CallMethod(ScriptingMethodPtr method, ScriptingObjectPtr self, const Arguments& arguments)
    {
        Outcome outcome;
        EXPECT_NE(nullptr, method);
        if (method == nullptr)
            return outcome;
        ScriptingInvocation invocation(self, method);
        invocation.SetLogException(false);
        if (arguments)
            arguments(invocation.Arguments());
        outcome.result = invocation.Invoke(&outcome.exception);
        return outcome;
    }

    // Calls the method as script code would: on self (null for a static
    // method or a null receiver), the exception kept, not logged.
    Outcome Call(ScriptingClassPtr klass, const char* name, int count, ScriptingObjectPtr self = nullptr,
                 const Arguments& arguments = nullptr)
    {
        ScriptingMethodPtr method = FindMethod(klass, name, count);
        EXPECT_NE(nullptr, method) << name << "/" << count;
        return CallMethod(method, self, arguments);
    }
    Outcome CallCore(const char* className, const char* name, int count, ScriptingObjectPtr self = nullptr,
                     const Arguments& arguments = nullptr)
    {
        return Call(CoreClass("ZeltoEngine", className), name, count, self, arguments);
    }
    static std::string ClassOf(const Outcome& outcome)
    {
        if (!outcome.Raised())
            return "(none)";
        ScriptingClassPtr klass = scripting_object_get_class(outcome.exception.GetBackendPtr());
        return std::string(scripting_class_get_namespace(klass)) + "." + scripting_class_get_name(klass);
    }
    static std::string MessageOf(const Outcome& outcome)
    {
        if (!outcome.Raised())
            return "(none)";
        // The engine's text of an exception is the script side's: the
        // class name, then ": " and the message when there is one.
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(outcome.exception, info);
        std::string text = info.message.c_str();
        ScriptingClassPtr klass = scripting_object_get_class(outcome.exception.object);
        const std::string name = klass != nullptr ? scripting_class_get_name(klass) : "";
        if (text == name)
            return "";
        if (text.compare(0, name.size() + 2, name + ": ") == 0)
            return text.substr(name.size() + 2);
        return text;
    }
    template<class T>
    static T Unboxed(ScriptingObjectPtr boxed)
    {
        T value{};
        if (boxed != nullptr)
            std::memcpy(&value, scripting_object_unbox(boxed), sizeof(T));
        return value;
    }
    static std::string Text(ScriptingObjectPtr string)
    {
        return string == nullptr ? std::string("(null)")
                                 : std::string(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(string)).c_str());
    }
    ScriptingObjectPtr TypeObject(ScriptingClassPtr klass) const
    {
        return reinterpret_cast<ScriptingObjectPtr>(scripting_class_get_object(klass));
    }

    // A script behaviour of the tests' class on the game object.
    RediZizudezor* AddScript(GameObject* gameObject, const char* className)
    {
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        EXPECT_TRUE(behaviour->SetScriptClass(TestClass(className), 0));
        gameObject->AddComponentInternal(behaviour);
        return behaviour;
    }
    void Frame()
    {
        m_Time += 1.0 / 30.0;
        m_Clock.BeginFrame(m_Time);
        m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    // Opens the tests' assembly (after the core module it imports from).
    ScriptingClassPtr TestClass(const char* name)
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "CoreModuleTests.dll");
        if (assembly == nullptr)
            return nullptr;
        return scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)), "Tavrin.Tests", name);
    }
    // The links between the native types the tests make and the core
    // module's classes: the wrapper class of each native type, and the
    // native type behind each class that component queries match on. The
    // start-up builds the second from the classes of "ZeltoEngine.dll",
    // which this bundle does not hold, and nothing builds the first yet.
    void MapWrapperClasses()
    {
        const std::pair<const Zelto::Type*, const char*> links[] = {
            {TypeOf<GameObject>(), "GameObject"}, {TypeOf<Transform>(), "Transform"}, {TypeOf<Behaviour>(), "Behaviour"}};
        for (const auto& [type, name] : links)
        {
            Scripting::SetScriptingWrapperClassForNativeType(type, CoreClass("ZeltoEngine", name));
            scripting_class_set_zeltoclassinformation(CoreClass("ZeltoEngine", name), type);
        }
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = CreateGameObject(name, "Transform", nullptr);
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        else
            m_Created.push_back(go->GetInstanceID());
        return go;
    }

    std::vector<int32_t> m_Created;
    DelayedCallManager* m_Delayed = nullptr;
    ManualTimeManager m_Clock;
    double m_Time = 0.0;
    TimeManager* m_PreviousClock = nullptr;
};
} // namespace coremoduletest
