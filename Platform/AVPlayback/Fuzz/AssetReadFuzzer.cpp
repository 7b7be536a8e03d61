// Drives the playback layer's reading of outside bytes on its own: an asset
// whose custom-scheme URL is served by a resource loader delegate straight
// from the input (content information, then the byte ranges the demuxer
// asks for, answered in pieces of the input's first byte's size), opened,
// decoded for a bounded number of frames with every audio track on, sought
// and decoded once more. The video module's server is not involved, so a
// fault found here is the layer's.
#include "Platform/AVPlayback/Asset.h"
#include "Platform/AVPlayback/MediaDecoder.h"
#include "Platform/AVPlayback/ResourceLoading.h"

#include <algorithm>
#include <memory>
#include <string>

namespace
{
    class InputDelegate final : public avp::ResourceLoaderDelegate
    {
    public:
        InputDelegate(const uint8_t* data, size_t size, size_t piece) : m_Data(data), m_Size(size), m_Piece(piece) {}
        bool ShouldWaitForLoadingOfRequestedResource(const std::shared_ptr<avp::LoadingRequest>& request) override
        {
            if (avp::ContentInformationRequest* info = request->GetContentInformationRequest())
            {
                info->contentType = "public.mpeg-4";
                info->contentLength = int64_t(m_Size);
                info->byteRangeAccessSupported = true;
            }
            if (request->HasDataRequest())
            {
                const int64_t offset = request->RequestedOffset();
                int64_t end = offset + std::max<int64_t>(request->RequestedLength(), 0);
                end = std::min<int64_t>(end, int64_t(m_Size));
                for (int64_t at = std::max<int64_t>(offset, 0); at < end;)
                {
                    const int64_t n = std::min<int64_t>(end - at, int64_t(m_Piece));
                    request->RespondWithData(avp::Data::WrapNoCopy(m_Data + at, size_t(n), nullptr));
                    at += n;
                }
            }
            request->FinishLoading();
            return true;
        }

    private:
        const uint8_t* m_Data;
        size_t m_Size;
        size_t m_Piece;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Answer pieces of 1 to 256 KiB, so short answers and exact ones both come up.
    const size_t piece = size_t(data[0] + 1) * 1024;
    auto delegate = std::make_shared<InputDelegate>(data + 1, size - 1, piece);
    avp::Asset::Options options;
    std::shared_ptr<avp::Asset> asset = avp::Asset::Create("zeltovideo:///fuzz.mp4", options);
    asset->GetResourceLoader().SetDelegate(delegate, nullptr);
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
        decoder->Seek(0.25);
        avp::MediaDecoder::Frame frame;
        decoder->Next(frame);
    }
    decoder.reset();
    asset->GetResourceLoader().SetDelegate(nullptr, nullptr);
    return 0;
}
