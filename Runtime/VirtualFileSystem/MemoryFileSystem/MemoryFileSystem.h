#pragma once
// Files and directories that live only in memory, under one mount point
// ("mem:/" for the one the virtual file system keeps).
//
// The table is flat: one node per path, keyed by the path relative to the
// mount point in lower case, so lookups ignore ASCII letter case while
// enumeration gives the names as they were first written. Making a node
// never makes its parent directories. A file node holds a reference to its
// memory file data; every open file holds one more, so a deleted or moved
// file stays readable through files already open on it.
//
// Copies share their bytes until either side is opened for writing; that
// open takes a private copy first (copy on write), so a write through the
// source never changes the copy and the other way round.
//
// Threads: every node lookup and change happens under the file system's
// recursive mutex; an open file belongs to one thread at a time. Nothing
// here logs: failures answer false (or 0) and leave the table unchanged.
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/VirtualFileSystem/OpenFileHandler.h"
#include "Runtime/Threads/Mutex.h"

#include <map>

class MemoryFileData;

class MemoryFileSystem : public OpenFileHandler<MemoryFile>
{
public:
    // Node open modes.
    enum OpenMode : uint32_t
    {
        kOpenForReading = 1,
        kOpenForWriting = 2,
        kNotOpen = 8,
    };
    // Node flag that marks a node hidden (`SetFlags`, `IsHidden`).
    static constexpr uint32_t kHiddenFlag = 4;

    // The mount point is kept without one trailing '/'. Makes the root
    // directory (the empty key).
    explicit MemoryFileSystem(const char* mountPoint);
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // Read permission finds the node (a writer holding it refuses); write,
    // read-write and append find or make a file node (a directory or another
    // writer refuses). Write empties the file, append starts at its end.
    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Close(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    // Any path that contains the mount point.
    bool CanHandle(const char* path) override;
    core::string ToAbsolute(const char* path) override;
    bool IsAbsoluteFilePath(const char* path) override;
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "Memory"; }
    bool Parent(FileEntryData& entry, core::string& parent) override;
    const char* Filename(FileEntryData& entry) override;

    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData& entry) override;
    bool IsSymLink(FileEntryData&) override { return false; }
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool HasFastHash(FileEntryData&, Hash128&) override { return false; }

    // Flags become (flags without `clear`) with `set`.
    bool SetFlags(FileEntryData& entry, uint32_t clear, uint32_t set) override;
    bool CreateAsFile(FileEntryData& entry) override;
    // Error 7 when the path is taken, else 0.
    bool CreateAsDir(FileEntryData& entry) override;
    // A directory with children needs `recursive`; the root cannot go.
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool MoveToTrash(FileEntryData&) override { return false; }
    bool Target(FileEntryData&, FileSystemEntry&) override { return false; }
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    // The source must be a file not open for writing; the destination shares
    // its bytes until either side is opened for writing.
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    // Moves a file, or a directory with everything under it; replaces a file
    // at the destination. Refused onto a directory, onto itself, onto a file
    // open for writing, and for a directory holding a file open for writing.
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    bool MakeLocal(FileEntryData&, bool) override { return false; }
    bool ToLocal(FileEntryData&, core::string&, uint64_t&, uint64_t&) override { return false; }
    // Lists what lies below `path` (the whole table for the root) in key
    // order; absolute paths when `path` begins with the mount point. Filters:
    // 8 no files, 16 no directories, 32 no ignored names, 64 no "*.tmp" files.
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;
    bool CanConvertToAbsolutePath(const char*) override { return false; }

    const core::string& GetMountPoint() const { return m_MountPoint; }
    // The lookup key of a path: relative to the mount point, no leading '/',
    // no trailing '/', ASCII lower case.
    core::string GetRelativeCaseInsensitivePath(const char* path) const;

private:
    struct Node
    {
        MemoryFileData* data = nullptr;  // null for a directory
        DateTime lastModified;
        uint32_t openMode = kNotOpen;
        uint32_t flags = 0;
        bool shared = false;   // bytes shared since a copy: cloned before the next write
        core::string name;     // the path as given, when it differs from the key
    };
    typedef std::map<core::string, Node*> NodeMap;

    Node* FindNode(const char* path);
    Node* FindNodeOrCreate(const char* path, bool directory);
    // Gives the node's bytes to this node alone when they are shared.
    static void Unshare(Node& node);
    static void ReleaseData(Node& node);
    void FreeNode(NodeMap::iterator it);
    core::string StoredName(const char* path) const;

    NodeMap m_Nodes;
    Mutex m_Mutex;
    core::string m_MountPoint;
};

// For `FileSystem::SetHandlerFactories`: a memory file system under `label`.
FileSystemHandler* CreateMemoryFileSystemHandler(MemLabelId label, const char* mountPoint);
