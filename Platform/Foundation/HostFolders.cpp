/*
 * Answers folder queries from one process-wide state guarded by a mutex. A query first looks for a
 * kept pointer; failing that, it works out the path from an override, then the environment, then a
 * fallback, and stores a copy whose address is handed to callers. Overrides drop the kept pointers
 * so the next query works them out again, but the stored copies stay, so older pointers remain
 * valid. Naming or registering a bundle does not drop them, so both have to happen before the data
 * bundle is first found.
 */
#include "Platform/Foundation/HostFolders.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

const char* const foundation::kNoBackupAttributeName = "user.zelto.NoBackup";

namespace
{
    struct HostFolderState
    {
        std::mutex mutex;
        // The flag tells an override with an empty string, which means no root at all, from no
        // override, which means the environment decides.
        bool hasSandboxRoot = false;
        std::string sandboxRoot;
        bool hasMainBundle = false;
        std::string mainBundle;
        bool hasBundleIdentifier = false;
        std::string bundleIdentifier;
        std::map<std::string, std::string> bundles;
        const char* dataBundleDir = nullptr;
        const char* documentsDir = nullptr;
        const char* libraryDir = nullptr;
        const char* cachesDir = nullptr;
        // Every string handed out, kept for the life of the process.
        std::deque<std::string> handedOut;

        const char* Keep(const std::string& text)
        {
            // A deque does not move its elements when it grows at the end, so earlier c_str
            // pointers stay good. A vector could move short strings along with their characters.
            handedOut.push_back(text);
            return handedOut.back().c_str();
        }

        // Drops only the pointers, not the strings behind them. The caller holds the mutex.
        void ForgetFolders()
        {
            dataBundleDir = documentsDir = libraryDir = cachesDir = nullptr;
        }
    };

    HostFolderState& State()
    {
        // Never destroyed: handed-out strings outlive every static destructor.
        static HostFolderState* state = new HostFolderState;
        return *state;
    }

    // Unset and empty look the same to callers, so an empty variable falls through to the next
    // source.
    std::string EnvironmentValue(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    }

    // The caller holds the mutex. An override wins even when empty, and then neither variable is
    // read.
    std::string SandboxRoot(HostFolderState& state)
    {
        if (state.hasSandboxRoot)
            return state.sandboxRoot;
        std::string root = EnvironmentValue("TAVRIN_SANDBOX_DIR");
        return root.empty() ? EnvironmentValue("HOME") : root;
    }

    std::string ExecutableFolder()
    {
        char buffer[4096];
        // readlink adds no terminating zero, so the string is built from the returned length.
        ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (n <= 0)
            return std::string();
        std::string path(buffer, size_t(n));
        size_t slash = path.rfind('/');
        // "/opt/app/run" gives "/opt/app". For "/run" the slash is at 0 and one character is kept,
        // giving "/" rather than an empty string, which would mean no folder.
        return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    }

    std::string MainBundle(HostFolderState& state)
    {
        if (state.hasMainBundle)
            return state.mainBundle;
        std::string bundle = EnvironmentValue("TAVRIN_BUNDLE_DIR");
        return bundle.empty() ? ExecutableFolder() : bundle;
    }

    // A folder under the sandbox root, or null when there is no root.
    const char* SandboxFolder(const char*& kept, const char* relative)
    {
        // The kept reference was bound before the lock, but it is read and written only under it.
        HostFolderState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (kept == nullptr)
        {
            std::string root = SandboxRoot(state);
            if (!root.empty())
            {
                // Avoids a doubled slash: "/data" and "/data/" both give "/data/Documents".
                if (root.back() != '/')
                    root.push_back('/');
                kept = state.Keep(root + relative);
            }
        }
        return kept;
    }
}

void ZeltoSetDataBundleDirWithBundleId(const char* bundleIdentifier)
{
    HostFolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Leaves a kept data bundle folder alone, so a new name counts only once the kept folders are
    // forgotten.
    state.hasBundleIdentifier = bundleIdentifier != nullptr;
    state.bundleIdentifier = bundleIdentifier != nullptr ? bundleIdentifier : "";
}

const char* ZeltoDataBundleDir()
{
    HostFolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.dataBundleDir == nullptr)
    {
        std::string folder;
        if (state.hasBundleIdentifier)
        {
            auto found = state.bundles.find(state.bundleIdentifier);
            // An unknown identifier does not fall back to the main bundle. Nothing is kept, so
            // registering the bundle later makes the next call succeed.
            if (found == state.bundles.end())
                return nullptr;
            folder = found->second;
        }
        else
            folder = MainBundle(state);
        if (folder.empty())
            return nullptr;
        state.dataBundleDir = state.Keep(folder);
    }
    return state.dataBundleDir;
}

const char* ZeltoDocumentsDir() { return SandboxFolder(State().documentsDir, "Documents"); }
const char* ZeltoLibraryDir() { return SandboxFolder(State().libraryDir, "Library"); }
const char* ZeltoCachesDir() { return SandboxFolder(State().cachesDir, "Library/Caches"); }

bool ZeltoUpdateNoBackupFlag(const char* path, int set)
{
    if (path == nullptr)
        return false;
    if (set != 0)
    {
        const char excluded = 1;
        // Flags of 0 create or replace the attribute, so marking a file twice succeeds. Removing
        // an absent mark fails.
        return ::setxattr(path, foundation::kNoBackupAttributeName, &excluded, 1, 0) == 0;
    }
    return ::removexattr(path, foundation::kNoBackupAttributeName) == 0;
}

const char* systeminfo::GetPersistentDataPath()
{
    const char* documents = ZeltoDocumentsDir();
    return documents != nullptr ? documents : "";
}

namespace
{
    // A folder given by the caller in place of the environment's; null
    // returns to the environment. Every kept folder is looked up again.
    void SetFolderOverride(bool HostFolderState::*has, std::string HostFolderState::*folder, const char* value)
    {
        HostFolderState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.*has = value != nullptr;
        state.*folder = value != nullptr ? value : "";
        state.ForgetFolders();
    }
}

void foundation::SetSandboxRoot(const char* folder)
{
    SetFolderOverride(&HostFolderState::hasSandboxRoot, &HostFolderState::sandboxRoot, folder);
}

void foundation::SetMainBundlePath(const char* folder)
{
    SetFolderOverride(&HostFolderState::hasMainBundle, &HostFolderState::mainBundle, folder);
}

void foundation::RegisterBundle(const char* bundleIdentifier, const char* folder)
{
    if (bundleIdentifier == nullptr || folder == nullptr)
        return;
    HostFolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Registering an identifier again replaces its folder.
    state.bundles[bundleIdentifier] = folder;
}

// The sandbox root and main bundle overrides stay; passing null to their setters clears them.
void foundation::ResetHostFolders()
{
    HostFolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hasBundleIdentifier = false;
    state.bundleIdentifier.clear();
    state.bundles.clear();
    state.ForgetFolders();
}
