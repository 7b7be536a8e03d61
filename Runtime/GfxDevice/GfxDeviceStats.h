#pragma once
// What a device did in the current frame (draws, uploads, render-target
// switches, batches) and how long the client and the render side spent on
// it. Each device holds two blocks: the live one and a saved copy used to
// keep work (a preview, say) out of the totals. A block belongs to one
// device and is written on that device's thread only.
#include <cstdint>

class GfxDeviceStats
{
public:
    // Counters of buffer uploads, raised by the back ends.
    struct UploadStats
    {
        uint64_t vertexUploadBytes;
        uint64_t indexUploadBytes;
        uint32_t vertexUploads;
        uint32_t indexUploads;
    };

    struct DrawStats
    {
        uint32_t drawOperations;          // once per draw operation of a back end
        uint32_t drawCalls;               // once per draw range issued
        uint64_t primitives;              // primitives x instances
        uint64_t primitivesSecondary;     // raised by the same amount as primitives
        uint64_t vertices;                // vertices x instances
        uint32_t dynamicBatches;
        uint32_t dynamicBatchedMeshes;
        uint64_t dynamicBatchedPrimitives;
        uint64_t dynamicBatchedVertices;
        uint64_t furtherCounters[3];      // raised and read by back ends only
        uint8_t furtherBytes[24];
        uint64_t setPassCalls;
        uint64_t furtherCounter;
        uint64_t dynamicBatchingTicks;    // high-precision timer ticks
        uint32_t lastDrawCounter;
        uint64_t lastDrawCounterWide;
    };

    struct ClientStats
    {
        uint32_t shadowCasters;
        uint64_t secondClientCounter;
        uint64_t clearTicks;              // high-precision timer ticks spent clearing
    };

    struct TextureUsage
    {
        uint8_t bytes[16];
    };

    GfxDeviceStats();

    // Clears the upload, render-target, draw, client and texture usage
    // counters; the configuration words, the times and the in-frame flag stay.
    void ResetFrame();
    // Clears the client counters and the client frame time.
    void ResetClientStats();
    // Sets the in-frame flag and records the frame start (seconds since start-up).
    void BeginFrameStats();
    // Clear the in-frame flag and add the time since the last begin to the
    // client or render frame time; several ends add up.
    void EndClientFrameStats();
    void EndRenderFrameStats();
    // Draw statistics: uploads, render-target switches, draw counters,
    // texture usage and the render frame time.
    void CopyAllDrawStats(const GfxDeviceStats& other);
    // Client statistics: client counters and the client frame time.
    void CopyClientStats(const GfxDeviceStats& other);
    void AccumulateUsedTextureUsage() {}

    // Raised by the back ends.
    void AddUpload(bool indexBuffer, uint64_t bytes);
    void AddRenderTargetChange() { ++m_RenderTargetChanges; }
    // One draw operation of `rangeCount` ranges.
    void AddDrawOperation() { ++m_Draw.drawOperations; }
    // Inline: a device's steady draw raises it at every draw, and the call
    // would cost as much as the counting.
    void AddDrawCall(uint64_t primitives, uint64_t vertices, uint32_t instanceCount)
    {
        const uint64_t instances = instanceCount == 0 ? 1 : instanceCount;
        ++m_Draw.drawCalls;
        m_Draw.primitives += primitives * instances;
        m_Draw.primitivesSecondary += primitives * instances;
        m_Draw.vertices += vertices * instances;
    }
    void AddDynamicBatch(uint32_t meshes, uint64_t primitives, uint64_t vertices, uint64_t ticks);
    void AddSetPassCall() { ++m_Draw.setPassCalls; }
    void AddShadowCasters(uint32_t count) { m_Client.shadowCasters += count; }
    void AddClearTicks(uint64_t ticks) { m_Client.clearTicks += ticks; }

    const UploadStats& GetUploads() const { return m_Uploads; }
    uint32_t GetRenderTargetChanges() const { return m_RenderTargetChanges; }
    const DrawStats& GetDraw() const { return m_Draw; }
    DrawStats& GetWritableDraw() { return m_Draw; }
    const ClientStats& GetClient() const { return m_Client; }
    const uint32_t* GetConfigWords() const { return m_ConfigWords; }
    const uint64_t* GetConfigWideWords() const { return m_ConfigWideWords; }
    double GetFrameStartTime() const { return m_FrameStartTime; }
    float GetClientFrameTime() const { return m_ClientFrameTime; }
    float GetRenderFrameTime() const { return m_RenderFrameTime; }
    bool IsInsideFrame() const { return m_InsideFrame; }

    // Source of "now" in seconds since start-up; tests replace it to get
    // exact times. Null restores the engine clock.
    typedef double (*Clock)();
    static void SetClockForTests(Clock clock);

private:
    static double Now();

    UploadStats m_Uploads;
    uint32_t m_RenderTargetChanges;
    DrawStats m_Draw;
    ClientStats m_Client;
    uint32_t m_ConfigWords[5];
    uint64_t m_ConfigWideWords[2];
    TextureUsage m_TextureUsage[4];
    double m_FrameStartTime;
    float m_ClientFrameTime;
    float m_RenderFrameTime;
    bool m_InsideFrame;
};
