#pragma once
// The stored name of a script class in a managed-references block: its
// class name (enclosing types first, joined by '/'), its namespace (that of
// the outermost enclosing type) and its assembly's name. A null class is
// three empty texts; the end of a block is the end triple
// "Terminus" / "ZeltoEngine.DMAT" / "FAKE_ASM", which stands for the
// end-of-list sentinel class (never dereferenced).
//
// Plain value type; no thread rules beyond those of the script runtime's
// class queries.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

// The class that marks the end entry of a block; not a real class.
inline ScriptingClassPtr const kEndOfTypeListClass = reinterpret_cast<ScriptingClassPtr>(static_cast<uintptr_t>(0xFAFAFAFAFAFAFAFAull));

struct ScriptingClassConverter
{
    core::string className;
    core::string nameSpace;
    core::string assembly;

    // Fills the three texts from klass (the sentinel gives the end triple,
    // null gives three empty texts).
    void ToNative(ScriptingClassPtr klass);
    // The class the texts name: the sentinel for the end triple, null for an
    // empty class name or a name no loaded assembly holds.
    ScriptingClassPtr ToManaged() const;
    bool IsEndOfList() const;

    // The stored name of a class; nothing for null.
    static void ToFullFQN(ScriptingClassPtr klass, core::string& className, core::string& nameSpace, core::string& assembly);

    static const char* GetTypeString() { return "ReferencedManagedType"; }
    // Three strings "class", "ns", "asm" in this order.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(className, "class");
        transfer.Transfer(nameSpace, "ns");
        transfer.Transfer(assembly, "asm");
    }
};
