/*
 * Turns instance IDs into objects read from serialized files, and references in those files into
 * instance IDs. The remapper links an ID to a stream index and local identifier, and the stream is
 * opened on first use. Reading puts the object in the activation queue, where it waits
 * unregistered until integration takes it out, registers its ID and awakens it. The file lock
 * guards streams and reading, the integration lock guards the queue, and when both are needed the
 * file lock comes first. Internal calls lock again on the same thread, so the file mutex must
 * allow its owner to re-enter.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <algorithm>
#include <atomic>

// The index is the resource image kind, so the order matters: GetStreamNameSpaceInternal builds
// the image paths from it and leaves out index 2.
const char* const kResourceImageExtensions[kResourceImageKindCount] = { "resG", "res", "resS" };

namespace
{
    // Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
    // manager fully constructed.
    std::atomic<PersistentManager*> s_PersistentManager{nullptr};

    // Streams of the engine's built-in resources read with this flag.
    bool IsBuiltinResourcesPath(const core::string& path)
    {
        // Both names are compared without regard to letter case and against the path before
        // remapping, so a remap of a built-in file does not lose it the flag.
        return StrICmp(path.c_str(), "library/zelto default resources") == 0
            || StrICmp(path.c_str(), "library/zelto editor resources") == 0;
    }

    // One object of a load list; ordered by its place in the files, so a
    // list is read in file order.
    struct ObjectLoadData
    {
        SerializedObjectIdentifier identifier;
        int32_t instanceID;
        friend bool operator<(const ObjectLoadData& a, const ObjectLoadData& b) { return a.identifier < b.identifier; }
    };

    // Fills each entry's place from its ID (unknown IDs become 0) and, when
    // asked, sorts the list into file order.
    void PrepareLoadObjects(const Remapper& remapper, std::vector<ObjectLoadData>& list, bool sort = true)
    {
        // Entries with an unknown ID stay in the list with ID 0, so its length is unchanged and a
        // caller that counts progress per entry still comes out right. The callers skip them when
        // reading.
        for (ObjectLoadData& data : list)
            if (!remapper.InstanceIDToSerializedObjectIdentifier(data.instanceID, data.identifier))
                data.instanceID = 0;
        if (sort)
            std::stable_sort(list.begin(), list.end());
    }

    // Whole-file loads read through blocks this large.
    constexpr uint64_t kWholeFileCacheBlockSize = 1024 * 1024;

    // For one whole-file load, a file's reader is replaced by a file cacher
    // with large blocks over the same path; the stream's own reader comes
    // back at the end. Memory files and readers of another kind, and a path
    // whose length changed, keep their reader.
    class AutoFileCacherReadOverride
    {
    public:
        // Reopens the path of the current reader. `m_Override` stays null whenever the swap is not
        // made, and the destructor takes that as its sign to do nothing.
        explicit AutoFileCacherReadOverride(SerializedFile& file) : m_File(file), m_Previous(file.GetCacheReader())
        {
            if (dynamic_cast<FileCacherRead*>(m_Previous) == nullptr)
                return;
            m_Override = ZELTO_NEW(FileCacherRead, kMemTempAlloc)(kMemTempAlloc, m_Previous->GetPathName(),
                kWholeFileCacheBlockSize, false);
            if (m_Override->GetFileLength() != m_Previous->GetFileLength())
            {
                // Cleared as well as deleted, since the destructor would otherwise install the old
                // reader again and free this one twice.
                ZELTO_DELETE(m_Override, kMemTempAlloc);
                m_Override = nullptr;
                return;
            }
            m_File.SetCacheReader(m_Override);
        }
        ~AutoFileCacherReadOverride()
        {
            if (m_Override == nullptr)
                return;
            // The file gets its own reader back before the override is deleted, so it does not
            // hold a pointer to a freed reader at any moment.
            m_File.SetCacheReader(m_Previous);
            ZELTO_DELETE(m_Override, kMemTempAlloc);
        }
        AutoFileCacherReadOverride(const AutoFileCacherReadOverride&) = delete;
        AutoFileCacherReadOverride& operator=(const AutoFileCacherReadOverride&) = delete;

    private:
        SerializedFile& m_File;
        CacheReaderBase* m_Previous;
        FileCacherRead* m_Override = nullptr;
    };
}

// Two paths that differ only in letter case, such as "Data/A" and "data/a", are neither less than
// the other, so an ordered container using this treats them as one key.
bool PersistentManager::CaseInsensitiveLess::operator()(const core::string& a, const core::string& b) const
{
    return StrICmp(a.c_str(), b.c_str()) < 0;
}

// Takes only the wanted locks that the caller does not already hold. With the file lock held and
// both wanted, `wanted & ~held` leaves the integration lock alone. `held` must be truthful: naming
// a lock that is not held leaves the data unguarded.
PersistentManager::AutoLock::AutoLock(PersistentManager& manager, int held, int wanted)
    : m_Manager(manager), m_Taken(wanted & ~held)
{
    m_Manager.Lock(m_Taken);
}

PersistentManager::PersistentManager(MemLabelId label)
    : m_Label(label), m_ThreadedObjectActivationQueue(label)
{
    m_Remapper = ZELTO_NEW(Remapper, kMemSerialization)(kMemSerialization);
}

PersistentManager::~PersistentManager()
{
    {
        // Cleaning up a stream calls none of the name operations. That matters here, because the
        // derived class that implements them is already destroyed when this body runs.
        AutoLock lock(*this, 0, kMutexLock | kIntegrationMutexLock);
        for (int i = 0; i < int(m_Streams.size()); ++i)
            CleanupStreamInternal(i, true);
        // Objects produced for the main thread that never got there were
        // never registered: only their storage is left to free.
        for (auto& entry : m_ThreadedObjectActivationQueue)
            if (entry.second.object != nullptr)
                delete_object_internal_step2(entry.second.object);
        m_ThreadedObjectActivationQueue.clear();
    }
    ZELTO_DELETE(m_Remapper, kMemSerialization);
}

// --- Locks -------------------------------------------------------------------

void PersistentManager::Lock(int lockFlags, const char*)
{
    // The file mutex always comes before the integration mutex. Code that holds only the
    // integration lock must not ask for the file lock, or two threads could each wait for the
    // other.
    if (lockFlags & kMutexLock)
        m_FileMutex.Lock();
    if (lockFlags & kIntegrationMutexLock)
        m_IntegrationMutex.Lock();
}

// Releases in the reverse order of Lock. The flags must name locks this thread took, as nothing
// here checks them.
void PersistentManager::Unlock(int lockFlags)
{
    if (lockFlags & kIntegrationMutexLock)
        m_IntegrationMutex.Unlock();
    if (lockFlags & kMutexLock)
        m_FileMutex.Unlock();
}

// --- Streams -----------------------------------------------------------------

void PersistentManager::AddStream()
{
    // The three tables grow together, so one stream index is valid in all of them. Growth may move
    // their elements: a reference or pointer to a stream taken before this call must be fetched
    // again afterwards.
    AutoLock lock(*this, 0, kMutexLock);
    m_Streams.emplace_back();
    m_GlobalToLocalNameSpace.emplace_back();
    m_LocalToGlobalNameSpace.emplace_back();
}

int PersistentManager::GetStreamCount()
{
    AutoLock lock(*this, 0, kMutexLock);
    return int(m_Streams.size());
}

int PersistentManager::InsertPathName(const core::string& path, bool create)
{
    AutoLock lock(*this, 0, kMutexLock);
    return InsertPathNameInternal(path, create);
}

core::string PersistentManager::PathIDToPathName(int streamIndex)
{
    AutoLock lock(*this, 0, kMutexLock);
    if (streamIndex < 0 || streamIndex >= int(m_Streams.size()))
        return core::string();
    return PathIDToPathNameInternal(streamIndex);
}

// Gives the stream's entry, opening its file on first use; null only for an index out of range. A
// non-null result does not mean the file is open, so callers also test `stream`. Runs under the
// file lock, and the pointer holds only until a stream is added.
PersistentManager::StreamNameSpace* PersistentManager::GetStreamNameSpaceInternal(int streamIndex)
{
    if (streamIndex < 0 || streamIndex >= int(m_Streams.size()))
        return nullptr;
    if (m_Streams[size_t(streamIndex)].stream != nullptr || m_Streams[size_t(streamIndex)].openFailed)
        return &m_Streams[size_t(streamIndex)];

    // A path that comes back empty is not marked as failed, so the next use asks for it again.
    const core::string path = PathIDToPathNameInternal(streamIndex);
    if (path.empty())
        return &m_Streams[size_t(streamIndex)];

    // The remapped path is used for the file and its resource images, while the path as it was
    // inserted decides the built-in flag.
    const core::string remapped = RemapToAbsolutePath(path);
    if (!IsFileCreated(remapped))
    {
        // Remembered so that a missing file is not looked for on every use. SetPathRemap and
        // CleanupStreamInternal clear the mark and allow another try.
        m_Streams[size_t(streamIndex)].openFailed = true;
        return &m_Streams[size_t(streamIndex)];
    }

    const TransferInstructionFlags flags = IsBuiltinResourcesPath(path) ? TransferInstructionFlags(kLoadingBuiltinResourceFile) : TransferInstructionFlags(0);
    SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    for (int kind = 0; kind < kResourceImageKindCount; ++kind)
    {
        // Streamed resources are read piecewise by their users, never whole.
        if (kind == 2)
            continue;
        const core::string imagePath = AppendPathNameExtension(remapped, kResourceImageExtensions[kind]);
        if (IsFileCreated(imagePath))
            images.resourceImages[kind] = ZELTO_NEW(ResourceImage, kMemFile)(imagePath);
    }
    const SerializedFileLoadError result =
        file->InitializeRead(std::string(remapped.c_str()), images, kStreamCacheSize, false, flags, 0, 0xFFFFFFFFu);
    // A file that refused them before taking them leaves them here.
    for (ResourceImage*& image : images.resourceImages)
        if (image != nullptr)
            ZELTO_DELETE(image, kMemFile);

    StreamNameSpace& stream = m_Streams[size_t(streamIndex)];
    stream.loadError = result;
    if (result != kSerializedFileLoadError_None)
    {
        // The reader logged why; trying again on every use would log again.
        stream.openFailed = true;
        file->Release();
        return &stream;
    }
    // Set before the externals are inserted, because PostLoadStreamNameSpaceInternal reads them
    // from this file.
    stream.stream = file;
    PostLoadStreamNameSpaceInternal(streamIndex);
    // Indexed again instead of returning `stream`: the externals may have added streams and moved
    // the table, which would leave that reference dangling.
    return &m_Streams[size_t(streamIndex)];
}

// Builds both directions of the file index mapping. A file refers to its externals by their place
// in its own list counted from 1, and to itself as 0. If stream 4 lists externals that are streams
// 7 and 2, local 1 is 7, local 2 is 2 and local 0 is 4.
void PersistentManager::PostLoadStreamNameSpaceInternal(int streamIndex)
{
    // Inserting an external may add streams and so move the tables: index
    // them afresh after every insertion.
    const std::vector<FileIdentifier> externals = m_Streams[size_t(streamIndex)].stream->GetExternals();
    for (size_t i = 0; i < externals.size(); ++i)
    {
        // The externals are only given stream indices here; their files are opened when something
        // in them is needed. One that gets no index is skipped but still uses up its local number,
        // so the numbers after it keep matching the file.
        const int global = InsertFileIdentifierInternal(externals[i], 3);
        if (global < 0)
            continue;
        const int32_t local = int32_t(i + 1);
        m_GlobalToLocalNameSpace[size_t(streamIndex)][global] = local;
        m_LocalToGlobalNameSpace[size_t(streamIndex)][local] = global;
    }
    // Written after the loop so that the file's own index maps to 0 even if the file also lists
    // itself as an external.
    m_GlobalToLocalNameSpace[size_t(streamIndex)][streamIndex] = 0;
    m_LocalToGlobalNameSpace[size_t(streamIndex)][0] = streamIndex;
}

// Closes the file but keeps the stream's slot, so its index and the instance IDs mapped to it stay
// meaningful and the file can be opened again. With `cleanupDestroyedList` false the record of
// destroyed objects survives, and those objects stay hidden after reopening.
void PersistentManager::CleanupStreamInternal(int streamIndex, bool cleanupDestroyedList)
{
    StreamNameSpace& stream = m_Streams[size_t(streamIndex)];
    if (stream.stream != nullptr)
    {
        stream.stream->Release();
        stream.stream = nullptr;
    }
    if (cleanupDestroyedList && stream.destroyedObjects != nullptr)
        ZELTO_DELETE(stream.destroyedObjects, kMemSerialization);
    stream.openFailed = false;
    stream.loadError = kSerializedFileLoadError_None;
    // Both maps describe the external list of the file just closed;
    // PostLoadStreamNameSpaceInternal fills them again on the next opening.
    m_GlobalToLocalNameSpace[size_t(streamIndex)].clear();
    m_LocalToGlobalNameSpace[size_t(streamIndex)].clear();
}

SerializedFile* PersistentManager::GetSerializedFile(int streamIndex, int lockFlags)
{
    if (streamIndex == -1)
        return nullptr;
    AutoLock lock(*this, lockFlags, kMutexLock);
    StreamNameSpace* stream = GetStreamNameSpaceInternal(streamIndex);
    return stream != nullptr ? stream->stream : nullptr;
}

SerializedFile* PersistentManager::GetSerializedFile(const core::string& path, int lockFlags)
{
    AutoLock lock(*this, lockFlags, kMutexLock);
    // The nested call is told that the file lock is now held, whatever the caller had. A path not
    // seen before is given a stream.
    return GetSerializedFile(InsertPathNameInternal(path, true), lockFlags | kMutexLock);
}

// An empty replacement removes the remap. A remap that exists already is kept and the call ends
// there, so changing one means removing it first.
void PersistentManager::SetPathRemap(const core::string& path, const core::string& replacement)
{
    AutoLock lock(*this, 0, kMutexLock);
    if (replacement.empty())
        m_PathRemap.erase(path);
    else if (!m_PathRemap.emplace(core::string(path, m_Label), core::string(replacement, m_Label)).second)
        return;

    // A remap changes where the file comes from: a stream that failed to
    // open may open now.
    const int streamIndex = InsertPathNameInternal(path, false);
    // Only the mark of a failed opening is cleared. A file that is already open stays open from
    // its old place until it is unloaded.
    if (streamIndex >= 0 && m_Streams[size_t(streamIndex)].openFailed)
        m_Streams[size_t(streamIndex)].openFailed = false;
}

core::string PersistentManager::RemapToAbsolutePath(const core::string& path)
{
    AutoLock lock(*this, 0, kMutexLock);
    auto found = m_PathRemap.find(path);
    if (found != m_PathRemap.end())
        return found->second;
    return PathToAbsolutePath(path);
}

bool PersistentManager::HasMemoryOrCachedSerializedFile(const core::string& path)
{
    // The names have a mutex of their own, so this question does not wait for a load that holds
    // the file lock.
    Mutex::AutoLock lock(m_MemoryFileMutex);
    return m_MemoryFileNames.count(path) != 0;
}

bool PersistentManager::IsDestroyed(const StreamNameSpace& stream, int64_t localIdentifier) const
{
    return stream.destroyedObjects != nullptr && stream.destroyedObjects->contains(localIdentifier);
}

// Shared walk over the objects of a file that can be loaded and have not been destroyed. `reserve`
// gets the count of all objects, an upper limit on the calls to `fn`. Runs under the file lock,
// and `fn` must not add streams, since `stream` points into the table.
template<class Reserve, class Fn>
void PersistentManager::ForEachKeptObjectOfPath(const core::string& path, Reserve&& reserve, Fn&& fn)
{
    StreamNameSpace* stream = GetStreamNameSpaceInternal(InsertPathNameInternal(path, true));
    if (stream == nullptr || stream->stream == nullptr)
        return;
    reserve(stream->stream->GetObjects().size());
    stream->stream->ForEachLoadableObject([&](int64_t id, const Zelto::Type* type) {
        if (!IsDestroyed(*stream, id))
            fn(id, type);
    });
}

// Appends to `out` without clearing it: with 2 entries there and 5 objects in the file, room is
// made for 7. A file that cannot be opened adds nothing.
void PersistentManager::GetAllFileIDs(const core::string& path, std::vector<int64_t>& out)
{
    AutoLock lock(*this, 0, kMutexLock);
    ForEachKeptObjectOfPath(
        path, [&](size_t count) { out.reserve(out.size() + count); },
        [&](int64_t id, const Zelto::Type*) { out.push_back(id); });
}

// Both arrays grow by one for each object, so ids and types added by this call match by position,
// provided the arrays had equal lengths before.
void PersistentManager::GetAllFileIDsAndTypesFromPath(const core::string& path, dynamic_array<int64_t>& ids,
    dynamic_array<const Zelto::Type*>& types)
{
    AutoLock lock(*this, 0, kMutexLock);
    ForEachKeptObjectOfPath(
        path,
        [&](size_t count) {
            ids.reserve(ids.size() + count);
            types.reserve(types.size() + count);
        },
        [&](int64_t id, const Zelto::Type* type) {
            ids.push_back(id);
            types.push_back(type);
        });
}

SerializedFile* PersistentManager::GetSerializedFileIfObjectAvailable(int32_t instanceID, SerializedObjectIdentifier& identifier)
{
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    return GetSerializedFileIfObjectAvailable(identifier.serializedFileIndex, identifier.localIdentifierInFile);
}

// Null covers every reason the object cannot be read: no stream, a file that does not open, an
// identifier the file cannot offer, or an object destroyed in it. May open the file, so the file
// lock must be held.
SerializedFile* PersistentManager::GetSerializedFileIfObjectAvailable(int streamIndex, int64_t localIdentifier)
{
    if (streamIndex == -1)
        return nullptr;
    StreamNameSpace* stream = GetStreamNameSpaceInternal(streamIndex);
    if (stream == nullptr || stream->stream == nullptr)
        return nullptr;
    if (!stream->stream->IsAvailable(localIdentifier) || IsDestroyed(*stream, localIdentifier))
        return nullptr;
    return stream->stream;
}

// --- Identifiers -------------------------------------------------------------

int32_t PersistentManager::GetInstanceIDFromPathAndFileID(const core::string& path, int64_t localFileID)
{
    AutoLock lock(*this, 0, kMutexLock);
    const int streamIndex = InsertPathNameInternal(path, true);
    // Neither opens the file nor checks that the object exists: the ID is only a name for that
    // place, and a later load finds out whether something is there.
    return m_Remapper->GetOrGenerateInstanceID(SerializedObjectIdentifier(streamIndex, localFileID));
}

// Turns a reference as stored in a file into an instance ID. Stream -1 stands for the file being
// read at the moment. If stream 4 maps local 1 to stream 7, the pair (1, 100) becomes the ID of
// object 100 in stream 7, and (0, 100) that of object 100 in stream 4 itself. An index the file
// does not know gives the null reference.
int32_t PersistentManager::LocalSerializedObjectIdentifierToInstanceID(int stream,
    const LocalSerializedObjectIdentifier& identifier, int lockFlags)
{
    if (identifier.localIdentifierInFile == 0)
        return 0;

    AutoLock lock(*this, lockFlags, kMutexLock);
    if (stream == -1)
        stream = m_ActiveReadingStream;
    // A reference read outside any file read has no file to be local to.
    if (stream < 0 || stream >= int(m_Streams.size()))
        return 0;

    int globalStream = stream;
    if (identifier.localSerializedFileIndex != 0)
    {
        const std::map<int32_t, int32_t>& localToGlobal = m_LocalToGlobalNameSpace[size_t(stream)];
        auto found = localToGlobal.find(identifier.localSerializedFileIndex);
        if (found == localToGlobal.end())
            return 0;
        globalStream = found->second;
    }

    const int32_t instanceID =
        m_Remapper->GetOrGenerateInstanceID(SerializedObjectIdentifier(globalStream, identifier.localIdentifierInFile));
    if (instanceID != 0 && m_PreallocateReferences)
    {
        // PreallocateObjectThreaded takes its own locks from the caller's flags, so the lock taken
        // here is given back first and the flags passed on are true again.
        lock.Release();
        PreallocateObjectThreaded(instanceID, LockFlags(lockFlags));
    }
    return instanceID;
}

int32_t PersistentManager::LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier)
{
    return LocalSerializedObjectIdentifierToInstanceID(-1, identifier, kLockFlagNone);
}

void PersistentManager::InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID,
    LocalSerializedObjectIdentifier& identifier)
{
    // Reset before anything can return, so a null or unknown ID leaves (0, 0) and not what the
    // caller had in the variable.
    identifier = LocalSerializedObjectIdentifier();
    if (instanceID == 0)
        return;
    AutoLock lock(*this, 0, kMutexLock);
    SerializedObjectIdentifier global;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, global))
        return;
    identifier = GlobalToLocalSerializedFileIndex(global);
}

// Finds the index by which the file being written refers to another file. The mapping is looked up
// first; a file not mapped yet is added to the external list, so the list grows only by files that
// are really referred to.
LocalSerializedObjectIdentifier PersistentManager::GlobalToLocalSerializedFileIndex(const SerializedObjectIdentifier& identifier)
{
    LocalSerializedObjectIdentifier local;
    const int writing = m_ActiveWritingStream;
    // Without a stream being written there is no file for the reference to
    // be local to.
    if (writing < 0 || writing >= int(m_Streams.size()))
        return local;

    std::map<int32_t, int32_t>& globalToLocal = m_GlobalToLocalNameSpace[size_t(writing)];
    auto found = globalToLocal.find(identifier.serializedFileIndex);
    if (found != globalToLocal.end())
    {
        local.localSerializedFileIndex = found->second;
        local.localIdentifierInFile = identifier.localIdentifierInFile;
        return local;
    }

    StreamNameSpace* stream = GetStreamNameSpaceInternal(writing);
    if (stream == nullptr || stream->stream == nullptr)
        return local;
    SerializedFile* file = stream->stream;
    file->AddExternalRef(PathIDToFileIdentifierInternal(identifier.serializedFileIndex));
    // External indices count from 1, so the new entry's index is the length of the list after
    // adding: the third external gets 3. Both maps are updated together so that reading the
    // reference back gives the same stream.
    const int32_t localIndex = int32_t(file->GetExternals().size());
    m_GlobalToLocalNameSpace[size_t(writing)][identifier.serializedFileIndex] = localIndex;
    m_LocalToGlobalNameSpace[size_t(writing)][localIndex] = identifier.serializedFileIndex;
    local.localSerializedFileIndex = localIndex;
    local.localIdentifierInFile = identifier.localIdentifierInFile;
    return local;
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& identifier)
{
    AutoLock lock(*this, 0, kMutexLock);
    return m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier);
}

bool PersistentManager::GetSerializedTypeAndIdentifier(int32_t instanceID, const Zelto::Type*& type,
    SerializedObjectIdentifier& identifier, int lockFlags)
{
    // Cleared first so that a failure leaves a null type. `identifier` may be filled even when the
    // result is false, for instance when the ID is known but its file does not open.
    type = nullptr;
    AutoLock lock(*this, lockFlags, kMutexLock);
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return false;
    StreamNameSpace* stream = GetStreamNameSpaceInternal(identifier.serializedFileIndex);
    if (stream == nullptr || stream->stream == nullptr)
        return false;
    type = stream->stream->GetTypeIfExists(identifier.localIdentifierInFile);
    return type != nullptr;
}

const Zelto::Type* PersistentManager::GetSerializedType(int32_t instanceID)
{
    const Zelto::Type* type = nullptr;
    SerializedObjectIdentifier identifier;
    GetSerializedTypeAndIdentifier(instanceID, type, identifier, kLockFlagNone);
    return type;
}

bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    AutoLock lock(*this, 0, kMutexLock);
    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileIfObjectAvailable(instanceID, identifier);
    if (file == nullptr)
        return false;
    const Zelto::Type* type = file->GetTypeIfExists(identifier.localIdentifierInFile);
    // Being present in the file is not enough: an abstract type or one without a factory cannot be
    // produced, so its object counts as unavailable.
    return type != nullptr && !type->IsAbstract() && type->GetFactory() != nullptr;
}

// --- Unloading and destroying ------------------------------------------------

void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode)
{
    AutoLock lock(*this, 0, kMutexLock);
    Object* object;
    {
        ObjectCreationLock creation;
        object = Object::IDToPointer(instanceID);
    }
    // An object that is alive but not persistent is left alone. One that is not loaded still goes
    // on, so that its mapping is removed.
    if (object != nullptr && !object->IsPersistent())
        return;
    // Must come before the remapper forgets the ID, because DestroyFromFile needs the mapping to
    // find the file and the local identifier.
    if (mode == kDestroyFromFile)
        DestroyFromFile(instanceID);
    m_Remapper->Remove(instanceID);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

// The file itself is not changed. The local identifier goes into the stream's set of destroyed
// objects, which the availability checks and file listings consult, so the object can no longer be
// loaded from there.
void PersistentManager::DestroyFromFile(int32_t instanceID)
{
    AutoLock lock(*this, 0, kMutexLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return;
    StreamNameSpace* stream = GetStreamNameSpaceInternal(identifier.serializedFileIndex);
    if (stream == nullptr || stream->stream == nullptr)
        return;
    if (stream->destroyedObjects == nullptr)
        stream->destroyedObjects = ZELTO_NEW(core::hash_set<int64_t>, kMemSerialization)(kMemSerialization);
    stream->destroyedObjects->insert(identifier.localIdentifierInFile);
}

void PersistentManager::UnloadStream(const core::string& path, bool cleanupDestroyedList)
{
    AutoLock lock(*this, 0, kMutexLock);
    const int streamIndex = InsertPathNameInternal(path, false);
    if (streamIndex < 0 || streamIndex >= int(m_Streams.size()))
        return;
    StreamNameSpace& stream = m_Streams[size_t(streamIndex)];
    // A stream whose opening failed is cleaned up as well, which clears the mark and lets the next
    // use try the file again.
    if (stream.stream == nullptr && !stream.openFailed)
        return;
    CleanupStreamInternal(streamIndex, cleanupDestroyedList);
    Mutex::AutoLock memoryLock(m_MemoryFileMutex);
    m_MemoryFileNames.erase(path);
}

void PersistentManager::UnloadNonDirtyStreams()
{
    AutoLock lock(*this, 0, kMutexLock);
    int unloaded = 0;
    int kept = 0;
    for (int i = 0; i < int(m_Streams.size()); ++i)
    {
        StreamNameSpace& stream = m_Streams[size_t(i)];
        if (stream.stream == nullptr)
            continue;
        // The reading path never marks a file dirty, so destroyed objects
        // are what keeps a file: reopening it would bring them back.
        if (stream.destroyedObjects != nullptr && !stream.destroyedObjects->empty())
        {
            ++kept;
            continue;
        }
        // A file that gets here has no destroyed objects recorded, so dropping the list loses
        // nothing.
        CleanupStreamInternal(i, true);
        ++unloaded;
    }
    printf_console("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", unloaded, kept);
}

// --- Loading -----------------------------------------------------------------

Object* PersistentManager::ProduceObject(SerializedFile& file, const SerializedObjectIdentifier& identifier, int32_t instanceID)
{
    const Zelto::Type* type = nullptr;
    LocalSerializedObjectIdentifier script;
    MemLabelId label = kMemBaseObject;
    // The file supplies the type and the memory label the object is produced with. Only an empty
    // object is made here; its fields are read later by ReadAndActivateObjectThreaded.
    if (!file.GetProduceData(identifier.localIdentifierInFile, type, script, label))
        return nullptr;
    Object* object = Object::Produce(TypeOf<Object>(), type, instanceID, label, kObjectCreationLoading);
    if (object == nullptr)
    {
        if (type == nullptr)
            ErrorString("Could not produce class with NULL type.");
        else
            ErrorStringMsg("Could not produce class with ID %d.\nThis could be caused by a class being stripped from the "
                           "build even though it is needed. Try disabling 'Strip Engine Code' in Player Settings.",
                type->GetPersistentTypeID());
    }
    return object;
}

// Returns the queue entry of an ID and produces the object if there is none, so all references met
// during a load lead to the same object. Needs both locks: the file is used and the queue changed.
// The returned pointer holds only until the queue changes again.
PersistentManager::ThreadedAwakeData* PersistentManager::CreateThreadActivationQueueEntry(SerializedFile& file,
    const SerializedObjectIdentifier& identifier, int32_t instanceID, bool readRequested)
{
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found != m_ThreadedObjectActivationQueue.end())
    {
        // The mark is only ever raised: a later request that merely wants the object allocated
        // does not cancel a read already asked for.
        if (readRequested)
            found->second.readRequested = true;
        return &found->second;
    }
    Object* object = ProduceObject(file, identifier, instanceID);
    if (object == nullptr)
        return nullptr;
    ThreadedAwakeData data;
    data.instanceID = instanceID;
    data.object = object;
    data.readRequested = readRequested;
    return &m_ThreadedObjectActivationQueue.insert(instanceID, data).first->second;
}

// Reads one object into its queue entry. The integration lock is held while the entry is made and
// again while it is completed, but not during the read itself, so other threads can use the queue
// meanwhile. The file lock is held throughout. The object stays unregistered until it is
// integrated.
Object* PersistentManager::ReadAndActivateObjectThreaded(int32_t instanceID, const SerializedObjectIdentifier& identifier,
    SerializedFile* file, bool isPersistent)
{
    AutoLock fileLock(*this, 0, kMutexLock);
    if (file == nullptr)
        file = GetSerializedFileIfObjectAvailable(identifier.serializedFileIndex, identifier.localIdentifierInFile);
    if (file == nullptr)
        return nullptr;

    Object* object;
    {
        AutoLock integration(*this, 0, kIntegrationMutexLock);
        ThreadedAwakeData* entry = CreateThreadActivationQueueEntry(*file, identifier, instanceID, true);
        if (entry == nullptr)
            return nullptr;
        // Read once: a second request for an object already read returns it.
        if (entry->loaded)
            return entry->object;
        // The pointer is copied out because `entry` may dangle once the integration lock is gone,
        // while the object itself does not move.
        object = entry->object;
    }

    const TypeTree* oldType = nullptr;
    bool didReadSafely = false;
    // References inside the object are resolved against this stream. The earlier value is put
    // back, not -1, so that an outer read goes on with its own file.
    const int previousReadingStream = m_ActiveReadingStream;
    m_ActiveReadingStream = identifier.serializedFileIndex;
    file->ReadObject(identifier.localIdentifierInFile, kObjectCreationLoading, isPersistent, &oldType, &didReadSafely, *object);
    m_ActiveReadingStream = previousReadingStream;

    AutoLock integration(*this, 0, kIntegrationMutexLock);
    object->AwakeFromLoadThreaded();
    // The read may have queued more objects and moved the entries.
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found != m_ThreadedObjectActivationQueue.end())
    {
        found->second.oldType = oldType;
        found->second.didReadSafely = didReadSafely;
        // From here on GetPartiallyLoadedObject and TakeLoadedObjectAndRegister accept the entry.
        // It is set last, after the threaded awakening.
        found->second.loaded = true;
    }
    return object;
}

// Returns the object still unregistered; the caller has to integrate it. An entry whose read was
// already requested is returned as it is, even if that read is still under way further up, which
// keeps objects that refer to each other from being read without end.
Object* PersistentManager::ReadObjectThreaded(int32_t instanceID, int lockFlags)
{
    AutoLock lock(*this, lockFlags, kMutexLock);
    {
        AutoLock integration(*this, lockFlags, kIntegrationMutexLock);
        auto found = m_ThreadedObjectActivationQueue.find(instanceID);
        if (found != m_ThreadedObjectActivationQueue.end() && found->second.readRequested)
            return found->second.object;
    }
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    return ReadAndActivateObjectThreaded(instanceID, identifier, nullptr, true);
}

// Makes sure an object exists for the ID without reading its data, so a reference can have its
// target before the target's turn comes. An entry made here has `readRequested` false, and
// LoadRemainingPreallocatedObjects reads it later.
Object* PersistentManager::PreallocateObjectThreaded(int32_t instanceID, LockFlags lockFlags)
{
    if (instanceID == 0)
        return nullptr;
    AutoLock lock(*this, lockFlags, kMutexLock | kIntegrationMutexLock);
    // An object of the activation queue is not registered yet, so the two
    // look-ups never both hit: the queue (under the lock held already) goes
    // first, and only a reference to an object not produced yet pays the
    // object registry's lock. Within a file most references are to objects
    // produced before.
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found != m_ThreadedObjectActivationQueue.end())
        return found->second.object;
    {
        ObjectCreationLock creation;
        if (Object* alive = Object::IDToPointer(instanceID))
            return alive;
    }

    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileIfObjectAvailable(instanceID, identifier);
    if (file == nullptr)
        return nullptr;
    ThreadedAwakeData* entry = CreateThreadActivationQueueEntry(*file, identifier, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

// Gives an object that has been read but not integrated; one that is only allocated, or whose read
// has not finished, gives null.
Object* PersistentManager::GetPartiallyLoadedObject(int32_t instanceID)
{
    AutoLock lock(*this, 0, kIntegrationMutexLock);
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    return found != m_ThreadedObjectActivationQueue.end() && found->second.loaded ? found->second.object : nullptr;
}

int PersistentManager::GetActivationQueueCount()
{
    AutoLock lock(*this, 0, kIntegrationMutexLock);
    return int(m_ThreadedObjectActivationQueue.size());
}

// Drops an entry that was not read and frees its object. Such an object was not registered, so
// only its storage has to go. A loaded entry is left for integration.
void PersistentManager::DiscardActivationQueueEntry(int32_t instanceID)
{
    AutoLock lock(*this, 0, kIntegrationMutexLock);
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found == m_ThreadedObjectActivationQueue.end() || found->second.loaded)
        return;
    Object* object = found->second.object;
    m_ThreadedObjectActivationQueue.erase(found);
    if (object != nullptr)
        delete_object_internal_step2(object);
}

// Reads every queued object that was only allocated. Reading one may allocate more through its
// references, so the queue is collected again until a pass finds nothing. If A refers to B and B
// to C, the first pass reads B, which queues C, and the second reads C.
void PersistentManager::LoadRemainingPreallocatedObjects()
{
    AutoLock lock(*this, 0, kMutexLock);
    std::vector<ObjectLoadData> list;
    for (;;)
    {
        list.clear();
        {
            AutoLock integration(*this, 0, kIntegrationMutexLock);
            list.reserve(100);
            for (const auto& entry : m_ThreadedObjectActivationQueue)
                if (!entry.second.readRequested)
                    list.push_back(ObjectLoadData{ SerializedObjectIdentifier(), entry.first });
        }
        if (list.empty())
            break;
        // Copied before PrepareLoadObjects sets unknown IDs to 0, since the clean-up below needs
        // the original IDs to find their entries.
        const std::vector<ObjectLoadData> requested = list;
        PrepareLoadObjects(*m_Remapper, list);
        for (const ObjectLoadData& data : list)
            if (data.instanceID != 0)
                ReadAndActivateObjectThreaded(data.instanceID, data.identifier, nullptr, true);
        // An object that could not be read (its file went away, it was
        // destroyed in it, its ID was forgotten) would be collected again
        // on every pass: drop it unread.
        for (const ObjectLoadData& data : requested)
            DiscardActivationQueueEntry(data.instanceID);
    }
}

// Hands all queued objects over to `queue` and empties the activation queue, after which `queue`
// is the only one to know them. The caller must register and awaken them.
void PersistentManager::ExtractAwakeFromLoadQueue(AwakeFromLoadQueue& queue)
{
    AutoLock lock(*this, 0, kIntegrationMutexLock);
    queue.Reserve(m_ThreadedObjectActivationQueue.size());
    for (const auto& entry : m_ThreadedObjectActivationQueue)
        if (entry.second.object != nullptr)
            queue.Add(*entry.second.object, entry.second.oldType, false, kDefaultAwakeFromLoad);
    m_ThreadedObjectActivationQueue.clear();
}

void PersistentManager::IntegrateAllThreadedObjects()
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    ExtractAwakeFromLoadQueue(queue);
    // The whole batch is registered before any object is awakened, so that one can find another of
    // the same batch by its ID.
    queue.RegisterObjectInstanceIDs();
    queue.PersistentManagerAwakeFromLoad();
}

// Awakening may load or allocate further objects, so reading and integrating repeat until the
// queue stays empty. Each round ends: what cannot be read is dropped, and what remains is taken
// out by the integration.
void PersistentManager::LoadAndIntegrateAllPreallocatedObjects()
{
    AutoLock lock(*this, 0, kMutexLock | kIntegrationMutexLock);
    while (GetActivationQueueCount() != 0)
    {
        LoadRemainingPreallocatedObjects();
        IntegrateAllThreadedObjects();
    }
}

// Loads one object for immediate use, together with what it caused to be allocated, and returns it
// registered and awake. Null means it could not be read, that a file is being read at the moment,
// or that its registration was refused.
Object* PersistentManager::ReadObject(int32_t instanceID, AwakeFromLoadMode)
{
    // An object the loading thread already read: register it and awaken it
    // alone, without touching its file.
    Object* integrated = nullptr;
    bool wasLoaded;
    {
        // The lock ends with this block, so the file lock below is not requested while the
        // integration lock is held, and the awakening runs without it.
        AutoLock integration(*this, 0, kIntegrationMutexLock);
        wasLoaded = TakeLoadedObjectAndRegister(instanceID, integrated);
    }
    if (wasLoaded)
    {
        if (integrated != nullptr)
            AwakeFromLoadQueue::PersistentManagerAwakeSingleObject(*integrated, kPersistentManagerAwakeFromLoadMode);
        return integrated;
    }

    AutoLock lock(*this, 0, kMutexLock);
    // A read is in progress on this thread, as the file lock is held throughout one. Going on
    // would integrate objects whose data is only half read.
    if (m_ActiveReadingStream != -1)
    {
        ErrorString("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors "
                    "of C# classes may not load objects either. See stacktrace.)");
        return nullptr;
    }
    if (ReadObjectThreaded(instanceID, kMutexLock) == nullptr)
        return nullptr;
    LoadAndIntegrateAllPreallocatedObjects();
    // Registration may have refused the object (its ID taken meanwhile).
    return Object::IDToPointer(instanceID);
}

// Sets to 0 the IDs that need no loading. The queue is asked before the registry because objects
// move from the first to the second: one registered in between is still found. Entries only
// allocated count too; LoadRemainingPreallocatedObjects reads those.
void PersistentManager::CheckInstanceIDsLoaded(int32_t* instanceIDs, int count)
{
    {
        AutoLock integration(*this, 0, kIntegrationMutexLock);
        for (int i = 0; i < count; ++i)
            if (m_ThreadedObjectActivationQueue.contains(instanceIDs[i]))
                instanceIDs[i] = 0;
    }
    ObjectCreationLock creation;
    Object::CheckInstanceIDsLoaded(instanceIDs, count);
}

void PersistentManager::LoadObjectsThreaded(const int32_t* instanceIDs, int count, LockFlags lockFlags)
{
    LoadProgress progress(nullptr, 1.0f, float(count > 0 ? count : 0));
    LoadObjectsThreaded(instanceIDs, count, progress, true, lockFlags);
}

void PersistentManager::LoadObjectsThreaded(const int32_t* instanceIDs, int count, LoadProgress& progress, bool sort,
    int lockFlags)
{
    if (instanceIDs == nullptr || count <= 0)
        return;
    AutoLock lock(*this, lockFlags, kMutexLock);
    // Worked on as a copy, because the check below overwrites IDs with 0 and the caller's array is
    // const.
    std::vector<int32_t> ids(instanceIDs, instanceIDs + count);
    CheckInstanceIDsLoaded(ids.data(), count);
    std::vector<ObjectLoadData> list;
    list.reserve(ids.size());
    for (int32_t id : ids)
        list.push_back(ObjectLoadData{ SerializedObjectIdentifier(), id });
    PrepareLoadObjects(*m_Remapper, list, sort);
    for (const ObjectLoadData& data : list)
    {
        // Advanced for skipped entries too, since the total was set from the full count.
        progress.AdvanceBeforeObject();
        if (data.instanceID == 0)
            continue;
        if (Object* object = ReadAndActivateObjectThreaded(data.instanceID, data.identifier, nullptr, true))
            progress.InvokeCallbacks(*object);
    }
    LoadRemainingPreallocatedObjects();
}

// Reads many objects of one file into the activation queue without integrating them. A count of -1
// means every loadable object, listed here; any other count without usable arrays reads nothing
// but still succeeds. False means only that the file could not be opened. Unless IDs are
// preallocated, `instanceIDs` comes back with 0 for objects that were loaded or queued already.
bool PersistentManager::LoadFileCompletelyThreaded(const core::string& path, const int64_t* localIDs,
    int32_t* instanceIDs, int count, int loadFlags, LoadProgress& progress, int lockFlags)
{
    AutoLock lock(*this, lockFlags, kMutexLock);
    const int streamIndex = InsertPathNameInternal(path, true);
    SerializedFile* file = GetSerializedFile(streamIndex, kMutexLock);
    if (file == nullptr)
        return false;
    if (count != -1 && (count <= 0 || localIDs == nullptr || instanceIDs == nullptr))
        count = 0;

    // Saved and put back at the end, as this load may run inside another that has its own setting.
    const bool previousPreallocateReferences = m_PreallocateReferences;
    if (loadFlags & kLoadFlagPreallocateReferences)
        m_PreallocateReferences = true;
    // Declared after the lock, so it is destroyed first and the stream's reader comes back while
    // the file lock is still held.
    AutoFileCacherReadOverride cacher(*file);

    std::vector<int64_t> allIDs;
    std::vector<int32_t> allInstanceIDs;
    if (count == -1)
    {
        GetAllFileIDs(path, allIDs);
        count = int(allIDs.size());
        localIDs = allIDs.data();
        allInstanceIDs.assign(allIDs.size(), 0);
        instanceIDs = allInstanceIDs.data();
        // The number of objects is known only now, so the total grows here; with an explicit list
        // the caller's total must already include it.
        progress.total += float(count);
    }

    // With a preallocated range the remapper hands out the range's IDs and
    // keeps no map entry for them.
    const bool preallocate = (loadFlags & kLoadFlagPreallocateIDs) != 0 && count > 0;
    int32_t first = 0;
    int32_t last = 0;
    if (preallocate)
        m_Remapper->PreallocateIDs(localIDs, size_t(count), streamIndex, first, last);
    // The file's IDs in one pass, under the lock this function holds.
    m_Remapper->GetOrGenerateInstanceIDs(streamIndex, localIDs, size_t(count), instanceIDs);
    if (!preallocate)
        CheckInstanceIDsLoaded(instanceIDs, count);

    for (int i = 0; i < count; ++i)
    {
        progress.AdvanceBeforeObject();
        if (instanceIDs[i] == 0)
            continue;
        // With preallocated IDs the objects are read as not persistent, in keeping with the
        // remapper having no lasting entry for them.
        if (Object* object = ReadAndActivateObjectThreaded(instanceIDs[i],
                SerializedObjectIdentifier(streamIndex, localIDs[i]), file, !preallocate))
            progress.InvokeCallbacks(*object);
    }
    LoadRemainingPreallocatedObjects();
    // Only after the remaining objects are read: their IDs may lie in the range, and without it
    // the remapper could not tell their place in the file.
    if (preallocate)
        m_Remapper->ClearPreallocateIDs();
    m_PreallocateReferences = previousPreallocateReferences;
    return true;
}

// Loads and integrates a whole file at once. The result is 0 for success and 1 when the file
// cannot be opened.
int PersistentManager::LoadFileCompletely(const core::string& path)
{
    AutoLock lock(*this, 0, kMutexLock);
    LoadProgress progress(nullptr, 1.0f, 0.0f);
    if (!LoadFileCompletelyThreaded(path, nullptr, nullptr, -1, kLoadFlagNone, progress, kMutexLock))
        return 1;
    IntegrateAllThreadedObjects();
    return 0;
}

// Takes only the given IDs out of the activation queue; IDs not queued are skipped and the others
// stay. A null array does nothing.
void PersistentManager::ExtractAwakeFromLoadQueue(const int32_t* instanceIDs, int count, AwakeFromLoadQueue& queue,
    int lockFlags)
{
    AutoLock lock(*this, lockFlags, kIntegrationMutexLock);
    for (int i = 0; instanceIDs != nullptr && i < count; ++i)
    {
        auto found = m_ThreadedObjectActivationQueue.find(instanceIDs[i]);
        if (found == m_ThreadedObjectActivationQueue.end())
            continue;
        if (found->second.object != nullptr)
            queue.Add(*found->second.object, found->second.oldType, false, kDefaultAwakeFromLoad);
        m_ThreadedObjectActivationQueue.erase(found);
    }
}

// Passes on the IDs in awakening order but leaves the objects in the activation queue, so each can
// be integrated separately later. `ordered` serves only to sort them and neither registers nor
// awakens anything.
void PersistentManager::ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue, int lockFlags)
{
    AwakeFromLoadQueue ordered(kMemTempAlloc);
    {
        AutoLock lock(*this, lockFlags, kIntegrationMutexLock);
        ordered.Reserve(m_ThreadedObjectActivationQueue.size());
        for (const auto& entry : m_ThreadedObjectActivationQueue)
            if (entry.second.object != nullptr)
                ordered.Add(*entry.second.object, entry.second.oldType, false, kDefaultAwakeFromLoad);
    }
    for (int i = 0; i < AwakeFromLoadQueue::kMaxQueues; ++i)
        for (const AwakeFromLoadQueue::Item& item : ordered.GetItems(i))
            queue.AddSync(item.instanceID);
}

// The integration lock must be held. True means a loaded entry was taken out, even if `object` is
// null because the registration was refused and the object deleted; false leaves the queue as it
// was.
bool PersistentManager::TakeLoadedObjectAndRegister(int32_t instanceID, Object*& object)
{
    object = nullptr;
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found == m_ThreadedObjectActivationQueue.end() || !found->second.loaded)
        return false;
    object = found->second.object;
    m_ThreadedObjectActivationQueue.erase(found);
    if (object != nullptr && !Object::RegisterInstanceID(object))
    {
        delete_object_internal_step2(object);
        object = nullptr;
    }
    return true;
}

// The caller must hold the integration mutex, and it is released here whether or not an object was
// found. Awakening comes after the release because it may load something and need the file lock,
// which must not be requested while only the integration lock is held.
void PersistentManager::IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID)
{
    Object* object = nullptr;
    TakeLoadedObjectAndRegister(instanceID, object);
    m_IntegrationMutex.Unlock();
    if (object != nullptr)
        AwakeFromLoadQueue::PersistentManagerAwakeSingleObject(*object, kPersistentManagerAwakeFromLoadMode);
}

// Reads the stored data over an existing object, so pointers to it stay valid. It needs no queue
// entry, being registered already; only objects its references caused to be allocated pass through
// the queue afterwards.
bool PersistentManager::ReloadFromDisk(Object* object)
{
    if (object == nullptr)
        return false;
    AutoLock lock(*this, 0, kMutexLock | kIntegrationMutexLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(object->GetInstanceID(), identifier))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object->GetInstanceID(), "%s",
            "Trying to reload asset from disk that is not stored on disk");
        return false;
    }
    SerializedFile* file = GetSerializedFileIfObjectAvailable(identifier.serializedFileIndex,
        identifier.localIdentifierInFile);
    if (file == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object->GetInstanceID(), "%s",
            "Trying to reload asset but can't find object on disk");
        return false;
    }
    const TypeTree* oldType = nullptr;
    bool didReadSafely = false;
    const int previousReadingStream = m_ActiveReadingStream;
    m_ActiveReadingStream = identifier.serializedFileIndex;
    file->ReadObject(identifier.localIdentifierInFile, kObjectCreationLoading, true, &oldType, &didReadSafely, *object);
    object->AwakeFromLoadThreaded();
    // Put back before the awakening: while a stream is marked as being read, ReadObject refuses to
    // load, and an awakening object may dereference others.
    m_ActiveReadingStream = previousReadingStream;
    AwakeFromLoadQueue::PersistentManagerAwakeSingleObject(*object, kPersistentManagerAwakeFromLoadMode);
    LoadAndIntegrateAllPreallocatedObjects();
    return true;
}

// --- The installed manager ---------------------------------------------------

PersistentManager& GetPersistentManager()
{
    // A manager must be installed; where that is not certain, use GetPersistentManagerIfExists,
    // which can return null.
    return *s_PersistentManager.load(std::memory_order_acquire);
}

PersistentManager* GetPersistentManagerIfExists()
{
    return s_PersistentManager.load(std::memory_order_acquire);
}

void SetPersistentManager(PersistentManager* manager)
{
    s_PersistentManager.store(manager, std::memory_order_release);
    // The cast selects the overload that installs the manager in the object model. Without it the
    // call would choose this function again and recurse.
    SetPersistentManager(static_cast<IPersistentManager*>(manager));
}

void CleanupPersistentManager()
{
    // Taken out before it is destroyed, so a later look-up finds null instead of a manager being
    // torn down, and a second call does nothing.
    PersistentManager* manager = s_PersistentManager.exchange(nullptr, std::memory_order_acq_rel);
    if (manager == nullptr)
        return;
    // Only uninstall it from the object model if it is still the one there.
    if (GetPersistentManagerPtr() == manager)
        SetPersistentManager(static_cast<IPersistentManager*>(nullptr));
    // The label must be the one the manager was created with, as InitPathNamePersistentManager
    // does with kMemManager.
    ZELTO_DELETE(manager, kMemManager);
}
