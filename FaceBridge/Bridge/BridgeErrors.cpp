/*
 * Passes native errors and text results to script-side callbacks that are registered beforehand
 * and kept in atomic tables. The Report functions pick a table slot by error kind and call what is
 * stored there; an empty slot drops the report. ReportCurrentException turns the exception being
 * handled into one of those kinds, so a catch-all at the bridge's edge needs one call. The frame
 * observer's director is the other route to the script side, handing frames to its own callback.
 */
#include "FaceBridge/Bridge/BridgeErrors.h"
#include "FaceBridge/Bridge/FrameObserverDirector.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace
{
    // The values index g_General, and their order must match the callback list in
    // SWIGRegisterExceptionCallbacks_LumoraCore, which is filled by position. The last one is the
    // table's size, not a kind.
    enum GeneralError
    {
        kApplication,
        kArithmetic,
        kDivideByZero,
        kIndexOutOfRange,
        kInvalidCast,
        kInvalidOperation,
        kIO,
        kNullReference,
        kOutOfMemory,
        kOverflow,
        kSystem,
        kGeneralErrorCount
    };

    enum ArgumentError
    {
        kArgument,
        kArgumentNull,
        kArgumentOutOfRange,
        kArgumentErrorCount
    };

    // Written at start-up, read on any thread (a director notifies on the
    // provider's thread), so atomic.
    std::atomic<Tethra_ExceptionCallback> g_General[kGeneralErrorCount];
    // Static storage starts these slots as null, so a report made before registration finds no
    // callback and returns.
    std::atomic<Tethra_ExceptionArgumentCallback> g_Argument[kArgumentErrorCount];
    std::atomic<Tethra_StringCallback> g_String{nullptr};

    const char* Text(const char* text)
    {
        return text ? text : "";
    }

    void General(GeneralError kind, const char* message)
    {
        // The acquire load pairs with the release store at registration: a thread that sees the
        // pointer also sees what the registering thread wrote before it.
        if (Tethra_ExceptionCallback callback = g_General[kind].load(std::memory_order_acquire))
            callback(Text(message));
    }

    void Argument(ArgumentError kind, const char* message, const char* paramName)
    {
        // A null message becomes an empty text, but a null parameter name is passed on as null, so
        // the callback has to accept one.
        if (Tethra_ExceptionArgumentCallback callback = g_Argument[kind].load(std::memory_order_acquire))
            callback(Text(message), paramName);
    }
}

namespace tethra
{
    void ReportArgumentNull(const char* message)
    {
        Argument(kArgumentNull, message, nullptr);
    }

    void ReportArgument(const char* message, const char* paramName)
    {
        Argument(kArgument, message, paramName);
    }

    void ReportArgumentOutOfRange(const char* message, const char* paramName)
    {
        Argument(kArgumentOutOfRange, message, paramName);
    }

    void ReportInvalidOperation(const char* message)
    {
        General(kInvalidOperation, message);
    }

    // Call it from inside a catch block: the bare throw below raises the current exception again,
    // and with none active it ends the program.
    void ReportCurrentException() noexcept
    {
        // A callback is script code reached through its native-callable
        // wrapper, which catches what the script side raises; still, nothing
        // may leave here.
        try
        {
            // The first matching handler wins, so the specific types must stay above
            // std::exception. A std::out_of_range from vector::at is reported as out of range; a
            // std::runtime_error has no handler of its own and becomes a system error. The text
            // from what() belongs to the exception, so a callback that keeps it must copy it.
            throw;
        }
        catch (const std::out_of_range& e)
        {
            Argument(kArgumentOutOfRange, e.what(), nullptr);
        }
        catch (const std::invalid_argument& e)
        {
            Argument(kArgument, e.what(), nullptr);
        }
        catch (const std::length_error& e)
        {
            Argument(kArgument, e.what(), nullptr);
        }
        catch (const std::domain_error& e)
        {
            Argument(kArgument, e.what(), nullptr);
        }
        catch (const std::bad_alloc& e)
        {
            General(kOutOfMemory, e.what());
        }
        catch (const std::bad_function_call& e)
        {
            General(kInvalidOperation, e.what());
        }
        catch (const Swig::DirectorException& e)
        {
            General(kApplication, e.what());
        }
        catch (const std::exception& e)
        {
            General(kSystem, e.what());
        }
        catch (...)
        {
            General(kSystem, "Unknown native exception");
        }
    }

    // Null stays null and is no error. With a string callback registered, the result is whatever
    // that returns; without one it is a malloc copy that the receiver must release with free.
    char* MakeString(const char* text) noexcept
    {
        if (!text)
            return nullptr;
        if (Tethra_StringCallback callback = g_String.load(std::memory_order_acquire))
            return callback(text);
        char* copy = strdup(text);
        // The failure is reported here because the null returned below looks the same as the one
        // for a null text.
        if (!copy)
            General(kOutOfMemory, "Out of memory copying a text result");
        return copy;
    }
}

// Passes the frame and resolver on as plain addresses, not copies, so they remain the caller's.
// The cast removes const only to fit the callback's signature. The id is widened because long is
// 32 bits on some platforms.
void SwigDirector_fpr_IFrameObserver::Notify(long frameId, const VadUV::Image& frame, fpr::IPromiseResolver& resolver)
{
    Tethra_NotifyCallback callback = notifyCallback.load(std::memory_order_acquire);
    if (!callback)
        throw Swig::DirectorPureVirtualException("fpr::IFrameObserver::Notify");
    callback(static_cast<int64_t>(frameId), const_cast<VadUV::Image*>(&frame), &resolver);
}

extern "C" void SWIGRegisterExceptionCallbacks_LumoraCore(
    Tethra_ExceptionCallback applicationCallback, Tethra_ExceptionCallback arithmeticCallback,
    Tethra_ExceptionCallback divideByZeroCallback, Tethra_ExceptionCallback indexOutOfRangeCallback,
    Tethra_ExceptionCallback invalidCastCallback, Tethra_ExceptionCallback invalidOperationCallback,
    Tethra_ExceptionCallback ioCallback, Tethra_ExceptionCallback nullReferenceCallback,
    Tethra_ExceptionCallback outOfMemoryCallback, Tethra_ExceptionCallback overflowCallback,
    Tethra_ExceptionCallback systemCallback)
{
    const Tethra_ExceptionCallback callbacks[kGeneralErrorCount] = {
        applicationCallback, arithmeticCallback,  divideByZeroCallback, indexOutOfRangeCallback,
        invalidCastCallback, invalidOperationCallback, ioCallback,     nullReferenceCallback,
        outOfMemoryCallback, overflowCallback,    systemCallback};
    // Each slot is replaced on its own, so a thread that reports during registration may meet old
    // and new callbacks side by side. A null argument empties its slot.
    for (int i = 0; i < kGeneralErrorCount; ++i)
        g_General[i].store(callbacks[i], std::memory_order_release);
}

extern "C" void SWIGRegisterExceptionArgumentCallbacks_LumoraCore(
    Tethra_ExceptionArgumentCallback argumentCallback, Tethra_ExceptionArgumentCallback argumentNullCallback,
    Tethra_ExceptionArgumentCallback argumentOutOfRangeCallback)
{
    // Stored by name rather than by position, so these do not depend on the order of the
    // ArgumentError values.
    g_Argument[kArgument].store(argumentCallback, std::memory_order_release);
    g_Argument[kArgumentNull].store(argumentNullCallback, std::memory_order_release);
    g_Argument[kArgumentOutOfRange].store(argumentOutOfRangeCallback, std::memory_order_release);
}

extern "C" void SWIGRegisterStringCallback_LumoraCore(Tethra_StringCallback callback)
{
    g_String.store(callback, std::memory_order_release);
}
