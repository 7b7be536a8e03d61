#pragma once
// A one-argument method of the compositing's scene component, which lives in
// another, separately loaded assembly: its class and method are looked up by
// name once, and the component found in the scene is held by a GC handle
// while it lives (found again after it was destroyed). The game loop's frame
// sink and the effect controller's pipe driver reach the pipeline manager
// through it.
//
// Main thread only, like the components that use it.
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

namespace tavrin::scripts
{
class CompositingComponentMethod
{
public:
    static constexpr const char* kAssembly = "TavrinCompositingComponents.dll";
    static constexpr const char* kComponentClass = "PipelineManager";

    explicit CompositingComponentMethod(const char* method) : m_MethodName(method) {}
    ~CompositingComponentMethod()
    {
        if (m_Component)
            pelmar_gchandle_free(m_Component);
    }
    CompositingComponentMethod(const CompositingComponentMethod&) = delete;
    CompositingComponentMethod& operator=(const CompositingComponentMethod&) = delete;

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
            PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kAssembly);
            m_Class = assembly ? pelmar_class_from_name(pelmar_assembly_get_image(assembly), "", kComponentClass) : nullptr;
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
    const char* m_MethodName;
    PelmarClass* m_Class = nullptr;
    PelmarMethod* m_Method = nullptr;
    uint32_t m_Component = 0;
    bool m_Looked = false;
};
} // namespace tavrin::scripts
