/*
 * Fetches the script stack trace for a log message and reduces traces to a readable form.
 * ExtractStacktrace calls the script side, adds the log location, stores the text as the full
 * trace and passes it to PostprocessStacktrace, which drops, cuts or rewrites the trace line by
 * line. The rewriting steps build on each other, so their order matters.
 */
#include "Runtime/Scripting/ScriptingStackTrace.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

namespace
{
    // The closing slash makes only whole directory names match: "/work/game/" is not found in
    // "/work/game2/a.cs". An empty result means that paths are left as they are.
    core::string CurrentDirectoryPrefix()
    {
        FileSystem* fileSystem = GetFileSystem();
        core::string directory = fileSystem != nullptr ? fileSystem->CurrentDirectory() : core::string();
        if (!directory.empty())
        {
            directory += '/';
            replace_string(directory, "\\", "/");
        }
        return directory;
    }

    // Lines at every '\n', empty ones kept (a trailing '\n' ends with one).
    void SplitLines(const char* text, std::vector<core::string>& lines)
    {
        const char* start = text;
        // The terminator closes the last line and ends the loop, so "a\nb" gives two lines and an
        // empty text gives one empty line.
        for (const char* p = text;; ++p)
        {
            if (*p == '\n' || *p == '\0')
            {
                lines.emplace_back(core::string_ref(start, size_t(p - start)));
                if (*p == '\0')
                    return;
                start = p + 1;
            }
        }
    }
}

bool IsSystemStacktraceType(core::string_ref line)
{
    // The dot belongs to each prefix: "System.IO" matches, "SystemInfo" does not.
    static const char* const kPrefixes[] = {"ZeltoEditor.", "ZeltoEngine.", "System.", "ZeltoScript.Lang.", "Boo.Lang."};
    for (const char* prefix : kPrefixes)
        if (BeginsWith(line, prefix))
            return true;
    return false;
}

bool IsSystemStacktraceType(const core::string& line)
{
    return IsSystemStacktraceType(core::string_ref(line));
}

void PostprocessStacktrace(const char* fullTrace, core::string& stripped)
{
    if (fullTrace == nullptr)
        return;
    std::vector<core::string> lines;
    SplitLines(fullTrace, lines);
    const core::string directory = CurrentDirectoryPrefix();

    core::string result;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        core::string line = Trim(lines[i], " \t\r");
        // Dropping empty lines here also keeps the access to the first and last character further
        // down in range.
        if (line.empty() || BeginsWith(line, "in (unmanaged)"))
            continue;
        // This frame and everything after it are left out, not just the one line.
        if (BeginsWith(line, "ZeltoEditor.EditorGUIUtility:RenderGameViewCameras"))
            break;
        // The last line has no successor to compare with and skips this step. For system frames A
        // and B followed by a game frame, A is dropped because B follows it, and B stays.
        if (i + 1 < lines.size() && IsSystemStacktraceType(line))
        {
            // Of a run of system frames only the one next to the calling
            // code stays, without its location.
            if (IsSystemStacktraceType(lines[i + 1]))
                continue;
            const size_t at = line.find(" (at");
            if (at != core::string::npos)
                line.resize(at);
        }
        if (line.find("(wrapper managed-to-native)") != core::string::npos ||
            line.find("(wrapper delegate-invoke)") != core::string::npos ||
            line.find("at <0x00000> <unknown method>") != core::string::npos)
            continue;
        // This also removes the "[file line n]" line that ExtractStacktrace appends, which
        // therefore shows up only in the full trace.
        if (line[0] == '[' && line[line.size() - 1] == ']')
            continue;
        if (BeginsWith(line, "at "))
            line.erase(0, 3);
        // Removing the address from "Foo.Bar () [0x00012] in /work/game/A.cs:7" leaves two spaces
        // before "in". The steps below search for exactly that double space, so they must come
        // after this one.
        const size_t address = line.find("[0x");
        if (address != core::string::npos)
        {
            const size_t close = line.find(']', address);
            if (close != core::string::npos && close > address)
                line.erase(address, close - address + 1);
        }
        // Has to run before the location is rewritten, or the unknown file name would end up
        // inside " (at ...)".
        replace_string(line, "  in <filename unknown>:0", "");
        // The directory prefix uses forward slashes, so the line must be converted before the
        // prefix can match.
        replace_string(line, "\\", "/");
        if (!directory.empty())
            replace_string(line, directory, core::string());
        // The last occurrence is taken as the start of the location. With the directory
        // "/work/game/" removed, "Foo.Bar ()  in A.cs:7" becomes "Foo.Bar () (at A.cs:7)".
        const size_t in = line.rfind("  in ");
        if (in != core::string::npos)
        {
            line.erase(in, 5);
            line.insert(in, " (at ");
            line += ')';
        }
        result += line;
        result += '\n';
    }
    stripped = result;
}

void ExtractStacktrace(const LogPreprocessorString&, LogPreprocessorString& strippedStackTrace,
                       LogPreprocessorString& fullStackTrace, LogPreprocessorString& file,
                       int* line, int*, LogMessageFlags flags, int32_t)
{
    // The attachment test stands before every use of the script runtime, so a thread that is not
    // attached leaves without touching it.
    if ((flags & kDontExtractStacktrace) != 0 || !scripting_thread_is_attached())
        return;
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return;
    ScriptingClassPtr utility = manager->GetScriptingClass(kEngineAssemblyName, kEngineNameSpace, "StackTraceUtility");
    ScriptingMethodPtr extract = utility != nullptr ? scripting_class_get_method_from_name(utility, "ExtractStackTrace", 0) : nullptr;
    if (extract == nullptr)
        return;

    ScriptingArguments arguments;
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr result = scripting_method_invoke(extract, nullptr, arguments, &exception, false);
    // The result is read only after this test; after an exception there is no trace to convert.
    if (!exception.IsNull())
    {
        printf_console("Failed to extract pelmar stacktrace from Log message\n");
        return;
    }
    core::string trace = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(result));
    if (trace.empty())
        return;
    if ((flags & kMayIgnoreLineNumber) == 0)
        trace = Format("%s\n[%s line %d]", trace.c_str(), file.c_str(), line != nullptr ? *line : 0);
    fullStackTrace = trace;
    PostprocessStacktrace(fullStackTrace.c_str(), strippedStackTrace);
}
