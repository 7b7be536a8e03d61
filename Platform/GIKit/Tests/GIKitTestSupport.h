/*
 * Gives tests the host side that an update manager needs: threads to solve on, a texture to write
 * to, and ready-made properties and sky texels. Both classes must be created with new, because
 * Release deletes them, and each can raise a counter that the test owns, so a test can see
 * ownership end after the object itself is gone.
 */
#pragma once
// Shared by the kit's tests: a thread group of plain threads that records
// which threads ran its processors, and an output texture held in memory.
#include "Platform/GIKit/UpdateManager.h"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace gikit_test
{
    class ThreadGroup final : public Enlighten::IThreadGroup
    {
    public:
        explicit ThreadGroup(int threads, int* released = nullptr) : m_Threads(threads), m_Released(released) {}
        void Release() override
        {
            if (m_Released != nullptr)
                ++*m_Released;
            delete this;
        }
        void Init() override { ++inits; }
        void Shutdown() override { ++shutdowns; }
        int GetNumThreads() override { return m_Threads; }
        // Expects one processor for each of the m_Threads threads and returns only after joining
        // them, which Update relies on when it reads the results straight afterwards.
        void Run(Enlighten::TaskProcessor* processors, const char*) override
        {
            ++runs;
            std::vector<std::thread> threads;
            for (int i = 0; i < m_Threads; ++i)
                threads.emplace_back([this, p = processors[i]] {
                    {
                        // Only the insert is locked; the tasks run outside it, so that the threads
                        // can overlap.
                        std::lock_guard<std::mutex> lock(m_Mutex);
                        runThreads.insert(std::this_thread::get_id());
                    }
                    Enlighten::RunTaskProcessor(p);
                });
            for (std::thread& t : threads)
                t.join();
        }

        int inits = 0, shutdowns = 0, runs = 0;
        std::set<std::thread::id> runThreads;

    private:
        int m_Threads;
        int* m_Released;
        std::mutex m_Mutex;
    };

    class MemoryTexture final : public Enlighten::IGpuTexture, public Enlighten::IGpuTextureUpdater
    {
    public:
        // Texels start as 0xEE bytes, so that those an upload never reached can be told from
        // written black.
        MemoryTexture(int width, int height, int* released = nullptr, bool acceptsRgb9e5 = true)
            : width(width), height(height), texels(size_t(width) * size_t(height) * 4, 0xEE), m_Released(released), m_AcceptsRgb9e5(acceptsRgb9e5)
        {
        }
        // One Release ends both faces.
        void Release() override
        {
            if (m_Released != nullptr)
                ++*m_Released;
            delete this;
        }
        Enlighten::IGpuTextureUpdater* GetUpdater() override { return this; }
        // With acceptsRgb9e5 false, an irradiance upload in that format is refused and
        // UpdateGpuTextures returns false.
        bool IsFormatSupported(int32_t format) const override { return format != Enlighten::kOutputFormatRGB9E5 || m_AcceptsRgb9e5; }
        uint32_t GetRowPitch() const override { return uint32_t(width) * 4; }
        void* GetCpuPointer() override { return texels.data(); }
        void Commit() override { ++commits; }
        // Rows are packed without padding: in a texture 8 wide, texel (3, 2) starts at byte (2 * 8
        // + 3) * 4 = 76.
        const uint8_t* Texel(int x, int y) const { return texels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }

        int width, height;
        std::vector<uint8_t> texels;
        int commits = 0;

    private:
        int* m_Released;
        bool m_AcceptsRgb9e5;
    };

    inline Enlighten::UpdateManagerProperties Properties(Enlighten::IThreadGroup* group, int format = Enlighten::kOutputFormatRGBA8)
    {
        Enlighten::UpdateManagerProperties p;
        p.outputFormat = format;
        p.threadGroup = group;
        return p;
    }

    // Worker properties that leave what the solver computes unscaled.
    inline Enlighten::UpdateManagerWorkerProperties Unscaled()
    {
        Enlighten::UpdateManagerWorkerProperties w;
        w.bounceScale = 1.0f;
        w.indirectOutputScale = 1.0f;
        w.probeScale = 1.0f;
        return w;
    }

    // A cube environment of one colour.
    inline std::vector<float> UniformSky(int resolution, float r, float g, float b)
    {
        // The six faces carry the same RGBA texel, so face order cannot matter; resolution 2 gives
        // 24 texels, or 96 floats.
        std::vector<float> t;
        for (int i = 0; i < 6 * resolution * resolution; ++i)
        {
            t.push_back(r);
            t.push_back(g);
            t.push_back(b);
            t.push_back(1.0f);
        }
        return t;
    }
}
