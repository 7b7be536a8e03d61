// Script exceptions as script code written in C++ sees them: one C++
// exception type carrying the script exception object, and the functions
// that raise one. Script code throws it (pelmar_raise_exception does) and
// catches it; the runtime catches it at every entry from native code, so it
// never reaches native callers.
#pragma once

#include "Platform/Pelmar/Pelmar.h"

namespace pelmar
{
// Raises a new System.<name> (or another namespace's class) with the message.
[[noreturn]] PELMAR_API void Throw(const char* nameSpace, const char* name, const char* message);
[[noreturn]] inline void Throw(const char* name, const char* message)
{
    Throw("System", name, message);
}
[[noreturn]] PELMAR_API void ThrowNullReference();

class PELMAR_API ScriptException
{
public:
    explicit ScriptException(PelmarObject* exception) : m_Exception(exception) {}
    virtual ~ScriptException();

    PelmarObject* GetObject() const { return m_Exception; }

private:
    PelmarObject* m_Exception;
};

// Calls script code from native code: brackets the call as a script entry
// and turns a script exception into the returned exception object (null
// when none was thrown).
template<class Function>
PelmarObject* CallScript(Function&& function) noexcept
{
    struct Entry
    {
        Entry() { pelmar_script_entry_begin(); }
        ~Entry() { pelmar_script_entry_end(); }
    } entry;
    try
    {
        function();
        return nullptr;
    }
    catch (const ScriptException& e)
    {
        return e.GetObject();
    }
    catch (...)
    {
        return pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "Exception",
                                              "A native exception left script code");
    }
}
} // namespace pelmar
