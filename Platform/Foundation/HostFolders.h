#pragma once
// The application's folders as the host platform gives them: the data
// bundle, Documents, Library and Library/Caches, and the do-not-back-up flag
// of a file.
//
// This machine has no application sandbox, so the layer makes one: every
// folder lies under a sandbox root, taken from `SetSandboxRoot`, else the
// environment variable TAVRIN_SANDBOX_DIR, else HOME. The main bundle is the
// folder given to `SetMainBundlePath`, else TAVRIN_BUNDLE_DIR, else the folder
// of the running executable. Tests point both at temporary folders, so no
// test writes to the real home folder. Nothing here creates a folder.
//
// Threads: the C functions may be called from any thread; results are C
// strings that live until the process ends. A result is looked up once and
// kept; a null result is not kept, so the next call asks again.
#include <cstdint>

extern "C"
{
    // Names the bundle whose folder is the data bundle folder (a copy is
    // kept; null clears it). Matters only before the first ZeltoDataBundleDir.
    void ZeltoSetDataBundleDirWithBundleId(const char* bundleIdentifier);
    // The folder of the named bundle, or of the main bundle when none is
    // named; null (not kept) when no bundle has that identifier.
    const char* ZeltoDataBundleDir();
    const char* ZeltoDocumentsDir();
    const char* ZeltoLibraryDir();
    const char* ZeltoCachesDir();
    // Non-zero `set` marks the file as excluded from backup (its extended
    // attribute "user.zelto.NoBackup" becomes the one byte 1); zero removes
    // the mark. True when the system call succeeded.
    bool ZeltoUpdateNoBackupFlag(const char* path, int set);
}

namespace systeminfo
{
    // The host application's Documents folder; empty, never null, when the
    // host gives none.
    const char* GetPersistentDataPath();
}

namespace foundation
{
    // The name of the extended attribute that marks a file as not backed up.
    extern const char* const kNoBackupAttributeName;

    // Each setter forgets every kept folder so the next call looks again;
    // null goes back to the environment. Strings handed out before stay valid.
    void SetSandboxRoot(const char* folder);
    void SetMainBundlePath(const char* folder);
    // Makes a bundle known under an identifier, as loading a framework does.
    void RegisterBundle(const char* bundleIdentifier, const char* folder);
    // Forgets the kept folders, the named data bundle and registered bundles.
    void ResetHostFolders();
}
