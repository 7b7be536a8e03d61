#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"

#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"

#include <cstring>

namespace
{
    core::string Text(const char* text) { return core::string(text != nullptr ? text : ""); }
}

void ScriptingClassConverter::ToFullFQN(ScriptingClassPtr klass, core::string& className, core::string& nameSpace, core::string& assembly)
{
    if (klass == nullptr)
        return;
    className = Text(scripting_class_get_name(klass));
    nameSpace = Text(scripting_class_get_namespace(klass));
    assembly = Text(scripting_class_get_assemblyname(klass));
    core::string prefix;
    for (ScriptingClassPtr outer = scripting_class_get_declaring_type(klass); outer != nullptr; outer = scripting_class_get_declaring_type(outer))
    {
        nameSpace = Text(scripting_class_get_namespace(outer));
        prefix = prefix.empty() ? Text(scripting_class_get_name(outer)) : Text(scripting_class_get_name(outer)) + "/" + prefix;
    }
    if (!prefix.empty())
        className = prefix + "/" + className;
}

void ScriptingClassConverter::ToNative(ScriptingClassPtr klass)
{
    className.clear();
    nameSpace.clear();
    assembly.clear();
    if (klass == kEndOfTypeListClass)
    {
        className = SerializeReferenceLabels::kEndOfTypeListKlassName.text;
        nameSpace = SerializeReferenceLabels::kEndOfTypeListNameSpace.text;
        assembly = SerializeReferenceLabels::kEndOfTypeListAssembly.text;
        return;
    }
    ToFullFQN(klass, className, nameSpace, assembly);
}

bool ScriptingClassConverter::IsEndOfList() const
{
    return className == SerializeReferenceLabels::kEndOfTypeListKlassName.text &&
           nameSpace == SerializeReferenceLabels::kEndOfTypeListNameSpace.text &&
           assembly == SerializeReferenceLabels::kEndOfTypeListAssembly.text;
}

ScriptingClassPtr ScriptingClassConverter::ToManaged() const
{
    if (IsEndOfList())
        return kEndOfTypeListClass;
    if (className.empty())
        return nullptr;
    // A stored text with an embedded NUL names no class, and an assembly is
    // named, never given as a path: a stored name must not make the runtime
    // open a file outside the data folder.
    if (className.find('\0') != core::string::npos || nameSpace.find('\0') != core::string::npos ||
        assembly.find('\0') != core::string::npos || assembly.find('/') != core::string::npos || assembly.find('\\') != core::string::npos)
        return nullptr;
    if (ScriptingClassPtr klass = scripting_class_from_fullname(assembly.c_str(), nameSpace.c_str(), className.c_str()))
        return klass;
    // The stored name is the assembly's short name; before the script
    // manager knows it, the assembly is found by its file name.
    static constexpr char kFileSuffix[] = ".dll";
    if (assembly.empty() || (assembly.size() >= 4 && std::strcmp(assembly.c_str() + assembly.size() - 4, kFileSuffix) == 0))
        return nullptr;
    return scripting_class_from_fullname((assembly + kFileSuffix).c_str(), nameSpace.c_str(), className.c_str());
}
