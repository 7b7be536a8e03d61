#include "Runtime/Shaders/Shader.h"

#include "Runtime/Shaders/ShaderNameRegistry.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Shader)
ZELTO_REGISTER_CLASS(Shader, "Shader", "", 48, kTypeIsSealed)

namespace
{
    Shader::RuntimeFormBuilder s_RuntimeFormBuilder = nullptr;
}

void Shader::SetRuntimeFormBuilder(RuntimeFormBuilder builder)
{
    s_RuntimeFormBuilder = builder;
}

Shader::Shader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_Dependencies(kMemShader)
    , m_ShaderIsBaked(false)
    , m_RuntimeFormCreated(false)
{
}

void Shader::CreateAndPostLoad()
{
    if (!m_RuntimeFormCreated)
        CreateFromParsedForm();
}

void Shader::CreateFromParsedForm()
{
    // Marks this shader as being built, so that a chain of references that
    // comes back to it is reported instead of building it again and again.
    ShaderBuildScope building(*this);
    m_RuntimeFormCreated = s_RuntimeFormBuilder != nullptr && s_RuntimeFormBuilder(*this);
}
