#pragma once
// Camera frames for the command-line tools: a folder of images (taken in
// name order) or a video file (read by OpenCV's FFmpeg backend only),
// decoded by OpenCV to BGR, and converted to the pixel layout a tool feeds
// onwards.
//
// Errors are messages, never exceptions: Open says why it refused (a
// missing input, a folder without images, a video OpenCV cannot open) and
// Next skips, with a message, a folder image that cannot be decoded.
//
// Ownership: the reader owns the open video; the images it returns are the
// caller's. One thread at a time.
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace cv { class VideoCapture; }

namespace tools
{
class FrameReader
{
public:
    FrameReader();
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;

    // A folder (its image files, in name order) or a video file. False with
    // `error` set when there is nothing to read.
    bool Open(const std::string& input, std::string& error);

    // The video's frame rate; 0 for a folder or when the video has none.
    double VideoRate() const;

    // The next frame as BGR and a label (the file name, or "#index" for a
    // video frame). False at the end. A folder image that cannot be read is
    // skipped; its name goes to `skipped` when given.
    bool Next(cv::Mat& bgr, std::string& name, std::vector<std::string>* skipped = nullptr);

private:
    std::vector<std::string> m_Files;
    std::unique_ptr<cv::VideoCapture> m_Video;
    size_t m_Index = 0;
};
} // namespace tools
