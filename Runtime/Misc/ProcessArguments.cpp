/*
 * Keeps a private copy of the command line behind one mutex and answers option queries by scanning
 * that copy from the front. Setting the arguments swaps in a new list first and then derives the
 * cached flags through the same public queries, so the list has to be in place before any flag is
 * computed. The flag readers use only the atomics and never take the lock. Stack-trace options are
 * applied as a last step, once the list can be queried.
 */
#include "Runtime/Misc/ProcessArguments.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <mutex>

namespace
{
    struct Arguments
    {
        // Guards `values`. It is not recursive, so no function here may call another query while
        // holding it.
        std::mutex mutex;
        std::vector<std::string> values;
    };

    // Never destroyed: options may be read while statics are torn down.
    Arguments& GetArguments()
    {
        static Arguments* arguments = new Arguments();
        return *arguments;
    }

    struct KnownFlags
    {
        std::atomic<bool> batchmode{false};
        std::atomic<bool> headless{false};
        std::atomic<bool> noGraphics{false};
        std::atomic<bool> testRun{false};
        std::atomic<bool> automated{false};
    };
    // Constant-initialized, so code running in other static initializers can read the flags and
    // gets false until the arguments are set.
    constinit KnownFlags s_Flags;

    // `name` comes without the dash. The length test runs first, which also guarantees that
    // argument[0] exists: "-BatchMode" has 10 characters against 9 + 1 for "batchmode" and then
    // matches after folding.
    bool IsOption(const std::string& argument, std::string_view name)
    {
        if (argument.size() != name.size() + 1 || argument[0] != '-')
            return false;
        for (size_t i = 0; i < name.size(); ++i)
        {
            char a = argument[i + 1], b = name[i];
            if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            if (a != b)
                return false;
        }
        return true;
    }

    // "-5" and "-" are values; "-name" is the next option.
    bool IsValue(const std::string& argument)
    {
        if (argument.empty())
            return false;
        // Only the character after the dash is examined: "-5x" counts as a value, while "-.5" ends
        // the value list.
        return argument[0] != '-' || argument.size() == 1 || (argument[1] >= '0' && argument[1] <= '9');
    }

    // The general mode goes first so that the per-type option can override it: "-stackTraceLogType
    // None -forceFullStacktrace Error" leaves only Error traces full. Unknown modes or type names
    // change nothing.
    void ApplyStackTraceOptions()
    {
        if (HasARGV("stackTraceLogType"))
        {
            const std::string mode = GetFirstValueForARGV("stackTraceLogType");
            if (mode == "None")
                SetStackTraceLogTypeOverride(kStackTraceLogTypeNone);
            else if (mode == "ScriptOnly")
                SetStackTraceLogTypeOverride(kStackTraceLogTypeScriptOnly);
            else if (mode == "Full")
                SetStackTraceLogTypeOverride(kStackTraceLogTypeFull);
        }
        if (HasARGV("forceFullStacktrace"))
        {
            for (const std::string& value : GetValuesForARGV("forceFullStacktrace"))
                for (int type = 0; type < LogType_NumLevels; ++type)
                    if (value == GetLogTypeName(LogType(type)))
                        SetStackTraceLogTypeOverride(LogType(type), kStackTraceLogTypeFull);
        }
    }
}

void SetProcessArguments(int argc, const char* const* argv)
{
    // Built before the lock is taken. After the swap it holds the old strings, which are freed
    // once the lock is released.
    std::vector<std::string> values;
    if (argv != nullptr)
        for (int i = 0; i < argc; ++i)
            values.emplace_back(argv[i] ? argv[i] : "");
    {
        // The inner block ends the lock before the HasARGV calls below, which lock the same mutex.
        Arguments& arguments = GetArguments();
        std::lock_guard<std::mutex> lock(arguments.mutex);
        arguments.values.swap(values);
    }
    s_Flags.batchmode = HasARGV("batchmode");
    s_Flags.headless = HasARGV("headless");
    s_Flags.noGraphics = HasARGV("nographics");
    s_Flags.testRun = HasARGV("runTests") || HasARGV("runEditorTests") || HasARGV("runNativeTests");
    s_Flags.automated = HasARGV("automated");
}

void SetupArgv(int argc, const char* const* argv)
{
    SetProcessArguments(argc, argv);
    ApplyStackTraceOptions();
}

bool HasARGV(std::string_view name)
{
    Arguments& arguments = GetArguments();
    std::lock_guard<std::mutex> lock(arguments.mutex);
    for (const std::string& argument : arguments.values)
        if (IsOption(argument, name))
            return true;
    return false;
}

std::vector<std::string> GetValuesForARGV(std::string_view name)
{
    std::vector<std::string> result;
    Arguments& arguments = GetArguments();
    std::lock_guard<std::mutex> lock(arguments.mutex);
    const std::vector<std::string>& values = arguments.values;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (!IsOption(values[i], name))
            continue;
        // Stops at the next option, so "-forceFullStacktrace Error Assert -batchmode" yields
        // "Error" and "Assert".
        for (size_t j = i + 1; j < values.size() && IsValue(values[j]); ++j)
            result.push_back(values[j]);
        break;
    }
    return result;
}

std::string GetFirstValueForARGV(std::string_view name)
{
    std::vector<std::string> values = GetValuesForARGV(name);
    return values.empty() ? std::string() : std::move(values.front());
}

bool IsBatchmode() { return s_Flags.batchmode.load(std::memory_order_relaxed); }
// Touches only the cached flag: HasARGV("batchmode") still reports the argument, but IsHeadless
// and IsHumanControllingUs follow the new value.
void SetIsBatchmode(bool batchmode) { s_Flags.batchmode.store(batchmode, std::memory_order_relaxed); }

bool IsHeadless()
{
    // The cached flags are tried first; the boot options are looked up only when they don't settle
    // the answer.
    if (s_Flags.headless.load(std::memory_order_relaxed))
        return true;
    if (IsBatchmode() && s_Flags.noGraphics.load(std::memory_order_relaxed))
        return true;
    return BootConfig::HasKey("headless");
}

bool IsHumanControllingUs()
{
    return !(IsBatchmode() || s_Flags.testRun.load(std::memory_order_relaxed) || s_Flags.automated.load(std::memory_order_relaxed));
}

bool IsBuildingAnyResources() { return false; }
