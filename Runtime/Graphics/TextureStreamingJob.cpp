/*
 * Turns camera and renderer geometry into a target mip level for each texture slot, then into an
 * ordered list of loads and drops. A lower level is finer and costs more memory. The job body
 * fills the entries of one renderer batch, the combine step takes the finest wish over the
 * batches, the budget step sorts the slots and shifts their targets, and the last step compares
 * targets with what is loaded. The steps share one results object and each reads what the one
 * before it wrote, so their order is fixed.
 */
#include "Runtime/Graphics/TextureStreamingJob.h"

#include <algorithm>
#include <cmath>

// Does the per-camera part of the estimate once, so the tangent is not taken again for each
// texture.
ApproximateMipLevel::ApproximateMipLevel(const TextureStreamingJobData::CameraParams& camera)
{
    position[0] = camera.position[0];
    position[1] = camera.position[1];
    position[2] = camera.position[2];
    // The field of view is a full angle in degrees; dividing by 360 instead of 180 halves it on
    // the way to radians. With 1080 pixels and 60 degrees, half is 540 / tan(30 degrees), about
    // 935, and pixelFactor is about 874800.
    const float half = float(camera.pixelHeight) * 0.5f / std::tan(camera.fieldOfView * 3.14159265358979f / 360.0f);
    pixelFactor = half * half;
    // A larger pixelFactor lowers the computed level, so a wide view asks for finer mips; aspects
    // of 1 or less change nothing.
    if (camera.aspect > 1.0f)
        pixelFactor *= camera.aspect;
    mipBias = camera.mipBias;
}

float ApproximateMipLevel::CalculateMipLevel(const float center[3], const float extents[3], float uvDensity, float areaScale, float texelCount,
    float& sqrDistance) const
{
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Distance from the box face along one axis, zero between the two faces. A camera at 10
        // with the centre at 0 and an extent of 4 gives 6.
        const float d = std::max(0.0f, std::fabs(position[i] - center[i]) - extents[i]);
        d2 += d * d;
    }
    sqrDistance = d2;
    // On or inside the box the finest level is wanted and the bias is not applied. Leaving here
    // also keeps a zero distance out of the logarithm below.
    if (d2 < 1e-6f)
        return 0.0f;
    float a = uvDensity * areaScale;
    // A product near or below zero can't be used as a divisor, so it counts as 1.
    if (a < 1e-6f)
        a = 1.0f;
    // Half the log2 of a squared ratio is the log2 of the plain ratio, so doubling the distance
    // adds one level. With d2 = 100, 1048576 texels, a = 1 and pixelFactor 874800, the ratio is
    // about 120 and the level about 3.45 before the bias.
    return 0.5f * std::log2(d2 * texelCount / (a * pixelFactor)) + mipBias;
}

// A true floor: subtracting just under 1 before truncating would turn an
// exact negative integer such as -1 into -2 in float arithmetic.
int RoundMipLevelDown(float m)
{
    return int(std::floor(m));
}

namespace
{
    inline int64_t Memory(const StreamingTexture& t, int level) { return t.MemoryAt(level); }
}

// Merges the batches by minimum, so the renderer that needs the finest level decides for the whole
// texture, even if its batch was computed in an earlier frame.
void TextureStreamingCombineDesiredMipLevels(TextureStreamingJobData& job)
{
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    // The results and the texture array can differ in length, so only the slots they share are
    // read from both.
    const size_t slots = std::min(r.finalLevels.size(), data.textures.size());
    for (StreamingTextureFinalMipLevel& f : r.finalLevels)
    {
        // These are the neutral values for the minimum below. A slot that no batch asks for keeps
        // them and ends up at the coarsest permitted level, sorted as far away.
        f.sqrDistance = FLT_MAX;
        f.desired = uint8_t(job.maxLevelReduction);
    }
    for (const dynamic_array<StreamingTextureMipLevel>& batch : r.batchLevels)
    {
        const size_t n = std::min(slots, batch.size());
        for (size_t i = 0; i < n; ++i)
        {
            r.finalLevels[i].desired = std::min(r.finalLevels[i].desired, batch[i].level);
            r.finalLevels[i].sqrDistance = std::min(r.finalLevels[i].sqrDistance, batch[i].sqrDistance);
        }
    }
    for (size_t i = 0; i < r.finalLevels.size(); ++i)
    {
        StreamingTextureFinalMipLevel& f = r.finalLevels[i];
        uint8_t level;
        // Slots without a live texture and textures that want all their levels skip the estimate
        // and get the finest level the master limit permits.
        if (i >= data.textures.size() || !data.textures[i].IsLive() || data.textures[i].loadAllLevels)
            level = uint8_t(job.masterTextureLimit);
        else
            level = std::min(data.textures[i].levelCap, f.desired);
        // The budget pass changes only target from here on; adjusted keeps the level wanted before
        // the budget was applied.
        f.adjusted = f.target = level;
    }
}

// Makes textures coarser until the total fits, one level per texture and pass, beginning with the
// lowest priority present. The threshold rises by one after each pass: with priorities -1 and 2,
// the second texture is first touched in the fourth pass. The result can still exceed the budget
// once every texture is as coarse as permitted.
int64_t TextureStreamingReduceToBudget(TextureStreamingJobData& job, int64_t memory)
{
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    const size_t slots = std::min(r.finalLevels.size(), data.textures.size());
    int threshold = 256;
    for (size_t i = 0; i < slots; ++i)
        threshold = std::min(threshold, int(data.textures[i].priority));
    while (memory > job.budget)
    {
        bool changed = false, skippedForPriority = false;
        // Walks the load order backwards, so within a pass the least important and farthest
        // textures give way first, and stops in mid-pass as soon as the total fits.
        for (size_t k = r.loadOrder.size(); k-- > 0 && memory > job.budget;)
        {
            const int slot = r.loadOrder[k];
            if (slot < 0 || size_t(slot) >= slots)
                continue;
            const StreamingTexture& t = data.textures[size_t(slot)];
            StreamingTextureFinalMipLevel& f = r.finalLevels[size_t(slot)];
            if (f.target > 7 || !t.IsLive())
                continue;
            if (int(t.priority) > threshold)
            {
                skippedForPriority = true;
                continue;
            }
            if (int(f.target) < job.maxLevelReduction)
            {
                // MemoryAt falls as the level rises, so this difference lowers the total. If level
                // 0 takes 84 bytes and level 1 takes 20, the step adds -64.
                memory += Memory(t, f.target + 1) - Memory(t, f.target);
                ++f.target;
                changed = true;
            }
        }
        // A pass without changes ends the loop only if no texture was held back by its priority;
        // otherwise a higher threshold may still find something to reduce.
        if (!changed && !skippedForPriority)
            break;
        ++threshold;
    }
    return memory;
}

// Spends spare budget on keeping finer mips that are already uploaded, so they aren't dropped only
// to be loaded again later. It expects a total that is within the budget.
int64_t TextureStreamingRetainExistingMips(TextureStreamingJobData& job, int64_t memory)
{
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    const size_t slots = std::min(r.finalLevels.size(), data.textures.size());
    for (size_t k = 0; k < r.loadOrder.size(); ++k)
    {
        const int slot = r.loadOrder[k];
        if (slot < 0 || size_t(slot) >= slots)
            continue;
        const StreamingTexture& t = data.textures[size_t(slot)];
        StreamingTextureFinalMipLevel& f = r.finalLevels[size_t(slot)];
        if (!t.IsLive() || t.uploadLevel == -1 || int(f.target) <= int(t.uploadLevel))
            continue;
        const int64_t cost = memory - Memory(t, f.target) + Memory(t, t.uploadLevel);
        // Stops at the first texture that doesn't fit, so a less important one further down never
        // takes the remaining room. With a budget of 100, a total of 60 and a change from 20 to
        // 84, the cost is 124 and the walk ends.
        if (cost > job.budget)
            break;
        f.target = uint8_t(t.uploadLevel);
        memory = cost;
    }
    return memory;
}

// Sums memory for the loaded, wanted and full levels, sorts the slots by importance and then
// either shrinks or retains. loadOrder must be at least as long as finalLevels, since it is filled
// by the same index.
void TextureStreamingAdjustWithBudget(TextureStreamingJobData& job)
{
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    const size_t slots = std::min(r.finalLevels.size(), data.textures.size());
    int64_t total = 0, desired = 0, current = 0;
    for (size_t i = 0; i < slots; ++i)
    {
        const StreamingTexture& t = data.textures[i];
        if (!t.IsLive())
            continue;
        total += Memory(t, 0);
        desired += Memory(t, r.finalLevels[i].adjusted);
        current += Memory(t, std::max<int>(0, t.loadedLevel));
    }
    total += job.nonStreamingMemory;
    desired += job.nonStreamingMemory;
    current += job.nonStreamingMemory;
    job.outNonStreaming = job.nonStreamingMemory;
    job.outBudget = job.budget;
    job.outCurrent = current;
    job.outDesired = desired;
    job.outTarget = desired;
    job.outTotal = total;

    // Integer keys: 127 - priority in the top byte, the clamped squared
    // distance below; ascending = higher priority, then nearer, first.
    for (size_t i = 0; i < r.finalLevels.size(); ++i)
    {
        const int priority = i < data.textures.size() ? int(data.textures[i].priority) : 0;
        // 16777215 is the largest 24-bit value, so the distance can't spill into the priority
        // byte. Anything beyond about 4096 units, including the FLT_MAX of an unseen texture,
        // shares this key value.
        const float d = std::min(r.finalLevels[i].sqrDistance, 16777215.0f);
        // Priority 10 gives a top byte of 117 and priority 0 gives 127, so the former sorts first
        // at any distance.
        r.finalLevels[i].sortKey = (uint32_t(127 - priority) << 24) | uint32_t(d);
        r.loadOrder[i] = int32_t(i);
    }
    const StreamingTextureFinalMipLevel* finals = r.finalLevels.data();
    std::sort(r.loadOrder.begin(), r.loadOrder.end(), [finals](int32_t a, int32_t b) { return finals[a].sortKey < finals[b].sortKey; });

    job.outTarget = desired > job.budget ? TextureStreamingReduceToBudget(job, desired) : TextureStreamingRetainExistingMips(job, desired);
}

namespace
{
    // A slot whose upload level differs from its loaded level has a transfer under way and must
    // finish it before it can be listed again.
    bool Eligible(const TextureStreamingData& data, const TextureStreamingResults& r, int slot)
    {
        return slot >= 0 && size_t(slot) < data.textures.size() && size_t(slot) < r.finalLevels.size() && data.valid[size_t(slot)] != 0 &&
            data.textures[size_t(slot)].uploadLevel == data.textures[size_t(slot)].loadedLevel;
    }
    // Finds the next texture that needs finer mips, most important first. Like its counterpart
    // below, it returns a position in loadOrder, not a slot, or -1 at the end.
    int FindIncrease(const TextureStreamingData& data, const TextureStreamingResults& r, int from)
    {
        for (int k = std::max(from, 0); k < int(r.loadOrder.size()); ++k)
        {
            const int s = r.loadOrder[size_t(k)];
            if (Eligible(data, r, s) && int(r.finalLevels[size_t(s)].target) < int(data.textures[size_t(s)].loadedLevel))
                return k;
        }
        return -1;
    }
    // Finds the next texture holding finer mips than its target, searching from the least
    // important end.
    int FindDecrease(const TextureStreamingData& data, const TextureStreamingResults& r, int from)
    {
        for (int k = std::min(from, int(r.loadOrder.size()) - 1); k >= 0; --k)
        {
            const int s = r.loadOrder[size_t(k)];
            if (Eligible(data, r, s) && int(data.textures[size_t(s)].loadedLevel) < int(r.finalLevels[size_t(s)].target))
                return k;
        }
        return -1;
    }
}

// Interleaves increases and decreases so that memory is released before it is needed. It relies on
// the sorted loadOrder, the final targets and outCurrent from the budget step.
void TextureStreamingCalculateLoadOrder(TextureStreamingJobData& job)
{
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    int64_t inFlight = 0;
    // outCurrent counts loaded levels only, so the change each running transfer will bring is
    // added here.
    for (const StreamingTexture& t : data.textures)
        if (t.IsLive() && t.uploadLevel != t.loadedLevel)
            inFlight += Memory(t, t.uploadLevel) - Memory(t, t.loadedLevel);
    int64_t free = job.budget - (job.outCurrent + inFlight);
    auto costOf = [&](int k) -> int64_t {
        if (k < 0)
            return 0;
        const int s = r.loadOrder[size_t(k)];
        const StreamingTexture& t = data.textures[size_t(s)];
        return Memory(t, r.finalLevels[size_t(s)].target) - Memory(t, t.loadedLevel);
    };
    int inc = FindIncrease(data, r, 0);
    int dec = FindDecrease(data, r, int(r.loadOrder.size()) - 1);
    int64_t cost = costOf(inc);
    size_t written = 0;
    while (written < r.loadList.size() && (inc != -1 || dec != -1))
    {
        // An increase goes first while it fits, or when nothing is left to drop. With 10 bytes
        // free and a cost of 64, a drop that releases 64 is listed first; 74 are then free and the
        // increase follows.
        if (inc != -1 && (free - cost >= 0 || dec == -1))
        {
            r.loadList[written++] = r.loadOrder[size_t(inc)];
            free -= cost;
            inc = FindIncrease(data, r, inc + 1);
            cost = costOf(inc);
        }
        else
        {
            const int s = r.loadOrder[size_t(dec)];
            const StreamingTexture& t = data.textures[size_t(s)];
            r.loadList[written++] = s;
            free += Memory(t, t.loadedLevel) - Memory(t, r.finalLevels[size_t(s)].target);
            dec = FindDecrease(data, r, dec - 1);
        }
    }
    r.loadCount = int32_t(written);
}

// Refreshes the estimates of one batch and then recomputes the global result from all batches. A
// batch number past the end skips only the estimates.
void TextureStreamingJob(void* userData)
{
    TextureStreamingJobData& job = *static_cast<TextureStreamingJobData*>(userData);
    TextureStreamingResults& r = *job.results;
    const TextureStreamingData& data = *job.data;
    if (job.batch < r.batchLevels.size())
    {
        dynamic_array<StreamingTextureMipLevel>& batch = r.batchLevels[size_t(job.batch)];
        // Clears the last visit's estimates, since minimums taken over old values could never
        // become coarser again. Without cameras the entries stay like this.
        for (StreamingTextureMipLevel& e : batch)
            e = StreamingTextureMipLevel{ FLT_MAX, uint8_t(job.maxLevelReduction) };
        const size_t B = size_t(r.batchSize);
        const size_t begin = size_t(job.batch) * B;
        const size_t end = std::min(begin + B, data.renderers.size());
        for (const TextureStreamingJobData::CameraParams& camera : job.cameras)
        {
            const ApproximateMipLevel approx(camera);
            for (size_t ri = begin; ri < end; ++ri)
            {
                const StreamingRenderer& renderer = data.renderers[ri];
                for (uint32_t k = 0; k < renderer.infoCount && renderer.firstInfo >= 0; ++k)
                {
                    const StreamingTextureInfo& info = data.infos[size_t(renderer.firstInfo) + k];
                    // A renderer's infos can still name a slot whose texture has been removed, so
                    // each slot is checked against the valid flags.
                    if (info.slot < 0 || size_t(info.slot) >= batch.size() || size_t(info.slot) >= data.valid.size() || data.valid[size_t(info.slot)] == 0)
                        continue;
                    float d2;
                    const float m = approx.CalculateMipLevel(renderer.center, renderer.extents, info.uvDensity, renderer.areaScale,
                        data.textures[size_t(info.slot)].texelCount, d2);
                    int level = RoundMipLevelDown(m);
                    level = std::min(level, job.maxLevelReduction);
                    // Applied last, so the master limit wins over the reduction limit and also
                    // lifts negative levels of near objects. With limits of 0 and 2, an estimate
                    // of 3.45 becomes 2 and one of -1.3 becomes 0.
                    level = std::max(level, job.masterTextureLimit);
                    StreamingTextureMipLevel& e = batch[size_t(info.slot)];
                    e.level = std::min(e.level, uint8_t(level));
                    e.sqrDistance = d2;
                }
            }
        }
    }
    TextureStreamingCombineDesiredMipLevels(job);
    TextureStreamingAdjustWithBudget(job);
    TextureStreamingCalculateLoadOrder(job);
    // Gives back the reference InitJobData took for this run, so the data must not be touched
    // through the job after this.
    job.data->Release();
    job.data = nullptr;
}
