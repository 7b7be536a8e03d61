/*
 * Demuxes and decodes a media file or byte source with FFmpeg into BGRA pictures and planar float
 * audio, one frame per call. Open builds an Impl, and Describe fills the track lists and opens the
 * codecs; a track whose codec won't open is still listed, as not decodable. Next empties the
 * codecs first and reads another packet only when they have nothing ready. Audio tracks start
 * switched off, and their packets are dropped until SetAudioTrackDecoding turns them on. Seek
 * clears the codecs and end flags so that Next can carry on. Nothing here takes a lock, so calls
 * on one decoder must not overlap.
 */
#include "Platform/AVPlayback/MediaDecoder.h"

#include "Platform/CoreVideo/CoreVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace avp
{
namespace
{
    constexpr int kIOBufferSize = 64 * 1024;
    // Larger pictures are refused rather than allocated.
    constexpr int kMaxDimension = 16384;

    uint32_t FourCC(char a, char b, char c, char d)
    {
        // The first character lands in the top byte: 'B', 'G', 'R', 'A' gives 0x42475241. Going
        // through uint8_t first keeps a negative char from sign-extending over the other bytes.
        return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
    }

    std::string ErrorText(int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof(text));
        return text;
    }

    // Lets FFmpeg read a ByteSource through callbacks. The source takes absolute offsets, so the
    // read position is kept here.
    struct CustomIO
    {
        std::shared_ptr<ByteSource> source;
        int64_t position = 0;

        static int Read(void* opaque, uint8_t* buffer, int size)
        {
            CustomIO* io = static_cast<CustomIO*>(opaque);
            if (size <= 0)
                return 0;
            const int64_t read = io->source->ReadAt(io->position, buffer, size);
            if (read < 0)
                return AVERROR(EIO);
            if (read == 0)
                return AVERROR_EOF;
            // A short read is fine: 1000 bytes for a request of 65536 moves the position by 1000,
            // and FFmpeg asks again for more.
            const int64_t count = std::min<int64_t>(read, size);
            io->position += count;
            return int(count);
        }

        static int64_t Seek(void* opaque, int64_t offset, int whence)
        {
            CustomIO* io = static_cast<CustomIO*>(opaque);
            const int64_t size = io->source->Size();
            // AVSEEK_FORCE is only a hint added to the mode, so it is masked off before comparing.
            // With a size of 5000, SEEK_END and -100 give 4900.
            switch (whence & ~AVSEEK_FORCE)
            {
                // A size query, not a move: the position stays put. A negative Size means that the
                // length is unknown.
                case AVSEEK_SIZE: return size >= 0 ? size : AVERROR(ENOSYS);
                case SEEK_SET: break;
                case SEEK_CUR: offset += io->position; break;
                case SEEK_END:
                    if (size < 0)
                        return AVERROR(ENOSYS);
                    offset += size;
                    break;
                default: return AVERROR(EINVAL);
            }
            if (offset < 0)
                return AVERROR(EINVAL);
            io->position = offset;
            return offset;
        }
    };

    // One per audio stream. codec is null when the stream can't be decoded; resampler is null
    // until the first frame after opening or a seek.
    struct AudioStream
    {
        int streamIndex = -1;
        AVCodecContext* codec = nullptr;
        SwrContext* resampler = nullptr;
        bool enabled = false;
    };
}

struct MediaDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    CustomIO custom;
    int videoStream = -1;
    AVCodecContext* videoCodec = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<AudioStream> audio;
    std::vector<VideoTrackInfo> videoTracks;
    std::vector<AudioTrackInfo> audioTracks;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // inputEnded says that the demuxer gives no more packets; drained says that the codecs have
    // been told so. Frames can still come out between the two and after them.
    bool inputEnded = false;
    bool drained = false;
    double duration = 0;

    // Also runs on a half-built object when Open fails, so the pointers may still be null;
    // FFmpeg's free functions accept that.
    ~Impl()
    {
        for (AudioStream& stream : audio)
        {
            swr_free(&stream.resampler);
            avcodec_free_context(&stream.codec);
        }
        sws_freeContext(scaler);
        avcodec_free_context(&videoCodec);
        av_frame_free(&frame);
        av_packet_free(&packet);
        // The demuxer goes before the I/O context, which it may still use while closing. With
        // custom I/O, FFmpeg leaves that context for its creator to free.
        avformat_close_input(&format);
        if (io != nullptr)
        {
            // Freed through the context because FFmpeg may have replaced the buffer it was first
            // given.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static AVCodecContext* OpenCodec(const AVStream* stream)
    {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (decoder == nullptr)
            return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(decoder);
        if (context == nullptr)
            return nullptr;
        // One thread avoids the extra frames of delay that frame threading adds.
        context->thread_count = 1;
        if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, decoder, nullptr) < 0)
        {
            avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    bool Describe(std::string* error)
    {
        if (avformat_find_stream_info(format, nullptr) < 0)
        {
            if (error)
                *error = "no stream information";
            return false;
        }
        // The container's duration is in microseconds: 2500000 gives 2.5. An unknown one gives 0.
        duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
        for (unsigned i = 0; i < format->nb_streams; ++i)
        {
            AVStream* stream = format->streams[i];
            const AVCodecParameters* par = stream->codecpar;
            // Counted in the stream's time base: 90000 at 1/30000 is 3 seconds. A stream without a
            // duration takes the container's.
            const double streamDuration = stream->duration > 0 ? double(stream->duration) * av_q2d(stream->time_base) : duration;
            // Takes the first video stream of acceptable size; later ones are neither listed nor
            // decoded. A refused size leaves videoStream at -1, so a later stream can still be
            // chosen.
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0)
            {
                if (par->width <= 0 || par->height <= 0 || par->width > kMaxDimension || par->height > kMaxDimension)
                    continue;
                VideoTrackInfo info;
                // A stream without an id gets its index plus one, so the first stream becomes
                // track 1, not 0.
                info.trackID = stream->id != 0 ? stream->id : int(i) + 1;
                info.width = par->width;
                info.height = par->height;
                info.pixelAspectHorizontal = par->sample_aspect_ratio.num;
                info.pixelAspectVertical = par->sample_aspect_ratio.den;
                // A time base of 1/30000 gives 30000; one such as 1001/30000 is not a whole number
                // of ticks per second and falls back to 600.
                info.naturalTimeScale = stream->time_base.den > 0 && stream->time_base.num == 1 ? stream->time_base.den : 600;
                info.durationSeconds = streamDuration;
                const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
                info.nominalFrameRate = rate.den > 0 ? av_q2d(rate) : 0.0;
                info.estimatedDataRate = par->bit_rate > 0 ? double(par->bit_rate) : 0.0;
                const AVPixFmtDescriptor* pix = av_pix_fmt_desc_get(AVPixelFormat(par->format));
                const bool alpha = pix != nullptr && (pix->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
                // Subtype and depth depend only on whether the source has alpha; decoded pictures
                // are BGRA either way.
                info.mediaSubType = alpha ? FourCC('B', 'G', 'R', 'A') : FourCC('y', 'u', 'v', '2');
                info.depth = alpha ? 32 : 24;
                videoCodec = OpenCodec(stream);
                info.decodable = videoCodec != nullptr;
                videoStream = int(i);
                videoTracks.push_back(info);
            }
            else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            {
                AudioTrackInfo info;
                info.trackID = stream->id != 0 ? stream->id : int(i) + 1;
                info.channels = par->ch_layout.nb_channels;
                info.sampleRate = par->sample_rate;
                info.durationSeconds = streamDuration;
                if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
                {
                    // "und" is the ISO 639-2 code for an undetermined language, so the code is
                    // left at its default.
                    if (std::strcmp(language->value, "und") != 0)
                        info.languageCode = language->value;
                }
                AudioStream decoding;
                decoding.streamIndex = int(i);
                // A stream outside these limits is still listed, but without a codec, so Next
                // never decodes it.
                if (info.channels > 0 && info.channels <= 32 && info.sampleRate > 0)
                    decoding.codec = OpenCodec(stream);
                info.decodable = decoding.codec != nullptr;
                // Pushed in pairs: an index into AudioTracks() is also the index into audio, which
                // SetAudioTrackDecoding and a frame's audioTrack rely on.
                audio.push_back(decoding);
                audioTracks.push_back(info);
            }
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    int AudioIndexOfStream(int streamIndex) const
    {
        for (size_t i = 0; i < audio.size(); ++i)
            if (audio[i].streamIndex == streamIndex)
                return int(i);
        return -1;
    }

    bool ConvertVideo(Frame& out)
    {
        // Checked again for each frame, since the picture size can change after Describe has
        // looked at the stream.
        if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxDimension || frame->height > kMaxDimension)
            return false;
        // Reuses the scaler while size and format stay the same and replaces it when either
        // changes. Both sizes match, so only the pixel format is converted.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                      frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return false;
        cvstub::PixelBuffer::Attributes attributes;
        attributes.openGLESCompatible = true;
        attributes.metalCompatible = true;
        cvstub::PixelBuffer* image = cvstub::PixelBuffer::Create(frame->width, frame->height, cvstub::kPixelFormatBGRA, attributes);
        if (image == nullptr)
            return false;
        uint8_t* planes[4] = {image->BaseAddress(), nullptr, nullptr, nullptr};
        int strides[4] = {frame->width * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        const AVStream* stream = format->streams[videoStream];
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        out.kind = kFrameVideo;
        // Time counts from the stream's start: at 1/30000, a pts of 4004 with a start of 1001
        // gives 3003/30000, about 0.1 s. A frame without a timestamp gets 0.
        out.time = pts != AV_NOPTS_VALUE ? double(pts - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0)) *
                                               av_q2d(stream->time_base)
                                         : 0.0;
        // Not empty here: a video codec exists only when Describe has also listed its track.
        const VideoTrackInfo& info = videoTracks.front();
        // Without a duration of its own, a frame lasts one period of the nominal rate, 0.04 s at
        // 25 frames per second, or 0 if that is unknown too.
        out.duration = frame->pkt_duration > 0 ? double(frame->pkt_duration) * av_q2d(stream->time_base)
                                           : (info.nominalFrameRate > 0 ? 1.0 / info.nominalFrameRate : 0.0);
        // The frame now holds the buffer's reference and releases it unless TakeImage is called
        // first. Nothing is overwritten, because Next resets out and returns right after a
        // success.
        out.image = image;
        return true;
    }

    bool ConvertAudio(int audioIndex, Frame& out)
    {
        AudioStream& stream = audio[audioIndex];
        const int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 || channels > 32 || frame->nb_samples <= 0 || frame->sample_rate <= 0)
            return false;
        if (stream.resampler == nullptr)
        {
            // Layout and rate are the same on both sides: only the sample format changes, to one
            // float plane per channel.
            if (swr_alloc_set_opts2(&stream.resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                    &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(stream.resampler) < 0)
            {
                swr_free(&stream.resampler);
                return false;
            }
        }
        // An upper bound: the planes are allocated at this size and cut back to the converted
        // count below.
        const int capacity = swr_get_out_samples(stream.resampler, frame->nb_samples);
        if (capacity <= 0)
            return false;
        out.planes.assign(size_t(channels), std::vector<float>(size_t(capacity)));
        std::vector<uint8_t*> pointers(static_cast<size_t>(channels), nullptr);
        for (int c = 0; c < channels; ++c)
            pointers[size_t(c)] = reinterpret_cast<uint8_t*>(out.planes[size_t(c)].data());
        // extended_data rather than data, because data has room for 8 planes and planar audio may
        // have up to 32 here.
        const int converted = swr_convert(stream.resampler, pointers.data(), capacity,
                                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            return false;
        for (std::vector<float>& plane : out.planes)
            plane.resize(size_t(converted));
        const AVStream* avStream = format->streams[stream.streamIndex];
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        out.kind = kFrameAudio;
        out.audioTrack = audioIndex;
        out.frameCount = converted;
        out.time = pts != AV_NOPTS_VALUE
                       ? double(pts - (avStream->start_time != AV_NOPTS_VALUE ? avStream->start_time : 0)) * av_q2d(avStream->time_base)
                       : 0.0;
        // For example, 1024 samples at 48000 Hz last about 0.0213 s.
        out.duration = double(converted) / double(frame->sample_rate);
        return true;
    }

    // Receives a frame from codec when one is ready.
    bool Receive(AVCodecContext* codec, int audioIndex, Frame& out)
    {
        // A frame that won't convert is dropped and the next one tried, so false means that the
        // codec has no more to give for now.
        while (avcodec_receive_frame(codec, frame) == 0)
        {
            const bool ok = audioIndex < 0 ? ConvertVideo(out) : ConvertAudio(audioIndex, out);
            av_frame_unref(frame);
            if (ok)
                return true;
        }
        return false;
    }

    void Next(Frame& out)
    {
        // Assigning a fresh Frame also releases an image that the caller left in out.
        out = Frame();
        for (;;)
        {
            // Video is asked first, then the enabled tracks in order, so frames are not sorted by
            // time across tracks. Emptying the codecs before reading also keeps
            // avcodec_send_packet from turning a packet away because output is waiting.
            if (videoCodec != nullptr && Receive(videoCodec, -1, out))
                return;
            for (size_t i = 0; i < audio.size(); ++i)
                if (audio[i].enabled && audio[i].codec != nullptr && Receive(audio[i].codec, int(i), out))
                    return;
            if (inputEnded)
            {
                if (!drained)
                {
                    // A null packet makes a codec give out the frames it still holds. The loop
                    // goes round once more to collect them before kFrameEnd is reported.
                    drained = true;
                    if (videoCodec != nullptr)
                        avcodec_send_packet(videoCodec, nullptr);
                    for (AudioStream& stream : audio)
                        if (stream.enabled && stream.codec != nullptr)
                            avcodec_send_packet(stream.codec, nullptr);
                    continue;
                }
                out.kind = kFrameEnd;
                return;
            }
            const int result = av_read_frame(format, packet);
            if (result < 0)
            {
                // The end of the file and a read error are handled alike: held frames come out
                // first, then kFrameEnd on each call until a Seek.
                inputEnded = true;
                continue;
            }
            AVCodecContext* codec = nullptr;
            if (packet->stream_index == videoStream)
                codec = videoCodec;
            else if (const int a = AudioIndexOfStream(packet->stream_index); a >= 0 && audio[size_t(a)].enabled)
                codec = audio[size_t(a)].codec;
            if (codec != nullptr)
                avcodec_send_packet(codec, packet);  // a bad packet is skipped, as a player does
            av_packet_unref(packet);
        }
    }

    bool Seek(double seconds)
    {
        // With stream -1 the target is in microseconds: 0.25 becomes 250000. Negative and NaN
        // inputs become 0.
        const int64_t target = int64_t(std::max(0.0, seconds) * AV_TIME_BASE);
        // Aims at or before the target, so the first frames may be earlier than asked for. If the
        // demuxer can't do that, the fallback goes to byte 0.
        if (av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
            return false;
        // Drops what was decoded before the jump. A codec that has been drained also takes no new
        // packets until it is flushed.
        if (videoCodec != nullptr)
            avcodec_flush_buffers(videoCodec);
        for (AudioStream& stream : audio)
        {
            if (stream.codec != nullptr)
                avcodec_flush_buffers(stream.codec);
            // The resampler holds no delay for a plain format conversion,
            // but a rebuilt one carries nothing over at all.
            swr_free(&stream.resampler);
        }
        inputEnded = false;
        drained = false;
        return true;
    }
};

MediaDecoder::Frame::~Frame()
{
    if (image != nullptr)
        image->Release();
}

MediaDecoder::Frame::Frame(Frame&& other) noexcept
    : kind(other.kind), audioTrack(other.audioTrack), time(other.time), duration(other.duration), image(other.image),
      planes(std::move(other.planes)), frameCount(other.frameCount)
{
    // Only one frame may hold the reference, or both would release the same image.
    other.image = nullptr;
}

MediaDecoder::Frame& MediaDecoder::Frame::operator=(Frame&& other) noexcept
{
    // Without this check, self-assignment would release the image and then lose the pointer.
    if (this != &other)
    {
        if (image != nullptr)
            image->Release();
        kind = other.kind;
        audioTrack = other.audioTrack;
        time = other.time;
        duration = other.duration;
        image = other.image;
        other.image = nullptr;
        planes = std::move(other.planes);
        frameCount = other.frameCount;
    }
    return *this;
}

// The caller takes over the reference and must release it; a second call returns null.
cvstub::PixelBuffer* MediaDecoder::Frame::TakeImage()
{
    cvstub::PixelBuffer* taken = image;
    image = nullptr;
    return taken;
}

MediaDecoder::MediaDecoder(std::unique_ptr<Impl> impl) : m_Impl(std::move(impl)) {}
MediaDecoder::~MediaDecoder() = default;

std::unique_ptr<MediaDecoder> MediaDecoder::Open(const std::string& pathOrURL, std::string* error)
{
    // Applies to FFmpeg's logging in the whole process, not just to this decoder.
    av_log_set_level(AV_LOG_QUIET);
    auto impl = std::make_unique<Impl>();
    // FFmpeg opens the path or URL itself, so io stays null and the destructor skips it.
    const int result = avformat_open_input(&impl->format, pathOrURL.c_str(), nullptr, nullptr);
    if (result < 0)
    {
        if (error)
            *error = ErrorText(result);
        return nullptr;
    }
    if (!impl->Describe(error))
        return nullptr;
    return std::unique_ptr<MediaDecoder>(new MediaDecoder(std::move(impl)));
}

std::unique_ptr<MediaDecoder> MediaDecoder::Open(std::shared_ptr<ByteSource> source, std::string* error)
{
    av_log_set_level(AV_LOG_QUIET);
    if (source == nullptr)
    {
        if (error)
            *error = "no byte source";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->custom.source = std::move(source);
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    // FFmpeg keeps the raw pointer to custom. It stays valid because Impl lives on the heap and
    // only its unique_ptr is moved.
    impl->io = buffer != nullptr ? avio_alloc_context(buffer, kIOBufferSize, 0, &impl->custom, &CustomIO::Read, nullptr, &CustomIO::Seek)
                                 : nullptr;
    impl->format = avformat_alloc_context();
    if (impl->io == nullptr || impl->format == nullptr)
    {
        // The buffer belongs to the I/O context only once that exists; until then it must be freed
        // here, not by the destructor.
        if (impl->io == nullptr)
            av_free(buffer);
        if (error)
            *error = "out of memory";
        return nullptr;
    }
    // Must be set before opening: no URL is passed, so pb is the demuxer's only way to the bytes.
    impl->format->pb = impl->io;
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int result = avformat_open_input(&impl->format, nullptr, nullptr, nullptr);
    if (result < 0)
    {
        // avformat_open_input freed the context on failure.
        if (error)
            *error = ErrorText(result);
        return nullptr;
    }
    if (!impl->Describe(error))
        return nullptr;
    return std::unique_ptr<MediaDecoder>(new MediaDecoder(std::move(impl)));
}

const std::vector<VideoTrackInfo>& MediaDecoder::VideoTracks() const { return m_Impl->videoTracks; }
const std::vector<AudioTrackInfo>& MediaDecoder::AudioTracks() const { return m_Impl->audioTracks; }
double MediaDecoder::DurationSeconds() const { return m_Impl->duration; }

void MediaDecoder::SetAudioTrackDecoding(int audioTrack, bool enabled)
{
    // An index out of range is ignored. Switching a track on affects packets read from now on, as
    // earlier ones were dropped; a track without a codec stays silent either way.
    if (audioTrack >= 0 && size_t(audioTrack) < m_Impl->audio.size())
        m_Impl->audio[size_t(audioTrack)].enabled = enabled;
}

void MediaDecoder::Next(Frame& out)
{
    m_Impl->Next(out);
}

bool MediaDecoder::Seek(double seconds)
{
    return m_Impl->Seek(seconds);
}
}
