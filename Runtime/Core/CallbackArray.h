#pragma once
// Fixed-size callback arrays: one part of the engine signals an event to any
// number of listeners without allocating. Entries keep registration order.
//
// Unlike a plain array, registration, removal and invocation may happen on
// different threads at once (the log-message array is invoked from every
// logging thread while listeners come and go). A small lock guards the
// entries; it is never held while a callback runs, so callbacks may register,
// unregister or log freely. Entries are only compacted when no invocation is
// running, so an invocation's index never skips or repeats an entry.
// Unregister does not wait for a call already under way on another thread.
#include <atomic>
#include <cstdint>
#include <cstring>
#include "Runtime/Core/SimpleSpinLock.h"

namespace callback_array_detail
{
    // Logs the refusal of a registration beyond kMaxCallback (error plus
    // debug trap). Out of line to keep the logging header out of this one.
    void ReportCallbackArrayFull();
    // Logs the refusal of a registration without a function.
    void ReportNullCallback();
}

template<class FuncType, class FuncTypeWithUserData>
class CallbackArrayBase
{
public:
    enum { kMaxCallback = 128 };

    typedef FuncType FunctionType;
    typedef FuncTypeWithUserData FunctionTypeWithUserData;

    constexpr CallbackArrayBase() = default;
    CallbackArrayBase(const CallbackArrayBase&) = delete;
    CallbackArrayBase& operator=(const CallbackArrayBase&) = delete;

    // Appends one entry; exactly one of the two functions should be non-null.
    // No duplicate check. Returns false (after logging) when the array is full.
    bool Register(FunctionType func, FunctionTypeWithUserData funcWithUserData = nullptr, const void* userData = nullptr)
    {
        if (func == nullptr && funcWithUserData == nullptr)
        {
            // An entry without a function could never be called or removed.
            callback_array_detail::ReportNullCallback();
            return false;
        }
        {
            SimpleSpinLock::AutoLock lock(m_Lock);
            if (m_NumRegistered < kMaxCallback)
            {
                CallbackInfo& info = m_Callbacks[m_NumRegistered];
                if (func != nullptr)
                {
                    info.func = reinterpret_cast<GenericFunc>(func);
                    info.hasUserData = false;
                }
                else
                {
                    info.func = reinterpret_cast<GenericFunc>(funcWithUserData);
                    info.hasUserData = true;
                }
                info.userData = userData;
                m_NumRegistered++;
                return true;
            }
        }
        // Logged outside the lock: the log sink invokes a callback array itself.
        callback_array_detail::ReportCallbackArrayFull();
        return false;
    }

    // Removes the first entry with this function and user data; does nothing
    // when there is none. Both function forms are matched by pointer.
    void Unregister(FunctionType func, const void* userData = nullptr)
    {
        UnregisterGeneric(reinterpret_cast<GenericFunc>(func), userData);
    }
    void Unregister(FunctionTypeWithUserData func, const void* userData)
    {
        UnregisterGeneric(reinterpret_cast<GenericFunc>(func), userData);
    }

    bool IsRegistered(FunctionType func, const void* userData = nullptr) const
    {
        return FindGeneric(reinterpret_cast<GenericFunc>(func), userData);
    }
    bool IsRegistered(FunctionTypeWithUserData func, const void* userData) const
    {
        return FindGeneric(reinterpret_cast<GenericFunc>(func), userData);
    }

    // Entries in use.
    uint32_t GetNumRegistered() const
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        return m_NumRegistered;
    }

    bool IsInvoking() const
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        return m_Cursors != nullptr;
    }

protected:
    typedef void (*GenericFunc)();

    struct CallbackInfo
    {
        GenericFunc func = nullptr;
        const void* userData = nullptr;
        bool hasUserData = false;
    };

    // The position of one running invocation: the index of the next entry it
    // will call. Lives on the invoking thread's stack, linked into the array
    // while the invocation runs.
    struct InvokeCursor
    {
        uint32_t next = 0;
        InvokeCursor* link = nullptr;
    };

    void BeginInvoke(InvokeCursor& cursor)
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        cursor.next = 0;
        cursor.link = m_Cursors;
        m_Cursors = &cursor;
    }

    // Copies the entry the cursor points at and advances it. The count is read
    // afresh every step, so callbacks registered during the invocation are
    // called in it.
    bool NextEntry(InvokeCursor& cursor, CallbackInfo& out)
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        if (cursor.next >= m_NumRegistered)
            return false;
        out = m_Callbacks[cursor.next++];
        return true;
    }

    void EndInvoke(InvokeCursor& cursor)
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        for (InvokeCursor** p = &m_Cursors; *p != nullptr; p = &(*p)->link)
        {
            if (*p == &cursor)
            {
                *p = cursor.link;
                break;
            }
        }
    }

    // Closes the gap at `index` by moving every later entry one place forward.
    // Running invocations that are past the gap step back with it, so none of
    // them skips or repeats an entry. Lock held.
    void MoveFoward(uint32_t index)
    {
        for (uint32_t i = index + 1; i < m_NumRegistered; ++i)
            m_Callbacks[i - 1] = m_Callbacks[i];
        m_NumRegistered--;
        m_Callbacks[m_NumRegistered] = CallbackInfo();
        for (InvokeCursor* c = m_Cursors; c != nullptr; c = c->link)
            if (c->next > index)
                c->next--;
    }

private:
    void UnregisterGeneric(GenericFunc func, const void* userData)
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        for (uint32_t i = 0; i < m_NumRegistered; ++i)
        {
            const CallbackInfo& info = m_Callbacks[i];
            if (info.func == func && info.userData == userData)
            {
                MoveFoward(i);
                return;
            }
        }
    }

    bool FindGeneric(GenericFunc func, const void* userData) const
    {
        SimpleSpinLock::AutoLock lock(m_Lock);
        for (uint32_t i = 0; i < m_NumRegistered; ++i)
            if (m_Callbacks[i].func == func && m_Callbacks[i].userData == userData)
                return true;
        return false;
    }

    CallbackInfo m_Callbacks[kMaxCallback] = {};
    uint32_t m_NumRegistered = 0;
    // Invocations running now, on any thread.
    InvokeCursor* m_Cursors = nullptr;
    mutable SimpleSpinLock m_Lock;
};

// Typed arrays. A plain callback takes the arguments; a callback with user
// data takes the user data first.
template<class... Args>
class CallbackArrayN : public CallbackArrayBase<void (*)(Args...), void (*)(const void* userData, Args...)>
{
    typedef CallbackArrayBase<void (*)(Args...), void (*)(const void* userData, Args...)> Base;

public:
    constexpr CallbackArrayN() = default;

    void Invoke(Args... args)
    {
        typename Base::InvokeCursor cursor;
        this->BeginInvoke(cursor);
        typename Base::CallbackInfo info;
        while (this->NextEntry(cursor, info))
        {
            if (info.func == nullptr)
                continue;
            if (info.hasUserData)
                reinterpret_cast<typename Base::FunctionTypeWithUserData>(info.func)(info.userData, args...);
            else
                reinterpret_cast<typename Base::FunctionType>(info.func)(args...);
        }
        this->EndInvoke(cursor);
    }
};

class CallbackArray : public CallbackArrayN<>
{
public:
    constexpr CallbackArray() = default;
};

template<class A1>
class CallbackArray1 : public CallbackArrayN<A1>
{
public:
    constexpr CallbackArray1() = default;
};

template<class A1, class A2>
class CallbackArray2 : public CallbackArrayN<A1, A2>
{
public:
    constexpr CallbackArray2() = default;
};

template<class A1, class A2, class A3>
class CallbackArray3 : public CallbackArrayN<A1, A2, A3>
{
public:
    constexpr CallbackArray3() = default;
};

template<class A1, class A2, class A3, class A4, class A5>
class CallbackArray5 : public CallbackArrayN<A1, A2, A3, A4, A5>
{
public:
    constexpr CallbackArray5() = default;
};
