// The command-line option reader over outside arguments: the input is an
// argument list, arguments separated by zero bytes. Every option the input
// names is queried, so values are collected from every position.
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/ProcessArguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kMaxArguments = 512;
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size && arguments.size() <= kMaxArguments; ++i)
    {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(char(data[i]));
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    SetupArgv(int(argv.size()), argv.data());

    size_t values = 0;
    for (const std::string& argument : arguments)
    {
        const std::string name = argument.empty() ? argument : argument.substr(1);
        if (!HasARGV(name) && !argument.empty() && argument[0] == '-')
            __builtin_trap();  // an argument that is an option must be found
        for (const std::string& value : GetValuesForARGV(name))
            values += value.size();
        values += GetFirstValueForARGV(name).size();
    }
    (void)IsHeadless();
    (void)IsHumanControllingUs();
    (void)values;

    SetupArgv(0, nullptr);
    SetIsBatchmode(false);
    SetStackTraceLogTypeOverride(kStackTraceLogTypeNoOverride);
    return 0;
}
