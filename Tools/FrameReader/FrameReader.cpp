/*
 * Hands out frames one by one from either a sorted list of image files or an open video. Open
 * clears the earlier state and fills one of the two sources; Next and VideoRate then choose their
 * path by whether m_Video is set. One index serves both, as the position in the list or as the
 * number in a video label. After a failed Open neither source is left, so Next returns false.
 */
#include "Tools/FrameReader/FrameReader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace tools
{
namespace
{
    namespace fs = std::filesystem;

    bool IsImageFile(const fs::directory_entry& entry)
    {
        std::string ext = entry.path().extension().string();
        // tolower is undefined for negative values, hence the cast for bytes above 127. Lowering
        // the case lets "A.PNG" match.
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tif" ||
                                           ext == ".tiff" || ext == ".pgm" || ext == ".ppm" || ext == ".webp");
    }
} // namespace

// Defaulted here because the header only declares cv::VideoCapture, and unique_ptr needs the
// complete type to delete it.
FrameReader::FrameReader() = default;
FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;

bool FrameReader::Open(const std::string& input, std::string& error)
{
    m_Files.clear();
    m_Video.reset();
    m_Index = 0;
    std::error_code ec;
    if (fs::is_directory(input, ec))
    {
        for (const auto& entry : fs::directory_iterator(input, ec))
            if (IsImageFile(entry))
                m_Files.push_back(entry.path().string());
        // Directory order is unspecified. The sort compares characters, so "frame10.png" comes
        // before "frame2.png".
        std::sort(m_Files.begin(), m_Files.end());
        if (m_Files.empty())
        {
            error = "no images in " + input;
            return false;
        }
        return true;
    }
    if (!fs::exists(input, ec))
    {
        error = input;
        error += " does not exist";
        return false;
    }
    // FFmpeg alone: the other backends OpenCV would try after it (image
    // sequences by pattern, GStreamer's pipelines) read names and contents
    // as instructions, and leak on the way when they cannot open a file.
    m_Video = std::make_unique<cv::VideoCapture>(input, cv::CAP_FFMPEG);
    if (!m_Video->isOpened())
    {
        m_Video.reset();
        error = "cannot open the video " + input;
        return false;
    }
    return true;
}

double FrameReader::VideoRate() const
{
    return m_Video ? m_Video->get(cv::CAP_PROP_FPS) : 0.0;
}

bool FrameReader::Next(cv::Mat& bgr, std::string& name, std::vector<std::string>* skipped)
{
    if (m_Video)
    {
        if (!m_Video->read(bgr) || bgr.empty())
            return false;
        // Formatted into a buffer: GCC 12 misreads the string operators'
        // copies here as overlapping.
        char label[32];
        std::snprintf(label, sizeof(label), "#%zu", m_Index++);
        name.assign(label);
        return true;
    }
    while (m_Index < m_Files.size())
    {
        // The index moves on before decoding, so an unreadable file is passed once and not tried
        // again.
        const std::string& file = m_Files[m_Index++];
        bgr = cv::imread(file, cv::IMREAD_COLOR);
        name = fs::path(file).filename().string();
        if (!bgr.empty())
            return true;
        // Receives the full path, whereas `name` holds just the file name.
        if (skipped != nullptr)
            skipped->push_back(file);
    }
    return false;
}
} // namespace tools
