/*
 * Holds the video module's process-wide objects in one place and hands them out through plain
 * functions. The fence list is built by the first GetConcurrentOpenJobs call and freed by the
 * Destroy function registered with the runtime, while the texture and camera lists are reached
 * through RuntimeStatic. The hardware decoding answer comes from a boot option.
 */
#include "Modules/Video/Public/Base/VideoModuleStatics.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/RuntimeStatic.h"

#include <new>

namespace
{
    // Registered with a clean-up only: the list is made when the first
    // opening job is fenced, not at every start-up.
    class ConcurrentOpenJobsStatic : public RuntimeStaticBase
    {
    public:
        ConcurrentOpenJobsStatic()
            : RuntimeStaticBase(kMemVideo, alignof(VideoModule::JobFenceList), nullptr, &Destroy, 0)
        {
            Setup(nullptr, nullptr);
        }

        VideoModule::JobFenceList& Get()
        {
            // Once the pointer is set, later calls skip InitializeImpl. The pointer is loaded
            // again below because InitializeImpl is what sets it.
            if (m_Instance.load(std::memory_order_acquire) == nullptr)
                InitializeImpl(sizeof(VideoModule::JobFenceList), &Construct);
            return *static_cast<VideoModule::JobFenceList*>(m_Instance.load(std::memory_order_acquire));
        }

    private:
        static void Construct(void* memory, MemLabelId label) { new (memory) VideoModule::JobFenceList(label); }
        static void Destroy(void* slot)
        {
            ConcurrentOpenJobsStatic* self = static_cast<ConcurrentOpenJobsStatic*>(slot);
            // A clean-up that finds no instance, as when no job was ever fenced, has nothing to
            // destroy.
            if (void* object = self->ReleaseInstance())
            {
                using List = VideoModule::JobFenceList;
                // The list was made with placement new, so its destructor is run by hand before
                // the memory is given back under the same label.
                static_cast<List*>(object)->~List();
                ZELTO_FREE(self->m_Label, object);
            }
        }
    };
    ConcurrentOpenJobsStatic sConcurrentOpenJobs;

    BootConfig::ParameterData<bool> s_AllowHardwareAcceleration("video-allow-hw-acceleration", true);

    RuntimeStatic<VideoModule::VideoTextureList, true> gVideoList(kMemTexture);
    RuntimeStatic<VideoModule::WebCamList, true> sWebCams(kMemWebCam);
}

video_YUV420_convert::DecodeShader video_YUV420_convert::DecodeShader::m_DecodeShaders[kSlotCount];

namespace VideoModule
{
    JobFenceList& GetConcurrentOpenJobs()
    {
        return sConcurrentOpenJobs.Get();
    }

    VideoTextureList& GetVideoList()
    {
        return *gVideoList;
    }

    WebCamList& GetWebCams()
    {
        return *sWebCams;
    }

    bool AllowHardwareAcceleration()
    {
        return s_AllowHardwareAcceleration.Get();
    }
}

namespace Media
{
    const MediaRational kNsRate(1000000000u, 1u);
}
