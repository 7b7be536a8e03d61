#pragma once
// The mip-streaming job: for one batch of renderers and every streaming
// camera it estimates the mip level each streaming texture needs, combines
// that with the other batches' estimates from earlier frames, fits the
// result into the memory budget and writes the ordered load list the
// manager acts on in its next update.
//
// Threads: the job runs on a worker; it reads the data snapshot it holds a
// reference on and writes only the results. It allocates nothing.
#include "Runtime/Graphics/TextureStreamingData.h"

#include <cstdint>
#include <vector>

struct TextureStreamingJobData
{
    struct CameraParams
    {
        int32_t orthographic = 0;
        float position[3] = { 0, 0, 0 };
        float fieldOfView = 60.0f;
        float orthographicSize = 5.0f;
        int32_t pixelHeight = 1080;
        float mipBias = 0.0f;
        float aspect = 1.0f;
    };

    uint64_t batch = 0;
    std::vector<CameraParams> cameras;
    int64_t budget = 0;
    int64_t nonStreamingMemory = 0;
    int32_t maxLevelReduction = 0;
    int32_t masterTextureLimit = 0;
    TextureStreamingData* data = nullptr;
    TextureStreamingResults* results = nullptr;
    // Outputs, in the order the manager copies them into its statistics.
    int64_t outNonStreaming = 0;
    int64_t outBudget = 0;
    int64_t outCurrent = 0;
    int64_t outTarget = 0;
    int64_t outDesired = 0;
    int64_t outTotal = 0;
};

struct ApproximateMipLevel
{
    explicit ApproximateMipLevel(const TextureStreamingJobData::CameraParams& camera);
    // A fractional mip level; `sqrDistance` receives the squared distance
    // from the camera to the box (0 inside).
    float CalculateMipLevel(const float center[3], const float extents[3], float uvDensity, float areaScale, float texelCount, float& sqrDistance) const;

    float position[3];
    float pixelFactor;
    float mipBias;
};

// The job body (JobFunc form: `userData` is the TextureStreamingJobData).
void TextureStreamingJob(void* userData);

void TextureStreamingCombineDesiredMipLevels(TextureStreamingJobData& job);
void TextureStreamingAdjustWithBudget(TextureStreamingJobData& job);
int64_t TextureStreamingReduceToBudget(TextureStreamingJobData& job, int64_t memory);
int64_t TextureStreamingRetainExistingMips(TextureStreamingJobData& job, int64_t memory);
void TextureStreamingCalculateLoadOrder(TextureStreamingJobData& job);
// Floor of a fractional level as the job rounds it.
int RoundMipLevelDown(float m);
