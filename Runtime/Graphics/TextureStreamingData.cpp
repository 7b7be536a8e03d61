/*
 * Keeps the slot, block and reference bookkeeping behind texture mip streaming. A texture keeps
 * its slot index while others come and go; renderers point at runs of texture infos, and each info
 * names a texture slot. Freed slots and short info blocks are chained into free lists threaded
 * through the dead records themselves. Unshare gives a writer a private copy while other holders
 * keep the old record, and the Compact functions replace a wasteful record by a tighter one. The
 * results record sizes its arrays by texture slot and by renderer batch.
 */
#include "Runtime/Graphics/TextureStreamingData.h"

#include <algorithm>

TextureStreamingData::TextureStreamingData()
{
    // Heads are indexed by block length and -1 means an empty list; entry 0 goes unused because a
    // request for 0 infos gets no block.
    std::fill(freeInfoHeads, freeInfoHeads + kMaxPooledBlock + 1, -1);
}

// The reference count is not copied: the copy starts at 1, owned by whoever made it. A new field
// has to be added here and in Compact by hand.
TextureStreamingData::TextureStreamingData(const TextureStreamingData& other)
    : textures(other.textures, kMemTextureStreaming)
    , renderers(other.renderers, kMemTextureStreaming)
    , infos(other.infos, kMemTextureStreaming)
    , valid(other.valid, kMemTextureStreaming)
    , freeTextureHead(other.freeTextureHead)
    , liveTextureCount(other.liveTextureCount)
    , freeTextureCount(other.freeTextureCount)
    , usedInfoCount(other.usedInfoCount)
    , freeInfoCount(other.freeInfoCount)
{
    std::copy(other.freeInfoHeads, other.freeInfoHeads + kMaxPooledBlock + 1, freeInfoHeads);
}

TextureStreamingData* TextureStreamingData::Create()
{
    return ZELTO_NEW(TextureStreamingData, kMemTextureStreaming)();
}

void TextureStreamingData::Release()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        TextureStreamingData* self = this;
        ZELTO_DELETE(self, kMemTextureStreaming);
    }
}

TextureStreamingData* TextureStreamingData::Unshare(TextureStreamingData*& data)
{
    if (data->GetRefCount() > 1)
    {
        // Copy before releasing: once this reference is gone, another holder may drop the last one
        // and free the record.
        TextureStreamingData* copy = ZELTO_NEW(TextureStreamingData, kMemTextureStreaming)(*data);
        data->Release();
        data = copy;
    }
    return data;
}

int TextureStreamingData::AddTexture(const StreamingTexture& record)
{
    int slot;
    if (freeTextureHead >= 0)
    {
        slot = freeTextureHead;
        // Read the link before the record overwrites it. Starting from an empty list,
        // RemoveTexture(3) then RemoveTexture(1) leaves head 1 linking to 3, so the next two calls
        // return 1 and 3.
        freeTextureHead = int32_t(textures[size_t(slot)].memoryByLevel[0]);
        --freeTextureCount;
        textures[size_t(slot)] = record;
    }
    else
    {
        slot = int(textures.size());
        textures.push_back(record);
        valid.push_back(0);
    }
    // Stays 0, even though the texture is live, until RefreshValidFlags runs.
    valid[size_t(slot)] = 0;
    ++liveTextureCount;
    return slot;
}

// Texture infos naming the slot are not touched; once the slot is reused they refer to the new
// texture.
void TextureStreamingData::RemoveTexture(int slot)
{
    StreamingTexture& t = textures[size_t(slot)];
    t = StreamingTexture();
    t.texelCount = -1.0f;
    t.memoryByLevel[0] = freeTextureHead;
    freeTextureHead = slot;
    valid[size_t(slot)] = 0;
    --liveTextureCount;
    ++freeTextureCount;
}

int TextureStreamingData::AllocateTextureInfo(uint32_t count)
{
    if (count == 0)
        return -1;
    int first;
    // Only a block of exactly this length is reused; longer ones are not split. A reused block
    // keeps its old contents, with a stale link in its first slot, so the caller has to fill it.
    if (count <= uint32_t(kMaxPooledBlock) && freeInfoHeads[count] >= 0)
    {
        first = freeInfoHeads[count];
        freeInfoHeads[count] = infos[size_t(first)].slot;
        freeInfoCount -= count;
    }
    else
    {
        first = int(infos.size());
        infos.resize_initialized(infos.size() + count, StreamingTextureInfo{ -1, 0.0f });
    }
    usedInfoCount += count;
    return first;
}

void TextureStreamingData::FreeTextureInfo(int first, uint32_t count)
{
    if (first < 0 || count == 0)
        return;
    // The count must be the length allocated, since it picks the list. Used and free counts
    // together equal infos.size().
    usedInfoCount -= count;
    freeInfoCount += count;
    if (count <= uint32_t(kMaxPooledBlock))
    {
        infos[size_t(first)].slot = freeInfoHeads[count];
        freeInfoHeads[count] = first;
    }
}

TextureStreamingData* TextureStreamingData::Compact(TextureStreamingData* data, float ratio)
{
    // With ratio 0.2, 250 free of 1000 infos compacts and 150 does not. The empty test avoids
    // dividing by zero.
    if (data->infos.empty() || !(ratio < float(data->freeInfoCount) / float(data->infos.size())))
        return data;
    TextureStreamingData* fresh = Create();
    // Slots keep their numbers, free ones included, so the infos' slot values stay right. The new
    // free info lists start empty because the packed pool has no gaps.
    fresh->textures = data->textures;
    fresh->renderers = data->renderers;
    fresh->valid = data->valid;
    fresh->freeTextureHead = data->freeTextureHead;
    fresh->liveTextureCount = data->liveTextureCount;
    fresh->freeTextureCount = data->freeTextureCount;
    fresh->infos.reserve(size_t(data->usedInfoCount));
    for (StreamingRenderer& r : fresh->renderers)
    {
        if (r.infoCount == 0 || r.firstInfo < 0)
            continue;
        // Blocks are packed in renderer order: runs at 10 (3 infos) and 40 (2 infos) move to 0 and
        // 3.
        const int first = int(fresh->infos.size());
        for (uint32_t i = 0; i < r.infoCount; ++i)
            fresh->infos.push_back(data->infos[size_t(r.firstInfo) + i]);
        r.firstInfo = first;
    }
    fresh->usedInfoCount = int64_t(fresh->infos.size());
    data->Release();
    return fresh;
}

void TextureStreamingData::RefreshValidFlags()
{
    for (size_t i = 0; i < textures.size(); ++i)
        valid[i] = textures[i].IsLive() ? 1 : 0;
}

// ---- results --------------------------------------------------------------

TextureStreamingResults* TextureStreamingResults::Create()
{
    return ZELTO_NEW(TextureStreamingResults, kMemTextureStreaming)();
}

TextureStreamingResults* TextureStreamingResults::Compact(TextureStreamingResults* results, float ratio)
{
    const size_t capacity = results->finalLevels.capacity();
    if (capacity == 0 || !(ratio < 1.0f - float(results->finalLevels.size()) / float(capacity)))
        return results;
    TextureStreamingResults* copy = Create();
    copy->maxLevelReduction = results->maxLevelReduction;
    copy->masterTextureLimit = results->masterTextureLimit;
    copy->batchLevels.reserve(results->batchLevels.size());
    for (const dynamic_array<StreamingTextureMipLevel>& batch : results->batchLevels)
        copy->batchLevels.push_back(dynamic_array<StreamingTextureMipLevel>(batch, kMemTextureStreaming));
    copy->loadOrder.assign(results->loadOrder.begin(), results->loadOrder.end());
    copy->finalLevels.assign(results->finalLevels.begin(), results->finalLevels.end());
    copy->loadList.assign(results->loadList.begin(), results->loadList.end());
    copy->rendererCount = results->rendererCount;
    copy->batchSize = results->batchSize;
    copy->batchCount = results->batchCount;
    copy->loadCount = results->loadCount;
    results->Release();
    return copy;
}

void TextureStreamingResults::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        TextureStreamingResults* self = this;
        ZELTO_DELETE(self, kMemTextureStreaming);
    }
}

void TextureStreamingResults::ResizeBatches()
{
    // Rounds up, with at least one batch: at size 512, 1025 renderers need 3 batches, 512 need 1,
    // and 0 still get 1.
    batchCount = std::max(1, (rendererCount + batchSize - 1) / batchSize);
    const size_t slots = finalLevels.size();
    while (int(batchLevels.size()) > batchCount)
        batchLevels.pop_back();
    while (int(batchLevels.size()) < batchCount)
        batchLevels.push_back(dynamic_array<StreamingTextureMipLevel>(kMemTextureStreaming));
    for (dynamic_array<StreamingTextureMipLevel>& batch : batchLevels)
        batch.resize_initialized(slots, StreamingTextureMipLevel{ FLT_MAX, maxLevelReduction });
}

void TextureStreamingResults::SetBatchSize(int size)
{
    // A size of 0 would divide by zero in ResizeBatches, so the previous size stays.
    if (size <= 0)
        return;
    batchSize = size;
    ResizeBatches();
}

void TextureStreamingResults::Resize(int slots, int renderers)
{
    // Set before ResizeBatches, which reads it. That call runs even when the slot count is
    // unchanged, as the renderer count may differ.
    rendererCount = renderers;
    if (size_t(slots) != finalLevels.size())
    {
        // New entries take maxLevelReduction as it is now, so set it before resizing.
        finalLevels.resize_initialized(size_t(slots), StreamingTextureFinalMipLevel{ FLT_MAX, maxLevelReduction, maxLevelReduction, maxLevelReduction, 0 });
        loadOrder.resize_initialized(size_t(slots), int32_t(0), dynamic_array_detail::kGrowAtLeastDouble);
    }
    ResizeBatches();
}
