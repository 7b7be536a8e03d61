#include "FaceCore/Base/Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace
{
    std::mutex g_BundleMutex;
    std::string g_DataBundle;

    std::string TrimTrailingSeparators(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    std::string ExecutableFolder()
    {
        std::string buffer(4096, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
            return ".";
        buffer.resize(static_cast<std::size_t>(length));
        const std::size_t slash = buffer.rfind('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string("/") : buffer.substr(0, slash);
    }
}

std::string AppendPathComponent(const std::string& base, const std::string& component)
{
    std::size_t first = 0;
    while (first < component.size() && component[first] == '/')
        ++first;
    std::string tail = TrimTrailingSeparators(component.substr(first));
    if (tail == "/")
        tail.clear();
    std::string head = TrimTrailingSeparators(base);
    if (tail.empty())
        return head;
    if (head.empty())
        return tail;
    if (head == "/")
        return head + tail;
    return head + "/" + tail;
}

std::string Utilities::dataBundle()
{
    std::lock_guard<std::mutex> lock(g_BundleMutex);
    return g_DataBundle;
}

void Utilities::setDataBundle(const std::string& bundle)
{
    std::lock_guard<std::mutex> lock(g_BundleMutex);
    g_DataBundle = bundle;
}

std::string Utilities::mainBundlePath()
{
    const char* fromEnvironment = std::getenv(kBundleEnvironmentVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;
    static const std::string executableFolder = ExecutableFolder();
    return executableFolder;
}

std::string Utilities::appendPath(const std::string& relativePath, const std::string& bundle)
{
    return AppendPathComponent(bundle.empty() ? mainBundlePath() : bundle, relativePath);
}

std::string Utilities::bundlePath(const std::string& component)
{
    return AppendPathComponent(mainBundlePath(), component);
}

std::string Utilities::documentsPath(const std::string& component)
{
    const char* home = std::getenv("HOME");
    const std::string documents = AppendPathComponent(home != nullptr && *home != '\0' ? home : ".", "Documents");
    return AppendPathComponent(documents, component);
}

void Utilities::iOSAlert(const char* title, const char* message)
{
    std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", message != nullptr ? message : "");
    std::fflush(stderr);
}

void Utilities::MacAlert(const char*, const char*)
{
}
