/*
 * Converts a script string to text at most once per assignment and looks up the class integer
 * arrays are built from.
 */
#include "Runtime/Scripting/Bindings/Marshalling.h"

void Marshalling::StringMarshaller::EnsureMarshalled()
{
    if (m_String == nullptr || m_Marshalled)
        return;
    m_Marshalled = true;
    m_Text = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(m_String));
}

ScriptingClassPtr Marshalling::GetInt32Class()
{
    return scripting_class_from_name(scripting_get_corlib(), "System", "Int32");
}
