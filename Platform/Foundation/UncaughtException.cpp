#include "Platform/Foundation/UncaughtException.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace foundation
{
namespace
{
    std::atomic<UncaughtExceptionHandler> s_Handler{nullptr};

    std::mutex& ClassLock()
    {
        static std::mutex lock;
        return lock;
    }
    std::map<std::string, std::shared_ptr<RuntimeClass>>& Classes()
    {
        static std::map<std::string, std::shared_ptr<RuntimeClass>> classes;
        return classes;
    }

    [[noreturn]] void TerminateThroughHandler()
    {
        Exception record{"std::terminate", "terminate called", {}};
        if (std::exception_ptr current = std::current_exception())
        {
            try
            {
                std::rethrow_exception(current);
            }
            catch (const std::exception& e)
            {
                record.name = typeid(e).name();
                record.reason = e.what();
            }
            catch (...)
            {
                record.name = "unknown exception";
            }
        }
        ReportUncaughtException(record);
        std::abort();
    }
} // namespace

UncaughtExceptionHandler GetUncaughtExceptionHandler()
{
    return s_Handler.load();
}

void SetUncaughtExceptionHandler(UncaughtExceptionHandler handler)
{
    s_Handler.store(handler);
}

void InstallTerminateBridge()
{
    std::set_terminate(&TerminateThroughHandler);
}

void ReportUncaughtException(const Exception& exception)
{
    if (UncaughtExceptionHandler handler = s_Handler.load())
        handler(exception);
}

std::shared_ptr<RuntimeClass> ClassNamed(const std::string& name)
{
    std::lock_guard<std::mutex> lock(ClassLock());
    auto it = Classes().find(name);
    return it != Classes().end() ? it->second : nullptr;
}

void RegisterClass(std::shared_ptr<RuntimeClass> cls)
{
    if (!cls)
        return;
    std::lock_guard<std::mutex> lock(ClassLock());
    Classes()[cls->name] = std::move(cls);
}

void UnregisterClass(const std::string& name)
{
    std::lock_guard<std::mutex> lock(ClassLock());
    Classes().erase(name);
}
} // namespace foundation
