/*
 * Keeps lists of one-frame renderers, one list per camera ID, and creates and destroys the global
 * manager that holds them. Each list stores scene nodes and world bounds in two parallel arrays,
 * so an index must mean the same renderer in both. Renderers enter through Add, which takes
 * ownership, and leave through Clear, which every removal path reaches before a list is deleted.
 * The global pointer is set by the initialise callback and is null again after cleanup.
 */
#include "Runtime/Graphics/IntermediateRenderer.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    IntermediateRendererManager* gIntermediateRendererManager = nullptr;

    // Manager IDs: bit i set while ID i is taken.
    uint64_t s_ManagerIDsTaken = 0;

    int32_t TakeManagerID()
    {
        // Picks the lowest clear bit: with IDs 0, 1 and 3 taken (mask 1011 in binary) it returns 2
        // and the mask becomes 1111. The 64-bit cast matters because shifting a plain int by 32 or
        // more is undefined.
        for (int32_t i = 0; i < 64; ++i)
            if ((s_ManagerIDsTaken & (uint64_t(1) << i)) == 0)
            {
                s_ManagerIDsTaken |= uint64_t(1) << i;
                return i;
            }
        return 63;
    }

    RegisterRuntimeInitializeAndCleanup s_Registrar([](void*) { InitializeIntermediateRendererManager(); },
                                                    [](void*) { CleanupIntermediateRendererManager(); }, 0);
}

// ---- one list -------------------------------------------------------------------------------------

IntermediateRenderers::IntermediateRenderers(MemLabelId label) : m_SceneNodes(label), m_BoundingBoxes(label)
{
}

IntermediateRenderers::~IntermediateRenderers() = default;

bool IntermediateRenderers::Add(IntermediateRenderer* renderer, const AABB& worldBounds)
{
    if (renderer == nullptr)
        return false;
    if (IsLocked())
    {
        // Culling reads the arrays now: growing them would move them under it.
        ErrorString("An intermediate renderer was added while culling reads the list; it is dropped");
        // Ownership passes even on this refusal, so the caller must not use the renderer after it.
        // A null argument is the one false result that destroys nothing.
        renderer->Destroy();
        return false;
    }
    SceneNode node;
    node.renderer = renderer;
    // Layer and shadow mode are copied into the node here; a later change on the renderer does not
    // reach the list.
    node.layer = renderer->GetLayer();
    node.nodeFlags = renderer->GetRendererData().GetShadowCastingMode() << SceneNode::kCastShadowsShift;
    m_SceneNodes.push_back(node);
    m_BoundingBoxes.push_back(worldBounds);
    return true;
}

void IntermediateRenderers::Clear(size_t keep)
{
    // Destroy must run before the resize drops the nodes, which hold the list's only pointers to
    // the renderers. With 5 nodes and a keep of 2, indices 2 to 4 are destroyed and 0 and 1 stay.
    for (size_t i = keep; i < m_SceneNodes.size(); ++i)
        if (IntermediateRenderer* renderer = static_cast<IntermediateRenderer*>(m_SceneNodes[i].renderer))
            renderer->Destroy();
    if (keep > m_SceneNodes.capacity())
    {
        m_SceneNodes.reserve(keep);
        m_BoundingBoxes.reserve(keep);
    }
    m_SceneNodes.resize_initialized(keep, SceneNode());
    m_BoundingBoxes.resize_initialized(keep, AABB());
}

// ---- the manager ------------------------------------------------------------------------------------

IntermediateRendererManager::IntermediateRendererManager(MemLabelId label)
    : m_Renderers(label), m_ManagerID(TakeManagerID()), m_MemLabel(label)
{
}

IntermediateRendererManager::~IntermediateRendererManager()
{
    // Starts again from begin() each time because the call erases the entry, so no iterator is
    // held across it.
    while (!m_Renderers.empty())
        RemoveIntermediateRenderers(m_Renderers.begin()->first);
    s_ManagerIDsTaken &= ~(uint64_t(1) << (m_ManagerID & 63));
}

IntermediateRenderers& IntermediateRendererManager::GetIntermediateRenderers(int32_t cameraID)
{
    auto it = m_Renderers.find(cameraID);
    if (it != m_Renderers.end())
        return *it->second;
    // The list object comes from the manager's label, which the delete in
    // RemoveIntermediateRenderers must match; its arrays use their own label.
    IntermediateRenderers* list = ZELTO_NEW(IntermediateRenderers, m_MemLabel)(kMemDynamicArray);
    m_Renderers.insert(cameraID, list);
    return *list;
}

const IntermediateRenderers* IntermediateRendererManager::FindIntermediateRenderers(int32_t cameraID) const
{
    auto it = m_Renderers.find(cameraID);
    return it != m_Renderers.end() ? it->second : nullptr;
}

bool IntermediateRendererManager::AddIntermediateRenderers(IntermediateRenderers* list, int32_t cameraID)
{
    if (list == nullptr || m_Renderers.find(cameraID) != m_Renderers.end())
        return false;
    m_Renderers.insert(cameraID, list);
    return true;
}

void IntermediateRendererManager::RemoveIntermediateRenderers(int32_t cameraID)
{
    auto it = m_Renderers.find(cameraID);
    if (it == m_Renderers.end())
        return;
    IntermediateRenderers* list = it->second;
    m_Renderers.erase(it);
    // Deleting the list frees only its arrays, so the renderers have to be destroyed first.
    list->Clear(0);
    ZELTO_DELETE(list, m_MemLabel);
}

void IntermediateRendererManager::ClearIntermediateRenderers(int32_t cameraID, size_t keep)
{
    auto it = m_Renderers.find(cameraID);
    if (it != m_Renderers.end())
        it->second->Clear(keep);
}

void IntermediateRendererManager::ClearAllIntermediateRenderers()
{
    // Lists are emptied but stay in the map, so references from GetIntermediateRenderers remain
    // usable.
    for (auto& entry : m_Renderers)
        entry.second->Clear(0);
}

// ---- the global manager -------------------------------------------------------------------------------

IntermediateRendererManager& GetIntermediateRendererManager()
{
    // Dereferences without a check, so call it only between initialisation and cleanup; the
    // pointer variant can be tested for null.
    return *gIntermediateRendererManager;
}

IntermediateRendererManager* GetIntermediateRendererManagerPtr()
{
    return gIntermediateRendererManager;
}

void InitializeIntermediateRendererManager()
{
    if (gIntermediateRendererManager == nullptr)
        gIntermediateRendererManager = ZELTO_NEW(IntermediateRendererManager, kMemRenderer)(kMemRenderer);
}

void CleanupIntermediateRendererManager()
{
    if (gIntermediateRendererManager != nullptr)
        ZELTO_DELETE(gIntermediateRendererManager, kMemRenderer);
    gIntermediateRendererManager = nullptr;
    s_ManagerIDsTaken = 0;
}
