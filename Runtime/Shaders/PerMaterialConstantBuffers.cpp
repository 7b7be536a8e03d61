/*
 * Lends material constant buffers from the render buffer pool and holds the returned ones back
 * until the frame ends. Retire adds to a list under a mutex; EndFrame moves that list into a local
 * array and releases its buffers without the lock, and Flush runs the same path.
 */
#include "Runtime/Shaders/PerMaterialConstantBuffers.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <mutex>

namespace PerMaterialConstantBuffers
{
    namespace
    {
        // A function-local static is built at its first use, under the language's own thread
        // guard, so Retire doesn't depend on the initialisation order of other files.
        std::mutex& RetiredMutex()
        {
            static std::mutex s_Mutex;
            return s_Mutex;
        }
        // Use the list only while holding RetiredMutex.
        dynamic_array<GfxBuffer*>& RetiredList()
        {
            static dynamic_array<GfxBuffer*> s_Retired(kMemShader);
            return s_Retired;
        }

        // Takes the retired list out under the lock; the pool is worked on
        // outside it.
        void TakeRetired(dynamic_array<GfxBuffer*>& out)
        {
            std::lock_guard<std::mutex> lock(RetiredMutex());
            dynamic_array<GfxBuffer*>& list = RetiredList();
            // Copying and clearing happen under one lock, so a buffer retired concurrently is
            // either in this batch or left for the next one.
            out.assign(list.begin(), list.end());
            list.clear();
        }
    }

    GfxBuffer* Take(uint32_t size)
    {
        RenderBufferManager* manager = GetRenderBufferManagerPtr();
        if (manager == nullptr || size == 0 || !IsGfxDevice())
            return nullptr;
        return manager->GetBuffers().GetTempBuffer(size, GfxBufferTarget(kBufferTarget), 0);
    }

    void Retire(GfxBuffer* buffer)
    {
        if (buffer == nullptr)
            return;
        std::lock_guard<std::mutex> lock(RetiredMutex());
        RetiredList().push_back(buffer);
    }

    void EndFrame()
    {
        dynamic_array<GfxBuffer*> retired(kMemTempAlloc);
        TakeRetired(retired);
        if (retired.empty())
            return;
        RenderBufferManager* manager = GetRenderBufferManagerPtr();
        for (GfxBuffer* buffer : retired)
        {
            if (manager != nullptr)
                manager->GetBuffers().ReleaseTempBuffer(buffer);
            else if (IsGfxDevice())
                GetGfxDevice()->DeleteBuffer(buffer);
        }
    }

    void Flush()
    {
        EndFrame();
    }

    size_t GetRetiredCount()
    {
        std::lock_guard<std::mutex> lock(RetiredMutex());
        return RetiredList().size();
    }
}
