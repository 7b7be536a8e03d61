#include "Runtime/Misc/ProcessArguments.h"
#include <mutex>
#include <vector>

namespace
{
    struct Arguments
    {
        std::mutex mutex;
        std::vector<std::string> values;
    };

    // Never destroyed: options may be read while statics are torn down.
    Arguments& GetArguments()
    {
        static Arguments* arguments = new Arguments();
        return *arguments;
    }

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

    // "-5" is a value (a negative number); "-name" is the next option.
    bool IsValue(const std::string& argument)
    {
        if (argument.empty())
            return false;
        return argument[0] != '-' || (argument.size() > 1 && argument[1] >= '0' && argument[1] <= '9');
    }
}

void SetProcessArguments(int argc, const char* const* argv)
{
    std::vector<std::string> values;
    for (int i = 0; i < argc; ++i)
        values.emplace_back(argv[i] ? argv[i] : "");
    Arguments& arguments = GetArguments();
    std::lock_guard<std::mutex> lock(arguments.mutex);
    arguments.values.swap(values);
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

std::string GetFirstValueForARGV(std::string_view name)
{
    Arguments& arguments = GetArguments();
    std::lock_guard<std::mutex> lock(arguments.mutex);
    const std::vector<std::string>& values = arguments.values;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (!IsOption(values[i], name))
            continue;
        if (i + 1 < values.size() && IsValue(values[i + 1]))
            return values[i + 1];
        return std::string();
    }
    return std::string();
}
