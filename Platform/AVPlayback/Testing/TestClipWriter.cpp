/*
 * Builds small MP4 clips with known pictures and tones, so that decoded output can be checked
 * against what was put in. WriteTestClip opens an encoder per track, writes the header, encodes
 * all the video and then each audio track, and ends with the trailer; that order is fixed by the
 * muxer and the encoders. Writer owns every FFmpeg object and moves finished packets into the
 * file. MakeTestClipBytes wraps this in a temporary file and returns its contents, and
 * MakeSmallClipSet uses it for three variants.
 */
#include "Platform/AVPlayback/Testing/TestClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace avp_testing
{
namespace
{
    // Owns the FFmpeg objects of one clip. Everything starts null and the free calls accept null,
    // so WriteTestClip can return at any step and still release what it had made.
    struct Writer
    {
        AVFormatContext* format = nullptr;
        AVCodecContext* video = nullptr;
        AVStream* videoStream = nullptr;
        std::vector<AVCodecContext*> audio;
        std::vector<AVStream*> audioStreams;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        SwsContext* scaler = nullptr;

        ~Writer()
        {
            sws_freeContext(scaler);
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&video);
            for (AVCodecContext*& context : audio)
                avcodec_free_context(&context);
            if (format != nullptr)
            {
                // The output file hangs off the format context, so it has to be closed before the
                // context is freed.
                if (format->pb != nullptr)
                    avio_closep(&format->pb);
                avformat_free_context(format);
            }
        }

        // Moves every packet the encoder has ready into the file. Called after each frame sent,
        // and once more after the flush.
        bool Drain(AVCodecContext* codec, AVStream* stream)
        {
            for (;;)
            {
                const int result = avcodec_receive_packet(codec, packet);
                // EAGAIN means the encoder wants another frame, EOF that a flushed encoder is
                // empty; both are normal ends.
                if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                    return true;
                if (result < 0)
                    return false;
                // The encoder counts in its own time base, but the muxer may have replaced the
                // stream's when the header was written. At 25 frames a second and a stream base of
                // 1/12800, timestamp 1 becomes 512.
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // Takes over the packet's reference and leaves the packet blank, ready for the
                // next receive.
                if (av_interleaved_write_frame(format, packet) < 0)
                    return false;
            }
        }
    };

    // Returns false so that callers can report and leave in one statement; a null error just drops
    // the text.
    bool Fail(std::string* error, const char* text)
    {
        if (error)
            *error = text;
        return false;
    }

    // Fills a tightly packed RGB picture, three bytes a pixel: four coloured quadrants above a
    // grey band whose brightness tells the frame index.
    void Paint(std::vector<uint8_t>& rgb, int width, int height, int index)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t* p = &rgb[size_t(y * width + x) * 3];
                const int bandTop = height - kBandHeight;
                if (y >= bandTop)
                {
                    // Clamped because the narrowing to a byte would otherwise wrap; once 255 is
                    // reached, later frames share the same white band.
                    p[0] = p[1] = p[2] = uint8_t(std::min(255, index * kBandStep));
                    continue;
                }
                const bool right = x >= width / 2;
                const bool bottom = y >= bandTop / 2;
                static const uint8_t colours[4][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {235, 235, 235}};
                // Two bits pick the colour: bottom left is 2 + 0, the blue entry, and bottom right
                // is 2 + 1, the near-white one.
                const uint8_t* c = colours[(bottom ? 2 : 0) + (right ? 1 : 0)];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            }
    }
}

bool WriteTestClip(const std::string& path, const TestClip& clip, std::string* error)
{
    av_log_set_level(AV_LOG_QUIET);
    Writer w;
    // The format is named outright because the temporary path has no extension to guess it from.
    if (avformat_alloc_output_context2(&w.format, nullptr, "mp4", path.c_str()) < 0 || w.format == nullptr)
        return Fail(error, "no mp4 muxer");
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (videoCodec == nullptr || (audioCodec == nullptr && !clip.toneFrequencies.empty()))
        return Fail(error, "no encoder");

    if (clip.withVideo)
    {
        w.videoStream = avformat_new_stream(w.format, nullptr);
        w.video = avcodec_alloc_context3(videoCodec);
        w.video->width = clip.width;
        w.video->height = clip.height;
        w.video->pix_fmt = AV_PIX_FMT_YUV420P;
        w.video->time_base = AVRational{1, clip.framesPerSecond};
        w.video->framerate = AVRational{clip.framesPerSecond, 1};
        w.video->gop_size = 5;
        // Without B-frames, packets leave the encoder in display order.
        w.video->max_b_frames = 0;
        w.video->bit_rate = 2000000;
        // Fixes the quantiser at 2, a fine setting that keeps the flat colours close to what was
        // painted.
        w.video->flags |= AV_CODEC_FLAG_QSCALE;
        w.video->global_quality = FF_QP2LAMBDA * 2;
        // MP4 keeps codec setup data in its header rather than in the packets. The flag must be
        // set before the encoder opens, and the parameters copied after, when that data exists.
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
            w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.video, videoCodec, nullptr) < 0)
            return Fail(error, "video encoder refused");
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
        w.videoStream->avg_frame_rate = w.video->framerate;
    }

    for (size_t t = 0; t < clip.toneFrequencies.size(); ++t)
    {
        AVStream* stream = avformat_new_stream(w.format, nullptr);
        AVCodecContext* context = avcodec_alloc_context3(audioCodec);
        // Stored before anything can fail, so Writer frees the context even if the encoder refuses
        // to open.
        w.audio.push_back(context);
        w.audioStreams.push_back(stream);
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = clip.sampleRate;
        av_channel_layout_default(&context->ch_layout, clip.channels);
        context->bit_rate = 128000;
        context->time_base = AVRational{1, clip.sampleRate};
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(context, audioCodec, nullptr) < 0)
            return Fail(error, "audio encoder refused");
        avcodec_parameters_from_context(stream->codecpar, context);
        stream->time_base = context->time_base;
        // Tracks beyond the end of the language list simply stay untagged.
        if (t < clip.languages.size())
            av_dict_set(&stream->metadata, "language", clip.languages[t].c_str(), 0);
    }

    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot write the clip");
    if (avformat_write_header(w.format, nullptr) < 0)
        return Fail(error, "header refused");

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    w.scaler = sws_getContext(clip.width, clip.height, AV_PIX_FMT_RGB24, clip.width, clip.height, AV_PIX_FMT_YUV420P, SWS_POINT,
                              nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(size_t(clip.width * clip.height * 3));
    for (int i = 0; clip.withVideo && i < clip.frameCount; ++i)
    {
        Paint(rgb, clip.width, clip.height, i);
        // Drops the last picture's buffers, which the encoder may still reference, and resets the
        // fields, so format and size are set again each time.
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_YUV420P;
        w.frame->width = clip.width;
        w.frame->height = clip.height;
        if (av_frame_get_buffer(w.frame, 0) < 0)
            return Fail(error, "no frame memory");
        const uint8_t* source[1] = {rgb.data()};
        const int stride[1] = {clip.width * 3};
        sws_scale(w.scaler, source, stride, 0, clip.height, w.frame->data, w.frame->linesize);
        // Counted in frames, matching the encoder's time base of one frame.
        w.frame->pts = i;
        if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.videoStream))
            return Fail(error, "video encoding failed");
    }
    if (clip.withVideo)
    {
        // A null frame starts the flush, so that packets the encoder still holds come out.
        avcodec_send_frame(w.video, nullptr);
        if (!w.Drain(w.video, w.videoStream))
            return Fail(error, "video encoding failed");
    }

    // Makes the audio as long as the pictures: 5 frames at 25 a second and 48000 Hz give 9600
    // samples. Also needed without video, so framesPerSecond must not be 0.
    const int64_t totalSamples = int64_t(clip.sampleRate) * clip.frameCount / clip.framesPerSecond;
    for (size_t t = 0; t < w.audio.size(); ++t)
    {
        AVCodecContext* context = w.audio[t];
        // The encoder sets its frame size on opening and expects chunks of that length.
        const int chunk = context->frame_size > 0 ? context->frame_size : 1024;
        for (int64_t start = 0; start < totalSamples; start += chunk)
        {
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_FLTP;
            w.frame->sample_rate = clip.sampleRate;
            av_channel_layout_copy(&w.frame->ch_layout, &context->ch_layout);
            w.frame->nb_samples = chunk;
            if (av_frame_get_buffer(w.frame, 0) < 0)
                return Fail(error, "no frame memory");
            for (int c = 0; c < clip.channels; ++c)
            {
                float* out = reinterpret_cast<float*>(w.frame->data[c]);
                for (int s = 0; s < chunk; ++s)
                {
                    const int64_t n = start + s;
                    // The phase comes from the absolute sample number, so the tone runs on
                    // unbroken across chunks. The last chunk is padded with silence: 9600 samples
                    // in chunks of 1024 take 10, the tenth holding 384 of tone and 640 zeros.
                    out[s] = n < totalSamples ? float(0.5 * std::sin(2.0 * M_PI * clip.toneFrequencies[t] * double(n) / clip.sampleRate)) : 0.0f;
                }
            }
            w.frame->pts = start;
            if (avcodec_send_frame(context, w.frame) < 0 || !w.Drain(context, w.audioStreams[t]))
                return Fail(error, "audio encoding failed");
        }
        avcodec_send_frame(context, nullptr);
        if (!w.Drain(context, w.audioStreams[t]))
            return Fail(error, "audio encoding failed");
    }
    // Writes the index a reader needs to find the samples, so every encoder must be drained first.
    if (av_write_trailer(w.format) < 0)
        return Fail(error, "trailer refused");
    return true;
}

std::vector<unsigned char> MakeTestClipBytes(const TestClip& clip, std::string* error)
{
    // A writable array, since mkstemp replaces the X's in place.
    char path[] = "/tmp/avp-clip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // Only the reserved name is needed; the muxer opens the path itself.
    close(fd);
    std::vector<unsigned char> bytes;
    if (WriteTestClip(path, clip, error))
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs whether or not writing succeeded, so no temporary file stays behind. A failed write
    // returns empty bytes.
    std::remove(path);
    return bytes;
}

SmallClipSet MakeSmallClipSet()
{
    TestClip small;
    small.width = 32;
    small.height = 32;
    small.frameCount = 5;
    TestClip silent = small;
    // No tones means no audio stream at all, not a track of silence.
    silent.toneFrequencies.clear();
    TestClip twoTracks = small;
    twoTracks.toneFrequencies = {440.0, 660.0};
    twoTracks.languages = {"eng", "fra"};
    // Errors are not reported here; a clip that could not be made shows up as an empty vector.
    return {MakeTestClipBytes(small, nullptr), MakeTestClipBytes(silent, nullptr), MakeTestClipBytes(twoTracks, nullptr)};
}
}
