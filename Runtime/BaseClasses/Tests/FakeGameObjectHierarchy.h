#pragma once
// Test helper: a transform hierarchy held beside the game objects, installed
// as the game-object hierarchy hooks while it is in scope (one at a time).
#include "Runtime/BaseClasses/GameObject.h"

#include <map>
#include <vector>

class FakeGameObjectHierarchy
{
public:
    FakeGameObjectHierarchy()
    {
        Current() = this;
        static const GameObjectHierarchyHooks kHooks = {
            [](const GameObject& g) -> GameObject* {
                auto it = Current()->m_Parent.find(&g);
                return it != Current()->m_Parent.end() ? it->second : nullptr;
            },
            [](const GameObject& g) -> int {
                auto it = Current()->m_Children.find(&g);
                return it != Current()->m_Children.end() ? int(it->second.size()) : 0;
            },
            [](const GameObject& g, int i) -> GameObject* { return Current()->m_Children[&g][i]; },
        };
        m_Previous = SetGameObjectHierarchyHooks(&kHooks);
    }
    ~FakeGameObjectHierarchy()
    {
        SetGameObjectHierarchyHooks(m_Previous);
        Current() = nullptr;
    }
    FakeGameObjectHierarchy(const FakeGameObjectHierarchy&) = delete;
    FakeGameObjectHierarchy& operator=(const FakeGameObjectHierarchy&) = delete;

    // Appends `child` to the children of `parent`.
    void Link(GameObject* child, GameObject* parent)
    {
        m_Parent[child] = parent;
        m_Children[parent].push_back(child);
    }

private:
    static FakeGameObjectHierarchy*& Current()
    {
        static FakeGameObjectHierarchy* s_Current = nullptr;
        return s_Current;
    }

    std::map<const GameObject*, GameObject*> m_Parent;
    std::map<const GameObject*, std::vector<GameObject*> > m_Children;
    const GameObjectHierarchyHooks* m_Previous;
};
