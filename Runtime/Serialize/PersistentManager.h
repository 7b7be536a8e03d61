#pragma once
// The persistent manager: the engine-wide owner of every loaded serialized
// file (a "stream", known by its index) and of the link between an object's
// instance ID and its place on disk. It opens streams lazily, resolves the
// file-local references read from a file to instance IDs and back, keeps
// per-stream lists of objects destroyed in their file, unloads streams, and
// loads objects on demand when a persistent reference is dereferenced.
//
// How a file is named (path or external-reference record) and numbered is
// left to a derived class through four operations; the path-name manager is
// the one of this system (PathNamePersistentManager.h). There is one
// instance, installed with InitPathNamePersistentManager and reached through
// GetPersistentManager(); the object model reaches it through the
// IPersistentManager interface it implements.
//
// Ownership: the manager owns its remapper, one reference on every open
// file, the destroyed lists, and the objects waiting in its activation queue
// (freed unread if the manager dies first). Streams are never removed and
// their indexes never reused; unloading only releases the file, and the
// remapper keeps its IDs, so a reopened file yields the same instance IDs.
//
// Threads and locks: two recursive locks, the file lock (LockFlags bit 1:
// streams, files, remapper, path remaps, every object read) and the
// integration lock (bit 2: the activation queue), always taken file lock
// first, and both before the object-creation mutex of the object registry.
// A LockFlags argument names the locks the caller already holds; a call
// takes only the missing ones and releases them before it returns. The
// memory-file names have a lock of their own. Any thread may call; reading
// and integration of objects (ReadObject, LoadFileCompletely) run on the
// main thread, threaded loads on the loading thread.
//
// Failures: a stream whose file is missing or fails to open stays closed
// and is remembered as failed: it is not tried again (and the reader does
// not log again) until it is unloaded or its path is remapped. Its objects
// resolve to null, and unknown IDs and destroyed objects yield null, without
// a message. Running out of instance IDs is fatal (Remapper.h).
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class AwakeFromLoadQueue;
class TimeSliceAwakeFromLoadQueue;
struct LoadProgress;

// How LoadFileCompletelyThreaded treats a whole file.
enum LoadFlags
{
    kLoadFlagNone = 0,
    // The file's objects get one contiguous range of instance IDs, cleared
    // from the remapper after the load; the objects are then not persistent.
    kLoadFlagPreallocateIDs = 1,
    // Every reference resolved during the load also preallocates its object.
    kLoadFlagPreallocateReferences = 2,
};

// The extensions appended to a file's path to find its resource files, in
// resource-image slot order. The third kind is streamed separately and is
// never loaded as an image.
extern const char* const kResourceImageExtensions[kResourceImageKindCount];

class PersistentManager : public IPersistentManager
{
public:
    // The cache size of every stream's reader.
    static constexpr uint32_t kStreamCacheSize = 7168;

    explicit PersistentManager(MemLabelId label);
    ~PersistentManager() override;
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // --- Streams and paths ---------------------------------------------------
    // Appends a closed stream; the derived class calls it for every new path.
    void AddStream();
    int GetStreamCount();
    // The stream's open file, opening it on first use; null for -1, an index
    // out of range, or a file that cannot be opened. The manager keeps its
    // reference: the pointer is valid while the file lock is held or until
    // the stream is unloaded.
    SerializedFile* GetSerializedFile(int streamIndex, int lockFlags = kLockFlagNone);
    // The same for a path, which gets a stream on first use.
    SerializedFile* GetSerializedFile(const core::string& path, int lockFlags = kLockFlagNone);
    // The stream of a path; -1 when unknown and create is false.
    int InsertPathName(const core::string& path, bool create);
    core::string PathIDToPathName(int streamIndex);
    // Later opens of `path` (any letter case) read `replacement`. A path
    // that has a replacement keeps it; an empty replacement removes it.
    void SetPathRemap(const core::string& path, const core::string& replacement);
    // The replacement of a remapped path, else the absolute form.
    core::string RemapToAbsolutePath(const core::string& path);
    bool HasMemoryOrCachedSerializedFile(const core::string& path);
    // The local identifiers of the file's objects, in file order, less the
    // destroyed ones.
    void GetAllFileIDs(const core::string& path, std::vector<int64_t>& out);
    void GetAllFileIDsAndTypesFromPath(const core::string& path, dynamic_array<int64_t>& ids,
        dynamic_array<const Zelto::Type*>& types);

    // --- Identifiers ---------------------------------------------------------
    int32_t GetInstanceIDFromPathAndFileID(const core::string& path, int64_t localFileID) override;
    // A reference read from a file of `stream` (-1: the stream being read)
    // to an instance ID; 0 for local identifier 0, an unknown local file
    // index, or no stream at all.
    int32_t LocalSerializedObjectIdentifierToInstanceID(int stream, const LocalSerializedObjectIdentifier& identifier,
        int lockFlags);
    int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier) override;
    // The reference as the stream being written stores it; (0, 0) for ID 0,
    // an unknown ID, or when no stream is being written.
    void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier) override;
    // Caller holds the file lock. Adds the target's file to the writing
    // stream's external references when it is not there yet.
    LocalSerializedObjectIdentifier GlobalToLocalSerializedFileIndex(const SerializedObjectIdentifier& identifier);
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& identifier);
    // The object's type as stored in its file, without loading it; null when
    // the ID is unknown or its file cannot be opened.
    const Zelto::Type* GetSerializedType(int32_t instanceID);
    bool GetSerializedTypeAndIdentifier(int32_t instanceID, const Zelto::Type*& type,
        SerializedObjectIdentifier& identifier, int lockFlags);
    bool IsObjectAvailable(int32_t instanceID) override;

    // The stream whose external references receive new references while
    // writing; -1 (the default) when nothing is written. A writer sets it
    // around its work, holding the file lock.
    void SetActiveWritingStream(int streamIndex) { m_ActiveWritingStream = streamIndex; }
    int GetActiveWritingStream() const { return m_ActiveWritingStream; }
    int GetActiveReadingStream() const { return m_ActiveReadingStream; }

    // --- Locks ---------------------------------------------------------------
    void Lock() override { Lock(kMutexLock); }
    void Unlock() override { Unlock(kMutexLock); }
    // Takes the file lock, then the integration lock, for the bits set;
    // Unlock releases in the reverse order.
    void Lock(int lockFlags, const char* profilerMarker = nullptr);
    void Unlock(int lockFlags);
    bool TryLockIntegrationMutex() { return m_IntegrationMutex.TryLock(); }

    // --- Unloading and destroying --------------------------------------------
    void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode) override;
    // Records the object's local identifier as destroyed in its file.
    void DestroyFromFile(int32_t instanceID);
    // Releases a known path's file (and its destroyed list when asked) and
    // forgets a failed open, so the next use opens the file again.
    void UnloadStream(const core::string& path, bool cleanupDestroyedList);
    // Releases every open file that has no destroyed objects.
    void UnloadNonDirtyStreams();

    // --- Loading -------------------------------------------------------------
    // Main thread: the loaded, registered and awoken object, with every
    // object its read preallocated; null when the file cannot supply it or
    // when called while this thread is reading an object (logged).
    Object* ReadObject(int32_t instanceID, AwakeFromLoadMode mode) override;
    // Reads the object into the activation queue (not registered or awoken).
    Object* ReadObjectThreaded(int32_t instanceID, int lockFlags);
    Object* PreallocateObjectThreaded(int32_t instanceID, LockFlags lockFlags) override;
    Object* GetPartiallyLoadedObject(int32_t instanceID) override;
    void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LockFlags lockFlags) override;
    // Main thread: reads every object of the file and integrates it; 1 when
    // the file cannot be opened, else 0.
    int LoadFileCompletely(const core::string& path) override;
    // Loading thread: LoadObjectsThreaded with progress (advanced before
    // each listed object, callbacks after each one read); `sort` reads in
    // file order instead of list order.
    void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LoadProgress& progress, bool sort, int lockFlags);
    // Loading thread: reads the listed objects of one file (count -1: every
    // object; then instanceIDs may be null and the progress total grows by
    // the file's object count) into the activation queue through a 1 MiB
    // block cache installed for this load only, writing each object's
    // instance ID to instanceIDs[i] (0 for one already alive or queued when
    // IDs are not preallocated). False when the file cannot be opened.
    bool LoadFileCompletelyThreaded(const core::string& path, const int64_t* localIDs, int32_t* instanceIDs, int count,
        int loadFlags, LoadProgress& progress, int lockFlags);
    // Main thread: re-reads a loaded object's data into it in place and
    // awakens it again; false (logged, object unchanged) when the object is
    // not stored in a file or its file no longer has it.
    bool ReloadFromDisk(Object* object);
    // Registers and awakens everything waiting in the activation queue.
    void IntegrateAllThreadedObjects();
    // Moves the listed IDs that wait in the activation queue into `queue`.
    void ExtractAwakeFromLoadQueue(const int32_t* instanceIDs, int count, AwakeFromLoadQueue& queue, int lockFlags);
    // Loading thread: appends every queued object's ID to the time-slice
    // queue's ring in class awake order, leaving the objects queued; the
    // main thread integrates them one at a time.
    void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue, int lockFlags);
    // Caller holds the integration lock (TryLockIntegrationMutex): takes a
    // loaded object out of the queue and registers it, releases the lock,
    // then awakens the object. An ID not loaded in the queue only unlocks.
    void IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID);
    // Moves every queued object into the awake queue (caller takes care of
    // registration and awaking) and empties the activation queue.
    void ExtractAwakeFromLoadQueue(AwakeFromLoadQueue& queue);

    // While set, every reference resolved during a read also preallocates
    // its object.
    void SetPreallocateReferences(bool enabled) { m_PreallocateReferences = enabled; }

    // Tests and the loaders: the remapper, used under the file lock.
    Remapper& GetRemapper() { return *m_Remapper; }
    int GetActivationQueueCount();

protected:
    // The four name operations, called under the file lock.
    virtual int InsertFileIdentifierInternal(const FileIdentifier& identifier, int insertMode) = 0;
    virtual int InsertPathNameInternal(const core::string& path, bool create) = 0;
    virtual core::string PathIDToPathNameInternal(int streamIndex) = 0;
    virtual FileIdentifier PathIDToFileIdentifierInternal(int streamIndex) = 0;

private:
    struct StreamNameSpace
    {
        SerializedFile* stream = nullptr;
        // Looked up for every object a load or an unload touches: a set,
        // so that destroying a whole file's objects stays linear.
        core::hash_set<int64_t>* destroyedObjects = nullptr;
        SerializedFileLoadError loadError = kSerializedFileLoadError_None;
        // The file was missing or failed to open: not tried again until the
        // stream is unloaded or its path remapped.
        bool openFailed = false;
    };

    // An object produced for the main thread and not yet integrated.
    struct ThreadedAwakeData
    {
        int32_t instanceID = 0;
        const TypeTree* oldType = nullptr;
        Object* object = nullptr;
        bool didReadSafely = false;
        bool loaded = false;
        bool readRequested = false;
    };

    // Takes the locks of `wanted` that `held` lacks, in lock order.
    class AutoLock
    {
    public:
        AutoLock(PersistentManager& manager, int held, int wanted);
        ~AutoLock() { m_Manager.Unlock(m_Taken); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
        int Taken() const { return m_Taken; }
        // Releases early what this scope took.
        void Release() { m_Manager.Unlock(m_Taken); m_Taken = 0; }

    private:
        PersistentManager& m_Manager;
        int m_Taken;
    };

    // All below: caller holds the file lock.
    StreamNameSpace* GetStreamNameSpaceInternal(int streamIndex);
    void PostLoadStreamNameSpaceInternal(int streamIndex);
    void CleanupStreamInternal(int streamIndex, bool cleanupDestroyedList);
    SerializedFile* GetSerializedFileIfObjectAvailable(int streamIndex, int64_t localIdentifier);
    // The same for an ID, whose place is written to `identifier`.
    SerializedFile* GetSerializedFileIfObjectAvailable(int32_t instanceID, SerializedObjectIdentifier& identifier);
    bool IsDestroyed(const StreamNameSpace& stream, int64_t localIdentifier) const;
    // Calls fn(localIdentifier, type) for each object of the path's file
    // that a load can make and that was not destroyed, in file order, in one
    // pass over the file's table; `reserve(count)` first, with the table's
    // size. Nothing for a file that cannot be opened. Caller holds the file
    // lock.
    template<class Reserve, class Fn>
    void ForEachKeptObjectOfPath(const core::string& path, Reserve&& reserve, Fn&& fn);

    Object* ProduceObject(SerializedFile& file, const SerializedObjectIdentifier& identifier, int32_t instanceID);
    // Caller holds both locks.
    ThreadedAwakeData* CreateThreadActivationQueueEntry(SerializedFile& file, const SerializedObjectIdentifier& identifier,
        int32_t instanceID, bool readRequested);
    Object* ReadAndActivateObjectThreaded(int32_t instanceID, const SerializedObjectIdentifier& identifier,
        SerializedFile* file, bool isPersistent);
    // Caller holds the integration lock. When the ID's object is loaded in
    // the activation queue: takes it out, registers it and returns true,
    // with `object` the registered object or null (its storage freed) when
    // registration refused it. False, nothing changed, otherwise.
    bool TakeLoadedObjectAndRegister(int32_t instanceID, Object*& object);
    void LoadRemainingPreallocatedObjects();
    void LoadAndIntegrateAllPreallocatedObjects();
    // Drops a queued object that could not be read (never registered).
    void DiscardActivationQueueEntry(int32_t instanceID);
    void CheckInstanceIDsLoaded(int32_t* instanceIDs, int count);

    MemLabelId m_Label;
    std::vector<StreamNameSpace> m_Streams;
    std::vector<std::map<int32_t, int32_t> > m_GlobalToLocalNameSpace;
    std::vector<std::map<int32_t, int32_t> > m_LocalToGlobalNameSpace;
    Remapper* m_Remapper;
    struct CaseInsensitiveLess
    {
        bool operator()(const core::string& a, const core::string& b) const;
    };
    std::map<core::string, core::string, CaseInsensitiveLess> m_PathRemap;
    int m_ActiveReadingStream = -1;
    int m_ActiveWritingStream = -1;
    std::set<core::string> m_MemoryFileNames;
    core::hash_map<int32_t, ThreadedAwakeData> m_ThreadedObjectActivationQueue;
    Mutex m_FileMutex;
    Mutex m_IntegrationMutex;
    Mutex m_MemoryFileMutex;
    bool m_PreallocateReferences = false;
};

// The installed persistent manager (InitPathNamePersistentManager); the
// caller must know one is installed.
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerIfExists();
// Makes `manager` the process's persistent manager (null: none) for the
// engine and for the object model's references.
void SetPersistentManager(PersistentManager* manager);
// Destroys the installed manager and clears the global (player shutdown).
void CleanupPersistentManager();
