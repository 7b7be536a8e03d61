#pragma once
// A one-argument method of a scene component whose class lives in another,
// separately loaded assembly: its class and method are looked up by name
// once, and the component found in the scene is held by a GC handle while
// it lives (found again after it was destroyed). The makeup components
// reach the compositing's pipeline manager through it (the game loop's
// frame sink, the effect controller's pipe driver), and the compositing's
// lip-gloss filter reaches the tracker.
//
// Main thread only, like the components that use it.
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

namespace tavrin::scripts
{
class SceneComponentMethod
{
public:
    // The names are literals: they are kept, not copied.
    SceneComponentMethod(const char* assembly, const char* componentClass, const char* method)
        : m_Assembly(assembly), m_ComponentClass(componentClass), m_MethodName(method)
    {
    }
    ~SceneComponentMethod()
    {
        if (m_Component)
            pelmar_gchandle_free(m_Component);
    }
    SceneComponentMethod(const SceneComponentMethod&) = delete;
    SceneComponentMethod& operator=(const SceneComponentMethod&) = delete;

    // The scene's component; null when the assembly, the method or the
    // component is not there.
    PelmarObject* Component()
    {
        using ZeltoEngine::Object;
        if (m_Component)
        {
            auto* held = reinterpret_cast<Object*>(pelmar_gchandle_get_target(m_Component));
            if (Object::IsTrue(held))
                return held->Self();
            pelmar_gchandle_free(m_Component);
            m_Component = 0;
        }
        if (!m_Class)
        {
            if (m_Looked)
                return nullptr;
            m_Looked = true;
            PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), m_Assembly);
            m_Class = assembly ? pelmar_class_from_name(pelmar_assembly_get_image(assembly), "", m_ComponentClass) : nullptr;
            m_Method = m_Class ? pelmar_class_get_method_from_name(m_Class, m_MethodName, 1) : nullptr;
            if (!m_Method)
            {
                m_Class = nullptr;
                return nullptr;
            }
        }
        Object* found = Object::FindObjectOfType(pelmar::TypeRef::Of(m_Class));
        if (!Object::IsTrue(found))
            return nullptr;
        m_Component = pelmar_gchandle_new(found->Self(), 0);
        return found->Self();
    }
    // Valid once Component() answered non-null.
    PelmarMethod* Method() const { return m_Method; }

private:
    const char* m_Assembly;
    const char* m_ComponentClass;
    const char* m_MethodName;
    PelmarClass* m_Class = nullptr;
    PelmarMethod* m_Method = nullptr;
    uint32_t m_Component = 0;
    bool m_Looked = false;
};

// The compositing's pipeline manager component, as the makeup components
// reach it.
class CompositingComponentMethod final : public SceneComponentMethod
{
public:
    static constexpr const char* kAssembly = "TavrinCompositingComponents.dll";
    static constexpr const char* kComponentClass = "PipelineManager";

    explicit CompositingComponentMethod(const char* method) : SceneComponentMethod(kAssembly, kComponentClass, method) {}
};
} // namespace tavrin::scripts
