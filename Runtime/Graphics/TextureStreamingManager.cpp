/*
 * Tracks textures and renderers, and once per frame turns the previous job's results into uploads
 * before it schedules the next job. A streaming texture's index is its slot in the data and in
 * m_SlotTextures, while other textures are only counted for their memory. Renderers are refreshed
 * one batch per frame. The job writes m_Results on a worker, so Update waits for it before reading
 * them. When the feature is off or the budget is zero, no jobs run and textures are brought back
 * to their largest permitted level.
 */
#include "Runtime/Graphics/TextureStreamingManager.h"

#include <algorithm>

// The environment must outlive the manager, because the destructor may still wait for a job
// through it.
TextureStreamingManager::TextureStreamingManager(TextureStreamingEnvironment& environment)
    : m_Env(environment)
    , m_Data(TextureStreamingData::Create())
    , m_Results(TextureStreamingResults::Create())
{
}

TextureStreamingManager::~TextureStreamingManager()
{
    // The job reads m_Data and writes m_Results, so it has to finish before either is taken apart.
    CompleteJob();
    // Iterates over a copy, as do the loops below, because each removal changes the member list
    // being walked.
    for (StreamableTexture* t : std::vector<StreamableTexture*>(m_NonStreaming))
        RemoveTexture(*t);
    for (StreamableTexture* t : std::vector<StreamableTexture*>(m_SlotTextures))
        if (t != nullptr)
            RemoveTexture(*t);
    for (StreamingRendererSource* r : std::vector<StreamingRendererSource*>(m_Renderers))
        RemoveRenderer(*r);
    m_Data->Release();
    m_Results->Release();
}

// Does nothing when no job is pending, so callers needn't check first.
void TextureStreamingManager::CompleteJob()
{
    if (m_JobPending)
    {
        m_Env.CompleteJob(m_Fence);
        m_JobPending = false;
    }
}

// ---- textures -------------------------------------------------------------

void TextureStreamingManager::AddTexture(StreamableTexture& texture)
{
    // Textures that arrive before tracking starts are ignored here; Rescan collects the loaded
    // ones when it turns tracking on.
    if (m_Tracking)
        AddTextureData(texture);
}

// Registers a texture once: one that already has an index is left alone, so being offered twice
// does no harm.
void TextureStreamingManager::AddTextureData(StreamableTexture& texture)
{
    TextureStreamingData& data = Data();
    if (texture.GetStreamingIndex() != -1)
        return;
    if (texture.IsStreamingTexture())
    {
        // While mips are being calculated a new texture is recorded at the coarsest permitted
        // level and gets finer through the job; otherwise it is recorded at level 0.
        const int initial = (m_Tracking && IsCalculatingMips()) ? GetStreamingMipmapsMaxLevelReduction() : 0;
        StreamingTexture record;
        record.texelCount = texture.GetTexelCount();
        record.priority = int8_t(std::clamp(texture.GetStreamingPriority(), -128, 127));
        record.requestedLevel = -1;
        // The combine step takes the smaller of this cap and the desired level, so 8 leaves
        // desired levels up to 8 unchanged.
        record.levelCap = 8;
        // Equal upload and loaded levels mean that no transfer is under way.
        record.uploadLevel = record.loadedLevel = int8_t(initial);
        int64_t sum = 0;
        // Sums from the coarsest level to the finest, so each entry holds the cost of that level
        // plus all coarser ones. Levels of 64, 16 and 4 bytes give 84, 20 and 4.
        for (int level = StreamingTexture::kLevels - 1; level >= 0; --level)
        {
            sum += texture.GetMipLevelBytes(level);
            record.memoryByLevel[level] = sum;
        }
        const int slot = data.AddTexture(record);
        texture.SetStreamingIndex(slot);
        // A slot may lie past the end of the list, which then grows with null entries.
        if (size_t(slot) >= m_SlotTextures.size())
            m_SlotTextures.resize(size_t(slot) + 1, nullptr);
        m_SlotTextures[size_t(slot)] = &texture;
    }
    else
    {
        // Positions here and streaming slots are numbered separately, so the same index can occur
        // in both lists. That is why lookups also compare the pointer.
        texture.SetStreamingIndex(int(m_NonStreaming.size()));
        m_NonStreaming.push_back(&texture);
        m_NonStreamingMemory += texture.GetImageDataSize();
    }
    m_StatsDirty = true;
}

// Returns false for a texture that isn't registered, including one whose index points at an entry
// that belongs to another texture.
bool TextureStreamingManager::RemoveTexture(StreamableTexture& texture)
{
    const int index = texture.GetStreamingIndex();
    if (index < 0)
        return false;
    const bool streaming = size_t(index) < m_SlotTextures.size() && m_SlotTextures[size_t(index)] == &texture;
    const bool nonStreaming = size_t(index) < m_NonStreaming.size() && m_NonStreaming[size_t(index)] == &texture;
    if (!streaming && !nonStreaming)
        return false;
    RemoveTextureData(texture);
    return true;
}

// Expects a registered texture, as RemoveTexture has checked; the index is used without another
// test in the second branch.
void TextureStreamingManager::RemoveTextureData(StreamableTexture& texture)
{
    TextureStreamingData& data = Data();
    const int index = texture.GetStreamingIndex();
    if (size_t(index) < m_SlotTextures.size() && m_SlotTextures[size_t(index)] == &texture)
    {
        data.RemoveTexture(index);
        m_SlotTextures[size_t(index)] = nullptr;
    }
    else
    {
        m_NonStreamingMemory -= texture.GetImageDataSize();
        // Fills the gap with the last entry: removing position 1 of four moves position 3 there.
        // If the texture is itself the last one, it gets its old index back for a moment, so the
        // reset to -1 must come afterwards.
        StreamableTexture* last = m_NonStreaming.back();
        m_NonStreaming[size_t(index)] = last;
        last->SetStreamingIndex(index);
        m_NonStreaming.pop_back();
    }
    texture.SetStreamingIndex(-1);
    m_StatsDirty = true;
}

void TextureStreamingManager::RequestLoadAllMips(StreamableTexture& texture, bool loadAll)
{
    const int slot = texture.GetStreamingIndex();
    if (slot < 0 || size_t(slot) >= m_SlotTextures.size() || m_SlotTextures[size_t(slot)] != &texture)
        return;
    // The combine step reads this flag, so the request takes effect with a later job and not at
    // once.
    Data().textures[size_t(slot)].loadAllLevels = loadAll;
}

// Returns null for a texture without a slot. The pointer leads into the texture array, so don't
// keep it across calls that add textures or compact the data.
const StreamingTexture* TextureStreamingManager::GetStreamingTexture(const StreamableTexture& texture) const
{
    const int slot = texture.GetStreamingIndex();
    if (slot < 0 || size_t(slot) >= m_SlotTextures.size() || m_SlotTextures[size_t(slot)] != &texture)
        return nullptr;
    return &m_Data->textures[size_t(slot)];
}

// Reports the level wanted before the budget was applied, taken from the last copied results. It
// gives -1 when streaming is off or unsupported, or when the slot has no result yet.
int TextureStreamingManager::GetDesiredMipmapLevel(const StreamableTexture& texture) const
{
    const StreamingTexture* record = GetStreamingTexture(texture);
    if (record == nullptr || !m_FeatureEnabled || !m_Env.SupportsMipStreaming() || size_t(texture.GetStreamingIndex()) >= m_LastLevels.size())
        return -1;
    return m_LastLevels[size_t(texture.GetStreamingIndex())].adjusted;
}

int TextureStreamingManager::GetLoadedMipmapLevel(const StreamableTexture& texture) const
{
    const StreamingTexture* record = GetStreamingTexture(texture);
    // A texture without a record is reported at level 0.
    return record != nullptr ? record->loadedLevel : 0;
}

int TextureStreamingManager::GetRequestedMipmapLevel(const StreamableTexture& texture) const
{
    const StreamingTexture* record = GetStreamingTexture(texture);
    return record != nullptr ? record->requestedLevel : -1;
}

// The coarsest permitted level can't be finer than the master limit: a reduction of 2 with a limit
// of 3 gives 3.
int TextureStreamingManager::GetStreamingMipmapsMaxLevelReduction()
{
    return std::max(m_Env.GetQuality().maxLevelReduction, m_Env.GetMasterTextureLimit());
}

// A budget of zero switches the calculation off while the textures stay registered.
bool TextureStreamingManager::IsCalculatingMips()
{
    return m_Env.SupportsMipStreaming() && m_FeatureEnabled && m_Budget != 0;
}

int TextureStreamingManager::GetStreamingTexturePendingLoadCount() const
{
    int pending = 0;
    const TextureStreamingData& data = *m_Data;
    for (size_t i = 0; i < data.textures.size(); ++i)
    {
        if (data.valid[i] == 0)
            continue;
        // A slot newer than the last results has no target yet, so its own upload level is what it
        // is expected to reach.
        const int expected = i < m_LastLevels.size() ? int(m_LastLevels[i].target) : int(data.textures[i].uploadLevel);
        if (data.textures[i].loadedLevel != expected)
            ++pending;
    }
    return pending;
}

// ---- renderers ------------------------------------------------------------

void TextureStreamingManager::AddRenderer(StreamingRendererSource& renderer)
{
    if (!m_Tracking)
        return;
    // Compacting can hand back a different object, so m_Data is replaced before a reference into
    // it is taken.
    m_Data = TextureStreamingData::Compact(m_Data, TextureStreamingData::kMaxFreeRatio);
    TextureStreamingData& data = Data();
    if (renderer.GetStreamingIndex() == -1)
    {
        renderer.SetStreamingIndex(int(m_Renderers.size()));
        m_Renderers.push_back(&renderer);
        // m_Renderers and data.renderers run in parallel: one index serves both, and every add or
        // remove must change them together.
        data.renderers.push_back(StreamingRenderer());
    }
    MarkRendererForUpdate(renderer, data.renderers[size_t(renderer.GetStreamingIndex())], false);
}

bool TextureStreamingManager::RemoveRenderer(StreamingRendererSource& renderer)
{
    const int index = renderer.GetStreamingIndex();
    if (index < 0 || size_t(index) >= m_Renderers.size() || m_Renderers[size_t(index)] != &renderer)
        return false;
    TextureStreamingData& data = Data();
    StreamingRenderer& record = data.renderers[size_t(index)];
    // The info range has to be freed while the record still holds it, since the next line
    // overwrites the record with the last one.
    data.FreeTextureInfo(record.firstInfo, record.infoCount);
    data.renderers[size_t(index)] = data.renderers.back();
    data.renderers.pop_back();
    m_Renderers[size_t(index)] = m_Renderers.back();
    // The moved renderer learns its new index before the removed one is set to -1, which also
    // gives the right result when both are the same.
    m_Renderers[size_t(index)]->SetStreamingIndex(index);
    m_Renderers.pop_back();
    renderer.SetStreamingIndex(-1);
    return true;
}

// Asks for extraction when a renderer becomes active, or when forced while active. The request
// stays set until UpdateRenderers serves it, even if the renderer turns inactive in between.
void TextureStreamingManager::MarkRendererForUpdate(StreamingRendererSource& renderer, StreamingRenderer& record, bool force)
{
    const bool active = renderer.IsActive();
    if (active && (!record.active || force))
        record.needsExtraction = true;
    record.active = active;
}

// Drops the old texture infos at once, so the next job doesn't estimate for textures of the former
// material. An inactive renderer is extracted later, when it becomes active.
void TextureStreamingManager::UpdateMaterial(StreamingRendererSource& renderer)
{
    const int index = renderer.GetStreamingIndex();
    if (!m_Tracking || index < 0 || size_t(index) >= m_Renderers.size() || m_Renderers[size_t(index)] != &renderer)
        return;
    TextureStreamingData& data = Data();
    StreamingRenderer& record = data.renderers[size_t(index)];
    data.FreeTextureInfo(record.firstInfo, record.infoCount);
    record.firstInfo = -1;
    record.infoCount = 0;
    MarkRendererForUpdate(renderer, record, true);
}

void TextureStreamingManager::ExtractTextures(StreamingRendererSource& renderer, int index)
{
    std::vector<StreamingRendererSource::OfferedTexture> offered;
    // When the renderer can't supply its textures, the infos it already has are kept.
    if (!renderer.GetTextures(offered))
        return;
    std::vector<StreamingTextureInfo> found;
    for (const StreamingRendererSource::OfferedTexture& o : offered)
    {
        if (o.texture == nullptr)
            continue;
        const int slot = o.texture->GetStreamingIndex();
        // Only textures that own a streaming slot are of use to the job; others are left out.
        if (slot >= 0 && size_t(slot) < m_SlotTextures.size() && m_SlotTextures[size_t(slot)] == o.texture)
            found.push_back(StreamingTextureInfo{ slot, o.uvDensity });
    }
    TextureStreamingData& data = Data();
    StreamingRenderer& record = data.renderers[size_t(index)];
    // The old range is released and the record emptied first, so a renderer with no streaming
    // textures ends up with no infos.
    data.FreeTextureInfo(record.firstInfo, record.infoCount);
    record.firstInfo = -1;
    record.infoCount = 0;
    if (found.empty())
        return;
    const int first = data.AllocateTextureInfo(uint32_t(found.size()));
    StreamingRenderer& again = data.renderers[size_t(index)];
    for (size_t i = 0; i < found.size(); ++i)
        data.infos[size_t(first) + i] = found[i];
    again.firstInfo = first;
    again.infoCount = uint32_t(found.size());
}

// Refreshes one slice of the renderers, the same slice the next job estimates. With a batch size
// of 4 and six renderers, batch 1 covers indices 4 and 5.
void TextureStreamingManager::UpdateRenderers(int batch)
{
    TextureStreamingData& data = Data();
    const size_t B = size_t(m_Results->batchSize);
    const size_t begin = size_t(batch) * B;
    const size_t end = std::min(begin + B, m_Renderers.size());
    for (size_t i = begin; i < end; ++i)
    {
        StreamingRendererSource& renderer = *m_Renderers[i];
        MarkRendererForUpdate(renderer, data.renderers[i], false);
        if (data.renderers[i].needsExtraction)
        {
            ExtractTextures(renderer, int(i));
            data.renderers[i].needsExtraction = false;
        }
        StreamingRenderer& record = data.renderers[i];
        // Bounds and scale are read on every visit, because they can change without a new
        // extraction.
        renderer.GetWorldBounds(record.center, record.extents);
        record.areaScale = renderer.GetAreaScale();
    }
}

// ---- per frame ------------------------------------------------------------

void TextureStreamingManager::UpdateLoadingState()
{
    TextureStreamingData& data = Data();
    int inFlight = 0;
    for (size_t i = 0; i < data.textures.size(); ++i)
    {
        StreamingTexture& t = data.textures[i];
        if (data.valid[i] == 0 || t.uploadLevel == t.loadedLevel)
            continue;
        if (m_SlotTextures[i] != nullptr && m_SlotTextures[i]->IsUploadComplete())
            t.loadedLevel = t.uploadLevel;
        else
            ++inFlight;
    }
    m_UploadsInFlight = inFlight;
}

// Copies the levels so that queries between frames never read results the worker is writing. It
// must therefore run after CompleteJob.
void TextureStreamingManager::UpdateLastFrameResults()
{
    const dynamic_array<StreamingTextureFinalMipLevel>& finals = m_Results->finalLevels;
    m_LastLevels.resize(finals.size());
    for (size_t i = 0; i < finals.size(); ++i)
        m_LastLevels[i] = LastLevels{ finals[i].desired, finals[i].adjusted, finals[i].target };
    m_LastLoadCount = m_Results->loadCount;
}

void TextureStreamingManager::ResetStatistics()
{
    m_Stats.nonStreamingMemory = m_NonStreamingMemory;
    m_Stats.budget = m_Budget;
    m_Stats.currentMemory = -1;
    m_Stats.targetMemory = m_Stats.desiredMemory = m_Stats.totalMemory = m_NonStreamingMemory;
}

// Starts a transfer and returns true only if the texture accepted it. Levels finer than the master
// limit are raised to it, and a level already loaded or on its way is refused.
bool TextureStreamingManager::UploadMipmapLevel(StreamingTexture& record, StreamableTexture& texture, int level)
{
    level = std::max(level, m_Env.GetMasterTextureLimit());
    if (level == record.loadedLevel || level == record.uploadLevel)
        return false;
    if (!texture.UploadMipmapLevel(level))
        return false;
    // Set only after acceptance, since a difference from loadedLevel is what marks a transfer as
    // running.
    record.uploadLevel = int8_t(level);
    ++m_UploadsInFlight;
    return true;
}

void TextureStreamingManager::LoadMipLevels()
{
    m_Stats.nonStreamingMemory = m_Job.outNonStreaming;
    m_Stats.budget = m_Job.outBudget;
    m_Stats.currentMemory = m_Job.outCurrent;
    m_Stats.targetMemory = m_Job.outTarget;
    m_Stats.desiredMemory = m_Job.outDesired;
    m_Stats.totalMemory = m_Job.outTotal;
    // Running uploads count against the request limit: with a limit of 4 and 3 in flight, one more
    // may start.
    const int allowed = std::max(0, m_Env.GetQuality().maxFileIORequests - m_UploadsInFlight);
    const int n = std::min(allowed, m_Results->loadCount);
    TextureStreamingData& data = Data();
    for (int k = 0; k < n; ++k)
    {
        const int slot = m_Results->loadList[size_t(k)];
        // The list was made from the state at the time the job was scheduled, so a slot may have
        // lost its texture since then.
        if (slot < 0 || size_t(slot) >= data.textures.size() || data.valid[size_t(slot)] == 0 || size_t(slot) >= m_Results->finalLevels.size())
            continue;
        StreamingTexture& t = data.textures[size_t(slot)];
        // One transfer per texture at a time; a busy slot waits for a later list.
        if (t.uploadLevel != t.loadedLevel || m_SlotTextures[size_t(slot)] == nullptr)
            continue;
        const int target = m_Results->finalLevels[size_t(slot)].target;
        if (target != t.uploadLevel && UploadMipmapLevel(t, *m_SlotTextures[size_t(slot)], target))
            ++m_Stats.uploads;
    }
}

void TextureStreamingManager::LoadLargestMipLevels()
{
    TextureStreamingData& data = Data();
    if (data.textures.empty())
        return;
    int budget = std::max(0, m_Env.GetQuality().maxFileIORequests - m_UploadsInFlight);
    // The last load order is used only if it covers exactly the present textures; otherwise slots
    // are taken in index order.
    const bool ordered = m_Results->loadOrder.size() == data.textures.size();
    const int level = std::max(m_Env.GetMasterTextureLimit(), 0);
    for (size_t k = 0; k < data.textures.size() && budget > 0; ++k)
    {
        const size_t slot = ordered ? size_t(m_Results->loadOrder[k]) : k;
        // A negative entry in the order becomes a huge unsigned value and is dropped by the bound
        // check.
        if (slot >= data.textures.size() || !data.textures[slot].IsLive() || m_SlotTextures[slot] == nullptr)
            continue;
        // Only accepted uploads use up the allowance, so textures already at this level cost
        // nothing and later ones get their turn.
        if (UploadMipmapLevel(data.textures[slot], *m_SlotTextures[slot], level))
        {
            ++m_Stats.uploads;
            --budget;
        }
    }
}

void TextureStreamingManager::ResetDesiredMipLevelsToLargest()
{
    TextureStreamingData& data = Data();
    if (data.textures.empty())
        return;
    // The job writes the same finalLevels, so it must be done before they are changed here.
    CompleteJob();
    const uint8_t level = uint8_t(std::max(m_Env.GetMasterTextureLimit(), 0));
    for (size_t i = 0; i < data.textures.size() && i < m_Results->finalLevels.size(); ++i)
        if (data.textures[i].IsLive())
            m_Results->finalLevels[i].adjusted = m_Results->finalLevels[i].target = level;
    // Publishes the new targets, against which the pending count compares the loaded levels.
    UpdateLastFrameResults();
}

// Prepares the next job and returns false when there is nothing to stream. After true the job has
// to be scheduled, because it is the job that releases the reference taken here.
bool TextureStreamingManager::InitJobData(int batch)
{
    if (m_Data->textures.empty())
        return false;
    const int masterLimit = m_Env.GetMasterTextureLimit();
    const int maxReduction = std::max(masterLimit, m_Env.GetQuality().maxLevelReduction);
    m_Results->masterTextureLimit = uint8_t(masterLimit);
    m_Results->maxLevelReduction = uint8_t(maxReduction);
    m_Results->Resize(int(m_Data->textures.size()), int(m_Renderers.size()));
    m_Results->SetMaxFileIORequests(m_Env.GetQuality().maxFileIORequests);
    // Resizing can leave fewer batches than before, in which case the first one is used.
    m_Job.batch = uint64_t(batch < m_Results->batchCount ? batch : 0);
    m_Job.budget = m_Budget;
    m_Job.nonStreamingMemory = m_NonStreamingMemory;
    m_Job.maxLevelReduction = maxReduction;
    m_Job.masterTextureLimit = masterLimit;
    m_Job.cameras.clear();
    // With addAllCameras off the list stays empty, and the job then wants the coarsest permitted
    // level for this batch.
    if (m_Env.GetQuality().addAllCameras)
        m_Env.GetCameras(m_Job.cameras);
    // The job tests these flags instead of asking the textures, so they are brought up to date
    // before it starts.
    m_Data->RefreshValidFlags();
    m_Data->AddRef();
    m_Job.data = m_Data;
    m_Job.results = m_Results;
    return true;
}

void TextureStreamingManager::Update()
{
    if (!m_Tracking)
        return;
    // Everything below reads or changes what the job works on, so waiting comes first.
    CompleteJob();
    // Finished uploads are taken in before new ones start, which frees their share of the request
    // limit in the same frame.
    if (m_UploadsInFlight > 0)
        UpdateLoadingState();
    if (IsCalculatingMips())
    {
        UpdateLastFrameResults();
        if (m_ConfiguredBatchSize != m_Results->batchSize)
            m_Results->SetBatchSize(m_ConfiguredBatchSize);
        ResetStatistics();
        // Must come before compacting and InitJobData, which may replace or resize the results
        // this reads.
        LoadMipLevels();
        m_Data = TextureStreamingData::Compact(m_Data, TextureStreamingData::kIdealFreeRatio);
        m_Results = TextureStreamingResults::Compact(m_Results, TextureStreamingData::kIdealFreeRatio);
        // Batches take turns: three of them run as 0, 1, 2, 0, so each renderer is refreshed every
        // third frame.
        if (m_BatchIndex >= m_Results->batchCount)
            m_BatchIndex = 0;
        UpdateRenderers(m_BatchIndex);
        if (InitJobData(m_BatchIndex))
        {
            m_Env.ScheduleJob(m_Fence, TextureStreamingJob, &m_Job);
            m_JobPending = true;
        }
        ++m_BatchIndex;
        return;
    }
    if (m_LoadLargestPending)
    {
        LoadLargestMipLevels();
        // The request limit can spread this over several frames, so the step repeats until no
        // texture is waiting for its level.
        m_LoadLargestPending = GetStreamingTexturePendingLoadCount() != 0;
    }
    if (m_StatsDirty)
    {
        ResetStatistics();
        int64_t total = m_NonStreamingMemory;
        for (const StreamingTexture& t : m_Data->textures)
            if (t.IsLive())
                total += t.memoryByLevel[0];
        // Without calculation each texture counts at its full size, so target, desired and total
        // are the same.
        m_Stats.targetMemory = m_Stats.desiredMemory = m_Stats.totalMemory = total;
        m_StatsDirty = false;
    }
}

// ---- settings -------------------------------------------------------------

void TextureStreamingManager::Rescan()
{
    if (m_Env.SupportsMipStreaming() && m_FeatureEnabled)
    {
        if (!m_Tracking)
        {
            // Must be set before the loops: AddRenderer ignores calls while it is false, and
            // AddTextureData uses it to choose the initial level.
            m_Tracking = true;
            std::vector<StreamableTexture*> textures;
            m_Env.GetLoadedTextures(textures);
            for (StreamableTexture* t : textures)
                AddTextureData(*t);
            std::vector<StreamingRendererSource*> renderers;
            m_Env.GetSceneRenderers(renderers);
            for (StreamingRendererSource* r : renderers)
                AddRenderer(*r);
        }
    }
    else
    {
        // The worker may still be writing into the arrays that are emptied next.
        CompleteJob();
        m_Results->Resize(0, 0);
    }
    m_Stats.currentMemory = -1;
}

void TextureStreamingManager::SetFeatureEnabled(bool enabled)
{
    if (enabled == m_FeatureEnabled)
        return;
    m_FeatureEnabled = enabled;
    // Runs after the flag has changed, because Rescan decides by the new value whether to start
    // tracking or to clear the results.
    Rescan();
    if (!enabled)
    {
        ResetDesiredMipLevelsToLargest();
        // Update does the actual loading, within the request limit.
        m_LoadLargestPending = true;
        m_StatsDirty = true;
    }
}

void TextureStreamingManager::SetMemoryBudget(float megabytes)
{
    // Held at 2^53 bytes either way: a budget read from settings may be
    // beyond any byte count, and the job subtracts from it. No number is
    // no budget (0).
    const double asked = double(megabytes) * 1024.0 * 1024.0;
    constexpr int64_t kLargest = int64_t(1) << 53;
    // NaN is the only value unequal to itself. It is caught first because it fails both range
    // tests and has no defined conversion to an integer. A request of 512 megabytes becomes
    // 536870912 bytes.
    const int64_t bytes = !(asked == asked) ? 0
        : asked >= double(kLargest)          ? kLargest
        : asked <= -double(kLargest)         ? -kLargest
                                             : int64_t(asked);
    if (bytes == m_Budget)
        return;
    m_Budget = bytes;
    m_StatsDirty = true;
    // With no budget the calculation stops, so textures return to their largest permitted level in
    // the same way as when the feature is turned off.
    if (bytes == 0)
    {
        ResetDesiredMipLevelsToLargest();
        m_LoadLargestPending = true;
    }
}

void TextureStreamingManager::SetRendererBatchSize(int count)
{
    // While streaming is unsupported or off the call is ignored, and the count is not remembered
    // for later.
    if (!m_Env.SupportsMipStreaming() || !m_FeatureEnabled)
        return;
    m_ConfiguredBatchSize = count;
    if (count > 0)
        m_Results->SetBatchSize(count);
}
