// Seeds of the frame reader's fuzz target: a small PNG and JPEG of four
// colours (form byte 0) and a short MJPEG video (form byte 1), written with
// OpenCV's own encoders.
#include "cmake/FuzzSeedWriter.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <iterator>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(40, 200, 60));
    picture(cv::Rect(0, 0, 4, 4)).setTo(cv::Scalar(230, 40, 40));
    picture(cv::Rect(4, 4, 4, 4)).setTo(cv::Scalar(50, 70, 220));
    for (const char* extension : {".png", ".jpg"})
    {
        std::vector<uint8_t> bytes;
        if (!cv::imencode(extension, picture, bytes))
            return 1;
        bytes.insert(bytes.begin(), uint8_t(0));
        if (!fuzzseeds::WriteSeed(argv[1], std::string("image") + extension, bytes))
            return 1;
    }
    char pattern[] = "/tmp/tavrin-frame-reader-seed-XXXXXX.avi";
    const int fd = mkstemps(pattern, 4);
    if (fd < 0)
        return 1;
    close(fd);
    {
        cv::VideoWriter writer(pattern, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, picture.size());
        if (!writer.isOpened())
            return 1;
        for (int i = 0; i < 3; ++i)
            writer.write(picture);
    }
    std::ifstream in(pattern, std::ios::binary);
    std::vector<uint8_t> bytes{uint8_t(1)};
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(pattern);
    return fuzzseeds::WriteSeed(argv[1], "video.avi", bytes) ? 0 : 1;
}
