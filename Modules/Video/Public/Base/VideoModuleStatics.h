#pragma once
// What the video module sets up at load: the list of fences of clip-opening
// jobs, the boot option that allows hardware decoding, and the nanosecond
// rate of the media code.
//
// Threads: the fence list and the option are read on the main thread.
#include "Modules/Video/Public/Base/MediaRational.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

namespace VideoModule
{
    typedef dynamic_array<BackgroundJobQueue::JobFence> JobFenceList;

    // Built on first use, destroyed at runtime clean-up.
    JobFenceList& GetConcurrentOpenJobs();
    // Boot option "video-allow-hw-acceleration", true unless set otherwise.
    bool AllowHardwareAcceleration();
}

namespace Media
{
    extern const MediaRational kNsRate;
}

// Video textures and web cameras are not part of this library; their
// lists exist (empty) so the runtime's start and clean-up see them.
class BaseVideoTexture;
struct WebCamDevice
{
    core::string name;
};

namespace VideoModule
{
    typedef dynamic_array<BaseVideoTexture*> VideoTextureList;
    typedef dynamic_array<WebCamDevice> WebCamList;
    VideoTextureList& GetVideoList();
    WebCamList& GetWebCams();
}

namespace video_YUV420_convert
{
    // The 4:2:0 decode shaders, one slot per conversion variant; an id of
    // -1 and a null shader until one is made.
    struct DecodeShader
    {
        enum { kSlotCount = 15 };
        int32_t id = -1;
        void* shader = nullptr;
        static DecodeShader m_DecodeShaders[kSlotCount];
    };
}
