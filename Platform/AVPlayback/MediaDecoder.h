#pragma once
// Demuxing and decoding over FFmpeg: opens a clip from a path or URL, or
// from a byte source (the custom I/O path a client serves), describes its
// video and audio tracks, and decodes in stream order: the first video
// track into 32-bit BGRA pixel buffers (libswscale), audio tracks into
// planar float samples at the track's own rate and channel count
// (libswresample).
//
// Ownership: the decoder owns its FFmpeg state; a decoded frame owns one
// reference on its pixel buffer.
// Threads: one thread at a time per decoder; a byte source is called on the
// decoding thread.
// Failures: Open answers null with a message; Next answers kEnd or kError;
// a malformed clip never crashes (the FFmpeg reads are bounded by the byte
// source's size).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cvstub { class PixelBuffer; }

namespace avp
{
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Total bytes; negative when unknown.
    virtual int64_t Size() = 0;
    // Bytes read at offset (fewer at the end, 0 past it), or -1 on failure.
    virtual int64_t ReadAt(int64_t offset, uint8_t* buffer, int64_t size) = 0;
};

struct VideoTrackInfo
{
    int trackID = 0;
    int width = 0;
    int height = 0;
    // Sample aspect ratio; 0 when the clip gives none.
    int pixelAspectHorizontal = 0;
    int pixelAspectVertical = 0;
    int32_t naturalTimeScale = 0;
    double durationSeconds = 0;
    double nominalFrameRate = 0;
    // Bits per second.
    double estimatedDataRate = 0;
    // Four-character code of the picture's layout ('BGRA' for one with
    // alpha in 32 bits, 'yuv2' otherwise) and its bit depth.
    uint32_t mediaSubType = 0;
    int depth = 24;
    bool decodable = false;
};

struct AudioTrackInfo
{
    int trackID = 0;
    int channels = 0;
    double sampleRate = 0;
    double durationSeconds = 0;
    std::string languageCode;
    bool decodable = false;
};

class MediaDecoder
{
public:
    enum FrameKind
    {
        kFrameVideo,
        kFrameAudio,
        kFrameEnd,
        kFrameError,
    };
    struct Frame
    {
        FrameKind kind = kFrameEnd;
        int audioTrack = -1;     // index into AudioTracks()
        double time = 0;         // presentation time, seconds
        double duration = 0;     // seconds
        cvstub::PixelBuffer* image = nullptr;  // video; one reference, released by ~Frame
        std::vector<std::vector<float>> planes;  // audio, one plane a channel
        int frameCount = 0;                      // audio frames a plane
        Frame() = default;
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        Frame(Frame&& other) noexcept;
        Frame& operator=(Frame&& other) noexcept;
        // Hands the image to the caller (who releases it).
        cvstub::PixelBuffer* TakeImage();
    };

    static std::unique_ptr<MediaDecoder> Open(const std::string& pathOrURL, std::string* error);
    static std::unique_ptr<MediaDecoder> Open(std::shared_ptr<ByteSource> source, std::string* error);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    const std::vector<VideoTrackInfo>& VideoTracks() const;
    const std::vector<AudioTrackInfo>& AudioTracks() const;
    double DurationSeconds() const;

    // Audio tracks are not decoded unless enabled (the default is off).
    void SetAudioTrackDecoding(int audioTrack, bool enabled);
    // The next decoded frame in stream order.
    void Next(Frame& out);
    // Back to the key frame at or before seconds; decoders are flushed.
    bool Seek(double seconds);

private:
    struct Impl;
    explicit MediaDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_Impl;
};
}
