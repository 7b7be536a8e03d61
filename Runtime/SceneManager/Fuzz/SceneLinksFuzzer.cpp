// Loads a scene whose stored links were damaged, through the real scene load
// (the preload manager's loading thread, the awake queue, the main-thread
// completion), and checks that what it left is a set of trees.
//
// At start-up the data-folder writer writes a small scene (three roots, up
// to three levels deep); the input then points its links elsewhere, two
// bytes per damage: which link (any transform's father or child entry, any
// component's game object, any entry of a game object's component list),
// and where to (nothing, an ID no object has, or any object of the file,
// whatever its class); the IDs no object has are 424242, or two small close
// ones chosen by an odd last byte. Whatever the input, the load ends, every
// transform record keeps its invariants, every game object holds one
// transform first that names it, and everything unloads again
// (AddressSanitizer watches the unload and the next load).
#include "Platform/Foundation/HostFolders.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/Tests/SceneFileLinks.h"
#include "Runtime/SceneManager/Tests/SceneTestSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/TestSupport/ProcessScratchFolder.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
    // The repairs log a line each; false keeps them off the console.
    bool Quiet(LogType, const char*, va_list) { return false; }

    std::string s_Root;
    std::string s_Scene;
    scenetest::SceneFileLinks s_Links;

    DataFolderGameObject Node(const char* name, std::vector<DataFolderGameObject> children = {})
    {
        DataFolderGameObject node;
        node.name = name;
        node.children = std::move(children);
        return node;
    }

    std::string ReadFile(const std::string& path)
    {
        std::string bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
        return bytes;
    }

    void WriteFile(const std::string& path, const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        FuzzCheck(f != nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    void CheckTrees()
    {
        dynamic_array<Object*> transforms(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Transform>(), transforms);
        for (Object* object : transforms)
        {
            Transform& transform = *static_cast<Transform*>(object);
            if (transform.IsPersistent() || !transform.HasHierarchy())
                continue;
            FuzzCheck(CheckHierarchyInvariants(*transform.GetTransformAccess().hierarchy).empty());
            if (Transform* parent = transform.GetParent())
                FuzzCheck(parent->Find(&transform) < parent->GetChildrenCount());
        }
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        for (Object* object : gameObjects)
        {
            GameObject& go = *static_cast<GameObject*>(object);
            if (go.IsPersistent())
                continue;
            FuzzCheck(go.GetComponentCount() > 0 && go.GetComponentAtIndex(0).Is<Transform>());
            for (int i = 0; i < go.GetComponentCount(); ++i)
                FuzzCheck(go.GetComponentAtIndex(i).GetGameObjectPtr() == &go);
        }
    }

    // A transform the damage left without a game object is taken out of
    // its tree first (the game-object walks of the unload pass it by);
    // then the scenes and every game object go.
    void UnloadEverything()
    {
        dynamic_array<Object*> transforms(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Transform>(), transforms);
        dynamic_array<int32_t> orphans(kMemTempAlloc);
        for (Object* object : transforms)
            if (!object->IsPersistent() && static_cast<Transform*>(object)->GetGameObjectPtr() == nullptr)
                orphans.push_back(object->GetInstanceID());
        for (int32_t id : orphans)
        {
            Transform* transform = dynamic_cast<Transform*>(Object::IDToPointer(id));
            if (transform == nullptr)
                continue;
            if (!transform->HasHierarchy())
                transform->RebuildTransformHierarchy();
            transform->SetParent(nullptr);
            while (transform->GetChildrenCount() > 0)
                transform->GetChild(0).SetParent(nullptr);
            DestroySingleObject(transform);
        }
        ZeltoResetSceneManager();
        scenetest::DestroyAllGameObjectHierarchies();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_Root = testsupport::ProcessScratchFolder("tavrin-scene-links");
    foundation::SetSandboxRoot((s_Root + "/sandbox").c_str());
    foundation::SetMainBundlePath((s_Root + "/App.app").c_str());
    FileSystem::Start();
    GetFileSystem()->SetCurrentDirectory(core::string(s_Root.c_str()));
    InitializeAsyncReadManager();
    EnsureObjectSystemInitialized();
    AwakeFromLoadQueue::InitializeClass();
    DataFolderSource source;
    source.level0.push_back(Node("A", { Node("B", { Node("C") }), Node("D") }));
    source.level0.push_back(Node("E", { Node("F") }));
    source.level0.push_back(Node("G"));
    std::string error;
    std::vector<std::string> notes;
    if (!DataFolder::Write(source, s_Root, error, notes))
        std::abort();
    InitPathNamePersistentManager();
    s_Scene = ReadFile(s_Root + "/level0");
    if (!s_Links.Find(s_Scene) || s_Links.links.empty())
        std::abort();
    SetLogEntryHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes = s_Scene;
    // An input of odd length ends in a byte m: its damages point at the
    // missing IDs m and m - 1 in turn (small, close IDs such as one changed
    // byte makes) instead of 424242.
    const bool smallMissing = size % 2 == 1;
    const int64_t smallID = smallMissing ? int64_t(data[size - 1]) + 1 : 0;
    for (size_t at = 0; at + 1 < size && at < 32; at += 2)
    {
        const scenetest::SceneFileLinks::Link& link = s_Links.links[data[at] % s_Links.links.size()];
        const size_t target = data[at + 1] % (s_Links.objects.size() + 2);
        const int64_t missing = smallMissing ? smallID - int64_t((at / 2) % 2) : 424242;
        const int64_t id = target == 0 ? 0 : target == 1 ? missing : s_Links.objects[target - 2];
        scenetest::SceneFileLinks::Point(bytes, link.offset, id);
    }
    WriteFile(s_Root + "/damaged-level", bytes);

    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(core::string("Assets/Damaged.zelto"),
        core::string("damaged-level"), core::string(), ZeltoGUID(), 0, InternalLoadSceneParameters{ kSceneLoadingAdditive }, &scene);
    for (int step = 0; step < 200000 && !operation->IsDone(); ++step)
    {
        GetPreloadManager()->UpdatePreloading();
        if (!operation->IsDone())
            usleep(20);
    }
    FuzzCheck(operation->IsDone());
    operation->Release();
    CheckTrees();
    UnloadEverything();
    return 0;
}
