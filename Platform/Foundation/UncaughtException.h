#pragma once
// The platform's uncaught-exception hook and its run-time class lookup.
//
// An exception that escapes to the top of a thread is handed, as a record of
// its name, reason and call-stack symbols, to the process's uncaught
// exception handler before the process ends. Here that is a C++ exception
// that no one catches: InstallTerminateBridge routes std::terminate to the
// handler (then the process aborts, as it would on the device).
//
// ClassNamed stands for looking a platform class up by name at run time: a
// class exists only when a host (or a test) registered it, with the class
// methods it answers to.
//
// Threads: the handler is set during start-up and called on the thread that
// failed; the class table has a lock.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace foundation
{
struct Exception
{
    std::string name;
    std::string reason;
    std::vector<std::string> callStackSymbols;
};
using UncaughtExceptionHandler = void (*)(const Exception&);

UncaughtExceptionHandler GetUncaughtExceptionHandler();
void SetUncaughtExceptionHandler(UncaughtExceptionHandler handler);
// Makes std::terminate call the handler with the escaping exception first.
void InstallTerminateBridge();
// Calls the handler as an escaping exception would (no abort).
void ReportUncaughtException(const Exception& exception);

// A class found by name: the class methods it responds to.
struct RuntimeClass
{
    std::string name;
    std::map<std::string, std::function<void()>> classMethods;
    bool RespondsTo(const std::string& selector) const { return classMethods.count(selector) != 0; }
};
std::shared_ptr<RuntimeClass> ClassNamed(const std::string& name);
void RegisterClass(std::shared_ptr<RuntimeClass> cls);
void UnregisterClass(const std::string& name);
} // namespace foundation
