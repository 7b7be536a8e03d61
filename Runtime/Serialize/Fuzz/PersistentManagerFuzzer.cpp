// Loads the input as a serialized file through the persistent manager, the
// way dereferencing a reference does, and follows every reference the file
// holds: stored external paths, file indices and 64-bit local IDs all come
// from the input. Then loads it again with references preallocated, destroys
// one object in its file, unloads the streams, loads the whole file once more
// on a loading thread with preallocated IDs and integrates it object by
// object, and tears the manager down.
// Nothing may crash, hang, leak or let two objects share an instance ID.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/Serialize/Fuzz/LinkedFuzzAsset.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ProcessScratchFolder.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Platform/Foundation/HostFolders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
    std::string StartOnce()
    {
        const std::string root = testsupport::ProcessScratchFolder("tavrin-persistent-fuzz");
        foundation::SetSandboxRoot((root + "/sandbox").c_str());
        foundation::SetMainBundlePath((root + "/App.app").c_str());
        FileSystem::Start();
        GetFileSystem()->SetCurrentDirectory(core::string(root.c_str()));
        InitializeAsyncReadManager();
        EnsureObjectSystemInitialized();
        return root;
    }

    // Frees every object a file produced, so the next input starts clean.
    void UnloadFileObjects()
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        for (Object* object : objects)
            if (object->IsPersistent() || object->GetInstanceID() > 0)
                UnloadObject(object);
    }

    void FollowReferences(PersistentManager& manager, const core::string& path)
    {
        std::vector<int64_t> ids;
        manager.GetAllFileIDs(path, ids);
        std::set<int32_t> seen;
        for (int64_t id : ids)
        {
            const int32_t instanceID = manager.GetInstanceIDFromPathAndFileID(path, id);
            // One place, one ID: a repeated ID would alias two objects.
            if (instanceID != 0 && !seen.insert(instanceID).second)
                std::abort();
            Object* object = InstanceIDToObject(instanceID);
            if (object != nullptr && object->Is<LinkedFuzzAsset>())
                InstanceIDToObject(static_cast<LinkedFuzzAsset*>(object)->m_Reference.GetInstanceID());
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const std::string root = StartOnce();
    const std::string file = root + "/" LINKED_FUZZ_FILE;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    if (inputSize != 0)
        std::fwrite(input, 1, inputSize, out);
    std::fclose(out);

    ScopedLogCapture log;
    const core::string path(LINKED_FUZZ_FILE);
    InitPathNamePersistentManager();
    PersistentManager& manager = GetPersistentManager();
    manager.LoadFileCompletely(path);
    FollowReferences(manager, path);

    UnloadFileObjects();
    manager.UnloadNonDirtyStreams();
    manager.SetPreallocateReferences(true);
    FollowReferences(manager, path);
    manager.SetPreallocateReferences(false);

    std::vector<int64_t> ids;
    manager.GetAllFileIDs(path, ids);
    if (!ids.empty())
    {
        if (Object* first = InstanceIDToObject(manager.GetInstanceIDFromPathAndFileID(path, ids.front())))
            DestroySingleObject(first);
        manager.UnloadNonDirtyStreams();
        FollowReferences(manager, path);
    }
    UnloadFileObjects();
    manager.UnloadStream(path, true);

    LoadProgress progress(nullptr, 1.0f, 0.0f);
    std::vector<int32_t> read;
    progress.AddCallback([](Object& object, void* ids) {
        static_cast<std::vector<int32_t>*>(ids)->push_back(object.GetInstanceID()); }, &read);
    std::thread loader([&] {
        manager.LoadFileCompletelyThreaded(path, nullptr, nullptr, -1,
            kLoadFlagPreallocateIDs | kLoadFlagPreallocateReferences, progress, kLockFlagNone);
    });
    loader.join();
    for (int32_t id : read)
        if (manager.TryLockIntegrationMutex())
            manager.IntegrateObjectAndUnlockIntegrationMutex(id);
    manager.IntegrateAllThreadedObjects();
    // Preallocated objects are not persistent: free them by hand.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), objects);
    for (Object* object : objects)
        if (object->GetInstanceID() > 0)
            DestroySingleObject(object);
    CleanupPersistentManager();
    return 0;
}
