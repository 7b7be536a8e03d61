#pragma once
// Shader: the engine object that carries one shader (class "Shader",
// persistent type ID 48).
//
// Only what finding shaders by name needs is here so far: the shader's
// name, its dependency list with the baked flag, and the creation of its
// runtime form. Building the runtime form from the parsed shader is done by
// the runtime-shader builder, which installs itself with
// SetRuntimeFormBuilder; without one a shader's runtime form is empty.
//
// Threads: main thread. Failures: a build that finds no usable form leaves
// the shader without one (IsRuntimeFormCreated stays false and the next
// CreateAndPostLoad tries again).
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/dynamic_array.h"

class Shader : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Shader, NamedObject)
public:
    // Builds the shader's runtime form; true when it made one. It finds the
    // shaders this one refers to (fallback, UsePass, dependencies) with
    // FindZezadoDadShader, which records them in, or replays them from,
    // the shader's dependency list.
    typedef bool (*RuntimeFormBuilder)(Shader& shader);
    // Installs the builder (null: none). Main thread, before shaders load.
    static void SetRuntimeFormBuilder(RuntimeFormBuilder builder);

    Shader(MemLabelId label, ObjectCreationMode mode);
    ~Shader() override { ThreadedCleanup(); }

    // The name written in the shader source ("Legacy Shaders/Diffuse").
    const char* GetScriptClassName() const { return GetName(); }

    // The shaders this one uses, as recorded by its last non-baked build.
    dynamic_array<PPtr<Shader> >& GetDependencies() { return m_Dependencies; }
    const dynamic_array<PPtr<Shader> >& GetDependencies() const { return m_Dependencies; }
    // A baked shader replays its dependency list instead of looking names up.
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }

    bool IsRuntimeFormCreated() const { return m_RuntimeFormCreated; }
    // Builds the runtime form when it has not been built yet.
    void CreateAndPostLoad();
    // (Re)builds the runtime form.
    void CreateFromParsedForm();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void ThreadedCleanup() {}

    dynamic_array<PPtr<Shader> > m_Dependencies;
    bool m_ShaderIsBaked;
    bool m_RuntimeFormCreated;
};
