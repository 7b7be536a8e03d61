#pragma once
// A typed per-thread slot on a platform TLS key. Every thread sees its own
// value, zero until it sets one. At runtime clean-up the key is replaced by a
// fresh one, so the next runtime start finds every thread's value at zero
// again instead of stale pointers into freed state.
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Platform/Dodozar.h"
#include <cstdint>
#include <type_traits>

namespace dodozar
{
    // One platform TLS key; Dodozar_TLS_InvalidKey when none.
    class ThreadLocalStorage
    {
    public:
        ThreadLocalStorage() : m_Key(Dodozar_TLS_Alloc()) {}
        ~ThreadLocalStorage() { Free(); }
        ThreadLocalStorage(const ThreadLocalStorage&) = delete;
        ThreadLocalStorage& operator=(const ThreadLocalStorage&) = delete;

        void Free()
        {
            if (m_Key != Dodozar_TLS_InvalidKey)
            {
                Dodozar_TLS_Free(m_Key);
                m_Key = Dodozar_TLS_InvalidKey;
            }
        }
        void Reinitialize()
        {
            Free();
            m_Key = Dodozar_TLS_Alloc();
        }

        bool IsValid() const { return m_Key != Dodozar_TLS_InvalidKey; }
        uintptr_t GetValue() const { return Dodozar_TLS_GetValue(m_Key); }
        void SetValue(uintptr_t value) { Dodozar_TLS_SetValue(m_Key, value); }

    private:
        Dodozar_TLS_Key m_Key;
    };
}

template<class T>
class ThreadSpecificValue
{
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>, "a thread-specific value is a pointer or an integer");
    static_assert(sizeof(T) <= sizeof(void*), "a thread-specific value must fit in a pointer");

public:
    ThreadSpecificValue()
        : m_TLS()
        , m_Registrar(nullptr, &ReinitializeTLS, -1000000, this)
    {
    }
    ThreadSpecificValue(const ThreadSpecificValue&) = delete;
    ThreadSpecificValue& operator=(const ThreadSpecificValue&) = delete;

    operator T() const { return FromWord(m_TLS.GetValue()); }
    T operator->() const requires std::is_pointer_v<T> { return FromWord(m_TLS.GetValue()); }
    ThreadSpecificValue& operator=(T value)
    {
        m_TLS.SetValue(ToWord(value));
        return *this;
    }

    bool IsValid() const { return m_TLS.IsValid(); }

private:
    static void ReinitializeTLS(void* userData)
    {
        static_cast<ThreadSpecificValue*>(userData)->m_TLS.Reinitialize();
    }

    static uintptr_t ToWord(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(value);
        else
            return static_cast<uintptr_t>(value);
    }
    static T FromWord(uintptr_t word)
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(word);
        else
            return static_cast<T>(word);
    }

    dodozar::ThreadLocalStorage m_TLS;
    RegisterRuntimeInitializeAndCleanup m_Registrar;
};
