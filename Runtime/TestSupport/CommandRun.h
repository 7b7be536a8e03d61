#pragma once
// Test helper: runs a shell command (the tools' tests start the built tools
// as processes) and returns its exit status with its standard output and
// error interleaved as the process wrote them. Blocks until the command
// ends. A run the sanitizer runtime's leak checker crashed in at exit is
// run again (see RunCommand). Arguments that come from paths go through
// ShellQuote.
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
    struct CommandRun
    {
        // The exit status; 128 + signal when a signal ended it; -1 when the
        // command could not be started.
        int status = -1;
        std::string output;
    };

    inline CommandRun RunCommandOnce(const std::string& command)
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

    // Whether the run ended because the leak checker's own stop-the-world
    // tracer crashed at process exit (a fault of the sanitizer runtime that
    // shows now and then on a loaded machine while many threads are alive;
    // nothing was checked, so nothing was found). A leak report is not this.
    inline bool LeakCheckerCrashed(const CommandRun& run)
    {
        return run.status != 0 && run.output.find("Tracer caught signal") != std::string::npos &&
               run.output.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
    }

    // Runs the command; a run the leak checker's tracer crashed in is run
    // again (up to four times more, a second apart: the crashes come in
    // bursts while the machine is loaded), so that only the tool's own
    // faults fail.
    inline CommandRun RunCommand(const std::string& command)
    {
        CommandRun run = RunCommandOnce(command);
        for (int again = 0; again < 4 && LeakCheckerCrashed(run); ++again)
        {
            sleep(1);
            run = RunCommandOnce(command);
        }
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

    // Runs the tests of this test executable that `filter` selects (a
    // GoogleTest filter; disabled tests included, unshuffled) in a process
    // of their own, where nothing ran before them: for faults that show
    // only when a test is the first of its process. The child inherits the
    // environment (sanitizer options, build folder). Status -1 when this
    // executable's path cannot be read.
    inline CommandRun RunOwnTestsInFreshProcess(const std::string& filter)
    {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
            return CommandRun();
        path[length] = '\0';
        return RunCommand(ShellQuote(path) + " --gtest_also_run_disabled_tests --gtest_shuffle=0 --gtest_filter=" + ShellQuote(filter));
    }
}
