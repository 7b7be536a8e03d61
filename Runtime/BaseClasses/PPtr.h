#pragma once
// A persistent reference: an engine object named by its instance ID. 0 is
// null. Dereferencing resolves the ID through the object registry and, for
// the positive IDs of file objects, loads the object on demand through the
// persistent manager; an ID whose object is gone resolves to null, never to a
// dangling pointer. A reference typed to a class resolves to null when the
// object is of another class (a file or a command stream may name any
// object). Main thread.
//
// Stored as "PPtr<" + the class's type name + ">": see PPtrTransfer.h.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/PPtrTransfer.h"

#include <cstdint>

template<class T>
class PPtr
{
public:
    PPtr() = default;
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    static PPtr FromInstanceID(int32_t instanceID)
    {
        PPtr p;
        p.m_InstanceID = instanceID;
        return p;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }
    // The object is in memory or its file can supply it.
    bool IsValid() const { return IsObjectAvailable(m_InstanceID); }

    operator T*() const { return Resolve(); }
    T* operator->() const { return Resolve(); }
    T& operator*() const { return *Resolve(); }
    T* ForceLoadPtr() const { return Resolve(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferPPtr(m_InstanceID, transfer); }
    static const char* GetTypeString()
    {
        static const core::string s_Name = [] {
            core::string name("PPtr<", kMemString);
            name += T::GetTypeString();
            name += ">";
            return name;
        }();
        return s_Name.c_str();
    }

private:
    // A reference read from a file can name an object of another class: it
    // resolves to null rather than to a pointer of the wrong type.
    T* Resolve() const
    {
        Object* object = InstanceIDToObject(m_InstanceID);
        return object != nullptr && object->template Is<T>() ? static_cast<T*>(object) : nullptr;
    }

    int32_t m_InstanceID = 0;
};
