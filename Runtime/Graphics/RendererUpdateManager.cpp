/*
 * Keeps the matrices, bounds and motion vector state of renderers in step with their transforms,
 * through one transform change system per registered renderer type. Adding a renderer switches
 * that system on for its transform and marks it dirty; the marks wait in the hierarchy's changed
 * masks. UpdateAll hands the marked transforms to each type's dispatch function in batches, while
 * UpdateSingleRenderer runs the same function for one transform at once. The plain dispatch ends
 * in UpdateRendererTransformInfo, which writes the shared record and the scene's bounds array. A
 * type must be registered before its renderers are added: AddRenderer passes over a type without a
 * system.
 */
#include "Runtime/Graphics/RendererUpdateManager.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <cmath>

RendererUpdateManager* gRendererUpdateManager = nullptr;

namespace
{
    RegisterRuntimeInitializeAndCleanup s_ManagerRegistrar(&InitializeRendererUpdateManager, &CleanupRendererUpdateManager, 0);

    // Change kinds a renderer's system reacts to: position, rotation, scale
    // and the renderer mark.
    constexpr uint32_t kRendererInterest = TransformChangeDispatch::kChangePosition | TransformChangeDispatch::kChangeRotation |
                                           TransformChangeDispatch::kChangeScale | TransformChangeDispatch::kChangeRendererMark;

    // May be null, so callers test it before use.
    TransformChangeDispatch* Dispatch() { return TransformChangeDispatch::gTransformChangeDispatch; }

    // The renderer's transform (its game object's), or null without a
    // built record.
    TransformAccess RendererTransformAccess(const Renderer& renderer)
    {
        GameObject* gameObject = renderer.GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        return transform != nullptr && transform->HasHierarchy() ? transform->GetTransformAccess() : TransformAccess::Null();
    }

    // Another renderer of `type` on the game object that is still in the
    // scene keeps the transform's system on.
    bool OtherRendererOfTypeInScene(const Renderer& renderer, RendererType type)
    {
        GameObject* gameObject = renderer.GetGameObjectPtr();
        if (gameObject == nullptr)
            return false;
        const Zelto::Type& rendererType = *TypeOf<Renderer>();
        for (int c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            if (!Zelto::Type::IsDerivedFromRuntimeTypeIndex(uint32_t(gameObject->GetComponentTypeIndexAtIndex(c)), rendererType))
                continue;
            const Renderer& other = static_cast<const Renderer&>(gameObject->GetComponentAtIndex(c));
            // Leaving out the renderer itself makes the answer the same whether or not it has
            // already left the scene.
            if (&other != &renderer && other.GetRendererType() == type && other.IsInScene())
                return true;
        }
        return false;
    }

    // Carries a type's dispatch function and job data through the single void pointer that the
    // batch callback receives.
    struct BatchTrampoline
    {
        RendererUpdateManager::DispatchFunction dispatch;
        BoundsJobData* data;
    };

    void RunDispatchBatch(void* userData, unsigned jobIndex, const TransformAccessReadOnly* nodes, const uint64_t* changed, unsigned count)
    {
        const BatchTrampoline& t = *static_cast<const BatchTrampoline*>(userData);
        t.dispatch(t.data, jobIndex, nodes, changed, count);
    }
}

// boundingBoxes points straight into the scene's array, so the job data must not outlive a change
// that can reallocate it. The frame 0xFFFFFFFF is a placeholder the update passes overwrite:
// stored as int32_t it would be -1, which UpdateRendererTransformInfo reads as "never updated".
void BoundsJobData::Initialize(RendererScene& scene)
{
    boundingBoxes = scene.GetBoundingBoxes();
    frameIndex = 0xFFFFFFFF;
    systemMask = 0;
}

void InitializeRendererUpdateManager(void*)
{
    // A repeated call keeps the existing manager and its registrations.
    if (gRendererUpdateManager == nullptr)
        gRendererUpdateManager = ZELTO_NEW_ALIGNED(RendererUpdateManager, kMemRenderer, 16)();
}

void CleanupRendererUpdateManager(void*)
{
    if (gRendererUpdateManager != nullptr)
        ZELTO_DELETE(gRendererUpdateManager, kMemRenderer);
    gRendererUpdateManager = nullptr;
}

RendererUpdateManager::~RendererUpdateManager()
{
    for (int type = 0; type < int(kRendererTypeCount); ++type)
        UnregisterDispatchUpdate_Internal(RendererType(type));
}

bool RendererUpdateManager::RegisterDispatchUpdate_Internal(RendererType type, uint64_t extraMask, DispatchFunction dispatch,
                                                            PrepareDispatchFunction prepareDispatch, PrepareSingleFunction prepareSingle,
                                                            FinalizeFunction finalize)
{
    // The range test comes first because it guards the table index after it. A type that is
    // already registered is refused, not replaced. The prepare and finalize functions may be null;
    // the update passes test for that.
    if (uint32_t(type) >= kRendererTypeCount || m_Entries[type].registered || Dispatch() == nullptr || dispatch == nullptr)
        return false;
    const TransformChangeSystemHandle handle = Dispatch()->RegisterSystem(gRendererTypeNames[type], kRendererInterest);
    if (handle < 0)
        return false;
    Entry& entry = m_Entries[type];
    entry.dispatch = dispatch;
    entry.prepareDispatch = prepareDispatch;
    entry.prepareSingle = prepareSingle;
    entry.finalize = finalize;
    entry.systemHandle = handle;
    // The entry's mask can hold bits beyond its own system's: changes under extraMask also make a
    // renderer out of date and are taken together with its own bit.
    entry.systemMask = extraMask | TransformChangeDispatch::SystemBit(handle);
    entry.registered = true;
    // The dirty mask is a cached copy, so it is rebuilt whenever a system is registered or
    // unregistered here.
    RefreshDirtyMask();
    return true;
}

void RendererUpdateManager::UnregisterDispatchUpdate_Internal(RendererType type)
{
    if (uint32_t(type) >= kRendererTypeCount || !m_Entries[type].registered)
        return;
    Entry& entry = m_Entries[type];
    if (Dispatch() != nullptr)
        Dispatch()->UnregisterSystem(entry.systemHandle);
    // Resets the whole entry, so a function given to SetOncePerFrameUpdate goes too and must be
    // set again after a new registration.
    entry = Entry();
    RefreshDirtyMask();
}

// Independent of registration: the function runs even for a type without a dispatch, and passing
// null switches it off.
void RendererUpdateManager::SetOncePerFrameUpdate(RendererType type, OncePerFrameUpdateFunction function)
{
    if (uint32_t(type) < kRendererTypeCount)
        m_Entries[type].oncePerFrameUpdate = function;
}

void RendererUpdateManager::RefreshDirtyMask()
{
    m_DirtyMask = Dispatch() != nullptr ? Dispatch()->GetChangeMaskForInterest(TransformChangeDispatch::kChangeRendererMark) : 0;
}

void RendererUpdateManager::AddRenderer(Renderer& renderer)
{
    const Entry& entry = m_Entries[renderer.GetRendererType()];
    if (entry.systemHandle < 0 || Dispatch() == nullptr)
        return;
    const TransformAccess access = RendererTransformAccess(renderer);
    if (access.IsNull())
        return;
    // Interest has to be set before the dirtying, which marks just the systems the transform is
    // interested in. The other way round, a newly added renderer would get no mark and miss its
    // first update.
    Dispatch()->SetSystemInterested(access, entry.systemHandle, true);
    DirtyDispatchUpdate(renderer);
}

void RendererUpdateManager::RemoveRenderer(Renderer& renderer)
{
    const RendererType type = renderer.GetRendererType();
    const Entry& entry = m_Entries[type];
    if (entry.systemHandle < 0 || Dispatch() == nullptr)
        return;
    const TransformAccess access = RendererTransformAccess(renderer);
    // The system is the transform's, not the renderer's: a second renderer
    // of the type on the game object still needs its updates.
    if (access.IsNull() || OtherRendererOfTypeInScene(renderer, type))
        return;
    Dispatch()->SetSystemInterested(access, entry.systemHandle, false);
}

// Marks the transform, not the one renderer: every interested system in the dirty mask is flagged,
// so renderers of other types on the game object may update too. With a dirty mask of 0110 and an
// interested mask of 0011, bit 0010 is set.
void RendererUpdateManager::DirtyDispatchUpdate(Renderer& renderer)
{
    if (Dispatch() == nullptr)
        return;
    const TransformAccess access = RendererTransformAccess(renderer);
    if (access.IsNull())
        return;
    TransformHierarchy& h = *access.hierarchy;
    const uint64_t bits = m_DirtyMask & h.interestedMasks[access.index];
    h.changedMasks[access.index] |= bits;
    // The combined mask sums up the changes of the whole hierarchy, so a bit set on one transform
    // has to be set here as well.
    h.combinedChangedMask |= bits;
    Dispatch()->QueueTransformChangeIfHasChanged(access);
}

bool RendererUpdateManager::IsRendererUpToDate(Renderer& renderer) const
{
    const Entry& entry = m_Entries[renderer.GetRendererType()];
    if (!entry.registered || Dispatch() == nullptr)
        return false;
    const TransformAccess access = RendererTransformAccess(renderer);
    // Without interest no change is recorded for this system, so a clear bit would prove nothing.
    // False therefore means "may be stale", not "has changed".
    if (access.IsNull() || !Dispatch()->GetSystemInterested(access, entry.systemHandle))
        return false;
    return (access.hierarchy->changedMasks[access.index] & entry.systemMask) == 0;
}

void RendererUpdateManager::UpdateSingleRenderer(Renderer& renderer, RendererScene& scene)
{
    if (IsRendererUpToDate(renderer))
        return;
    const Entry& entry = m_Entries[renderer.GetRendererType()];
    if (!entry.registered || entry.prepareSingle == nullptr)
        return;
    const TransformAccess access = RendererTransformAccess(renderer);
    if (access.IsNull())
        return;
    BoundsJobData* data = entry.prepareSingle(scene, renderer, kMemTempAlloc);
    if (data == nullptr)
        return;
    data->frameIndex = m_MotionVectorFrame;
    data->systemMask = TransformChangeDispatch::SystemBit(entry.systemHandle);
    uint64_t& changed = access.hierarchy->changedMasks[access.index];
    // Example: own bit 0100, extraMask 0010, changed 1010. taken is 0010, an in-scene renderer
    // leaves 1000 behind, and the dispatch receives 0110.
    const uint64_t taken = changed & entry.systemMask;
    // Clearing the bits keeps the next UpdateAll from repeating the work.
    if (renderer.IsInScene())
        changed &= ~entry.systemMask;
    else
        // Out of the scene its bounds have no place in the scene's array;
        // another renderer keeping the system on still gets its pass.
        data->boundingBoxes = nullptr;
    // The own bit is added even when it was not pending, as for a renderer whose transform has no
    // interest in the system, so the dispatch still sees a reason to update.
    const uint64_t mask = data->systemMask | taken;
    const TransformAccessReadOnly readOnly(access);
    entry.dispatch(data, 0, &readOnly, &mask, 1);
    if (entry.finalize != nullptr)
        entry.finalize(data, kMemTempAlloc);
}

// Works in three rounds: prepare the data of all types, dispatch type by type, then finalize. A
// null data slot marks a type that sits out the later rounds.
void RendererUpdateManager::UpdateAll(RendererScene& scene)
{
    if (Dispatch() == nullptr)
        return;
    BoundsJobData* data[kRendererTypeCount] = {};
    for (int type = 0; type < int(kRendererTypeCount); ++type)
    {
        const Entry& entry = m_Entries[type];
        if (!entry.registered || entry.prepareDispatch == nullptr)
            continue;
        data[type] = entry.prepareDispatch(scene, kMemTempAlloc);
        // A type skipped here keeps its change bits, since they are cleared by the dispatch call
        // below; a later pass can still pick them up.
        if (data[type] == nullptr)
            continue;
        data[type]->frameIndex = m_MotionVectorFrame;
        data[type]->systemMask = TransformChangeDispatch::SystemBit(entry.systemHandle);
    }
    for (int type = 0; type < int(kRendererTypeCount); ++type)
    {
        if (data[type] == nullptr)
            continue;
        // The trampoline lives for one loop round and the job data is finalized below, so the
        // batches must be finished when the call returns.
        BatchTrampoline trampoline{m_Entries[type].dispatch, data[type]};
        Dispatch()->GetAndClearChangedAsBatchedJobs_Internal(m_Entries[type].systemMask, &RunDispatchBatch, &trampoline);
    }
    for (int type = 0; type < int(kRendererTypeCount); ++type)
        if (data[type] != nullptr && m_Entries[type].finalize != nullptr)
            m_Entries[type].finalize(data[type], kMemTempAlloc);
}

void RendererUpdateManager::OncePerFrameUpdate(RendererScene& scene)
{
    for (const Entry& entry : m_Entries)
        if (entry.oncePerFrameUpdate != nullptr)
            entry.oncePerFrameUpdate(scene, m_MotionVectorFrame);
}

// The centre goes through the full matrix, the extents through the absolute values of its 3x3
// part. For a quarter turn about z, extents (1, 2, 3) become (2, 1, 3); without fabs the first
// would be -2. The result encloses the turned box and can be larger than it.
AABB TransformAABB(const AABB& local, const Matrix4x4f& m)
{
    const Vector3f& c = local.m_Center;
    const Vector3f& e = local.m_Extent;
    Vector3f center, extent;
    for (int row = 0; row < 3; ++row)
    {
        center[row] = m.Get(row, 0) * c.x + m.Get(row, 1) * c.y + m.Get(row, 2) * c.z + m.Get(row, 3);
        extent[row] = std::fabs(m.Get(row, 0)) * e.x + std::fabs(m.Get(row, 1)) * e.y + std::fabs(m.Get(row, 2)) * e.z;
    }
    return AABB(center, extent);
}

void UpdateRendererTransformInfo(Renderer& renderer, TransformAccessReadOnly access, const BoundsJobData& data)
{
    SharedRendererData& shared = renderer.GetWritableRendererData();
    Matrix4x4f matrix;
    uint32_t transformType;
    if (renderer.IsPartOfStaticBatch())
    {
        // A batched renderer draws its combined mesh in the root's space
        // (identity without a root). The job may not load, so the root is
        // looked up, never read in.
        matrix = Matrix4x4f::identity;
        transformType = 0;
        Object* root = LookUpObjectFromJob(renderer.GetStaticBatchRoot().GetInstanceID());
        if (root != nullptr && root->Is<Transform>() && static_cast<Transform*>(root)->HasHierarchy())
        {
            const TransformAccessReadOnly rootAccess(static_cast<Transform*>(root)->GetTransformAccessNoSync());
            matrix = CalculateGlobalMatrix(rootAccess);
            transformType = TransformInternal::CalculateHierarchyTransformType(rootAccess);
        }
    }
    else
    {
        matrix = CalculateGlobalMatrix(access);
        transformType = TransformInternal::CalculateHierarchyTransformType(access);
    }
    // The previous matrix moves on once per frame. A first update copies the new matrix, so no
    // motion shows. If x is 1 in frame 7, then 2 and later 3 in frame 8, the first update of frame
    // 8 stores 1 as previous and the second leaves it. This must run before localToWorld is
    // overwritten.
    const int32_t last = renderer.GetLastMotionVectorFrame();
    if (last == -1)
        shared.prevLocalToWorld = matrix;
    else if (uint32_t(last) != data.frameIndex)
        shared.prevLocalToWorld = shared.localToWorld;
    renderer.SetLastMotionVectorFrame(int32_t(data.frameIndex));
    shared.motionVectorFrame = data.frameIndex;
    shared.localToWorld = matrix;
    shared.transformType = transformType;
    shared.worldAABB = TransformAABB(shared.localAABB, matrix);
    const int handle = renderer.GetSceneHandle();
    // The world bounds are always kept in the renderer's record; the scene's copy is skipped when
    // the caller cleared the pointer or the renderer has no place in the scene.
    if (data.boundingBoxes != nullptr && handle >= 0)
        data.boundingBoxes[handle] = shared.worldAABB;
}

namespace
{
    // The plain update's job data is the header alone, one per type and
    // pass; the type travels in a second word for the dispatch.
    struct TransformInfoJobData
    {
        // Must stay the first member: the dispatch and finalize functions cast the header pointer
        // back to the whole struct.
        BoundsJobData header;
        RendererType type;
    };

    template<RendererType Type>
    BoundsJobData* PreparePlainDispatch(RendererScene& scene, MemLabelId label)
    {
        TransformInfoJobData* data = ZELTO_NEW(TransformInfoJobData, label)();
        data->header.Initialize(scene);
        data->type = Type;
        return &data->header;
    }

    // The renderer argument is unused because DispatchPlain finds renderers through the transform.
    // A single update thus refreshes all renderers of that exact type on the game object.
    template<RendererType Type>
    BoundsJobData* PreparePlainSingle(RendererScene& scene, Renderer&, MemLabelId label)
    {
        return PreparePlainDispatch<Type>(scene, label);
    }

    // The label has to be the one used for the allocation; both update passes use kMemTempAlloc
    // for the two calls.
    void FinalizePlain(BoundsJobData* data, MemLabelId label)
    {
        TransformInfoJobData* full = reinterpret_cast<TransformInfoJobData*>(data);
        ZELTO_DELETE(full, label);
    }

    void DispatchPlain(BoundsJobData* data, uint32_t, const TransformAccessReadOnly* accesses, const uint64_t*, uint32_t count)
    {
        const RendererType type = reinterpret_cast<TransformInfoJobData*>(data)->type;
        const Zelto::Type& rendererType = *TypeOf<Renderer>();
        for (uint32_t i = 0; i < count; ++i)
        {
            const Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            if (gameObject == nullptr)
                continue;
            for (int c = 0; c < gameObject->GetComponentCount(); ++c)
            {
                if (!Zelto::Type::IsDerivedFromRuntimeTypeIndex(uint32_t(gameObject->GetComponentTypeIndexAtIndex(c)), rendererType))
                    continue;
                Renderer& renderer = static_cast<Renderer&>(gameObject->GetComponentAtIndex(c));
                // Other renderer types on the game object have their own system and pass, so they
                // are left alone here.
                if (renderer.GetRendererType() == type)
                    UpdateRendererTransformInfo(renderer, accesses[i], *data);
            }
        }
    }

    template<int... Types>
    struct PlainTable
    {
        static constexpr RendererUpdateManager::PrepareDispatchFunction kPrepare[] = {&PreparePlainDispatch<RendererType(Types)>...};
        static constexpr RendererUpdateManager::PrepareSingleFunction kSingle[] = {&PreparePlainSingle<RendererType(Types)>...};
    };
    // The tables are indexed by RendererType, so the list must run from 0 without gaps and hold
    // kRendererTypeCount entries. A new type needs its number added here, or the lookup in
    // RegisterTransformInfoUpdate reads past the end.
    typedef PlainTable<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16> kPlain;
}

bool RegisterTransformInfoUpdate(RendererUpdateManager& manager, RendererType type)
{
    if (uint32_t(type) >= kRendererTypeCount)
        return false;
    return manager.RegisterDispatchUpdate_Internal(type, 0, &DispatchPlain, kPlain::kPrepare[type], kPlain::kSingle[type], &FinalizePlain);
}

// Appends to output and keeps what it already holds. Persistent objects are left out, so the
// reserved size is an upper bound.
void ExtractAllRenderersInScene(dynamic_array<Renderer*>& output)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Renderer>(), objects);
    output.reserve(output.size() + objects.size());
    for (Object* object : objects)
        if (!object->IsPersistent())
            output.push_back(static_cast<Renderer*>(object));
}

void SetupMaskingStencilState(GfxDevice& device, const DeviceStencilState* state)
{
    device.SetStencilState(state, 1);
}
