// Drives the custom-scheme byte serving with outside bytes: a data request
// of the input's offset, length and chunk size against a provider over the
// input's body, then the demuxer reading the body through the resource
// loader (content information, byte ranges) and decoding what it finds.
#include "Modules/Video/Fuzz/VideoResourceServerFuzzInput.h"
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoResourceServer.h"
#include "Platform/AVPlayback/Asset.h"
#include "Platform/AVPlayback/MediaDecoder.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>
#include <cstring>

namespace
{
    class MemoryProvider : public VideoDataProvider
    {
    public:
        MemoryProvider(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
        bool Init(const char*, uint64_t, uint64_t) override { return true; }
        uint64_t Read(uint64_t size, void* buffer) override
        {
            const uint64_t n = Read(m_Position, size, buffer);
            return n;
        }
        uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override
        {
            if (offset >= m_Size)
                return 0;
            const uint64_t n = std::min<uint64_t>(size, m_Size - offset);
            std::memcpy(buffer, m_Data + offset, size_t(n));
            m_Position = offset + n;
            return n;
        }
        bool Seek(uint64_t position) override
        {
            m_Position = std::min<uint64_t>(position, m_Size);
            return true;
        }
        uint64_t GetSize() const override { return m_Size; }
        uint64_t GetPosition() const override { return m_Position; }

    private:
        const uint8_t* m_Data;
        uint64_t m_Size;
        uint64_t m_Position = 0;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < video_fuzz::kHeaderSize)
        return 0;
    const uint8_t* body = data + video_fuzz::kHeaderSize;
    const size_t bodySize = size - video_fuzz::kHeaderSize;
    auto server = std::make_shared<VideoResourceServer>();
    server->SetProvider(ZELTO_NEW(MemoryProvider, kMemVideo)(body, bodySize));
    // Chunk sizes the loader could set (within the pool's classes) or none.
    const uint32_t chunkWord = video_fuzz::Word(data, 2);
    server->SetReadChunkSize(chunkWord == 0 ? 0 : VideoResourceServer::ComputeReadChunkSize(double(chunkWord) * 200.0, 25.0));

    // One request as the input describes it, capped so a run stays small.
    const uint32_t offset = video_fuzz::Word(data, 0);
    const uint32_t length = std::min<uint32_t>(video_fuzz::Word(data, 1), 1u << 21);
    auto request = std::make_shared<avp::LoadingRequest>("zeltovideo:///fuzz.mp4", (offset & 1) != 0, true, offset, length);
    const bool served = server->ShouldWaitForLoadingOfRequestedResource(request);
    std::vector<uint8_t> answer(request->AnsweredBytes());
    const size_t copied = request->TakeBytes(answer.data(), answer.size());
    if (served && copied > 0 && offset < bodySize && std::memcmp(answer.data(), body + offset, copied) != 0)
        __builtin_trap();  // the bytes served must be the slice's

    // The demuxer over the same bytes, through the resource loader.
    avp::Asset::Options options;
    std::shared_ptr<avp::Asset> asset = avp::Asset::Create("zeltovideo:///fuzz.mp4", options);
    asset->GetResourceLoader().SetDelegate(server, nullptr);
    std::string error;
    std::unique_ptr<avp::MediaDecoder> decoder = asset->OpenDecoder(&error);
    if (decoder != nullptr)
    {
        for (size_t i = 0; i < decoder->AudioTracks().size(); ++i)
            decoder->SetAudioTrackDecoding(int(i), true);
        for (int i = 0; i < 64; ++i)
        {
            avp::MediaDecoder::Frame frame;
            decoder->Next(frame);
            if (frame.kind == avp::MediaDecoder::kFrameEnd || frame.kind == avp::MediaDecoder::kFrameError)
                break;
        }
        decoder->Seek(0.5);
        avp::MediaDecoder::Frame frame;
        decoder->Next(frame);
    }
    asset->GetResourceLoader().SetDelegate(nullptr, nullptr);
    decoder.reset();
    server.reset();
    VideoBufferManager::FreeAllForTesting();
    return 0;
}
