#pragma once
// Test helper: runs a shell command (the tools' tests start the built tools
// as processes) and returns its exit status with its standard output and
// error interleaved as the process wrote them. Blocks until the command
// ends. Arguments that come from paths go through ShellQuote.
#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace testsupport
{
    struct CommandRun
    {
        // The exit status; 128 + signal when a signal ended it; -1 when the
        // command could not be started.
        int status = -1;
        std::string output;
    };

    inline CommandRun RunCommand(const std::string& command)
    {
        CommandRun run;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return run;
    }

    // One shell word holding `text` exactly (single quotes, each embedded
    // quote closed, escaped and reopened).
    inline std::string ShellQuote(const std::string& text)
    {
        std::string quoted = "'";
        for (char c : text)
        {
            if (c == '\'')
                quoted += "'\\''";
            else
                quoted += c;
        }
        return quoted + "'";
    }
}
