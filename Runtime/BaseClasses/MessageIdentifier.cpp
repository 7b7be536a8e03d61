#include "Runtime/BaseClasses/MessageIdentifier.h"
#include <cstring>

namespace
{
    // Zero-initialised before any dynamic initialiser runs, so messages of
    // every translation unit can link themselves in any load order.
    constinit MessageIdentifier* s_First = nullptr;
}

MessageIdentifier::MessageIdentifier(const char* name, int options, const char* parameterType, const char* scriptMethodName)
    : m_Name(name), m_Options(options), m_ParameterType(parameterType), m_ScriptMethodName(scriptMethodName), m_Next(s_First)
{
    s_First = this;
}

MessageIdentifier::~MessageIdentifier()
{
    for (MessageIdentifier** p = &s_First; *p != nullptr; p = &(*p)->m_Next)
    {
        if (*p == this)
        {
            *p = m_Next;
            break;
        }
    }
}

MessageIdentifier* MessageIdentifier::GetFirstRegistered() { return s_First; }

const MessageIdentifier* MessageIdentifier::Find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (MessageIdentifier* m = s_First; m != nullptr; m = m->m_Next)
        if (std::strcmp(m->m_Name, name) == 0)
            return m;
    return nullptr;
}
