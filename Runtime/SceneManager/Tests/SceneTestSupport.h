#pragma once
// Clean-up shared by the scene and resource tests and the scene benchmark:
// what a test loaded is gone before the next one starts. Main thread.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

namespace scenetest
{
    // Destroys the level managers that scene loads left behind (read from
    // a scene file or made for it): a manager read from a file keeps the
    // instance ID that file gave it, which a later test's file may hand out
    // again.
    inline void DestroySceneLevelManagers()
    {
        dynamic_array<Object*> managers(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<LevelGameManager>(), managers);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        for (Object* object : managers)
            if (!object->IsPersistent())
                ids.push_back(object->GetInstanceID());
        for (int32_t id : ids)
            if (Object* object = Object::IDToPointer(id))
                DestroySingleObject(object);
    }

    // Destroys every game object hierarchy from its root, then the scenes'
    // level managers.
    inline void DestroyAllGameObjectHierarchies()
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        for (Object* object : gameObjects)
            ids.push_back(object->GetInstanceID());
        for (int32_t id : ids)
            if (GameObject* gameObject = dynamic_cast<GameObject*>(Object::IDToPointer(id)))
            {
                Transform* transform = gameObject->QueryComponent<Transform>();
                if (transform == nullptr || transform->GetParent() == nullptr)
                    DestroySceneGameObjectHierarchy(*gameObject);
            }
        DestroySceneLevelManagers();
    }

    // Frees every object still loaded from a file (it can be loaded again).
    inline void UnloadPersistentObjects()
    {
        dynamic_array<Object*> loaded(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), loaded);
        for (Object* object : loaded)
            if (object->IsPersistent())
                UnloadObject(object);
    }
}
