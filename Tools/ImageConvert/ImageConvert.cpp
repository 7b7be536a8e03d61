// tavrin-image-convert: runs a PNG through the engine's CPU image paths so a
// person can look at the result. The image is read as RGBA8, blitted into
// the asked format (scaled with the asked mode), and blitted back to RGBA8
// to be written out.
//
//   tavrin-image-convert [--format NAME] [--size WxH] [--mode copy|point|bilinear|hq]
//                        [--flip] INPUT OUTPUT.png
//
// NAME is a GraphicsFormat name (RGBA8_UNorm, B5G6R5_UNorm, RGBA4_UNorm,
// RGB9E5_UFloat, RGBA16_SFloat, ...). INPUT is a PNG file, or
// "pattern:WxH" for a test card of four coloured quadrants.
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    struct NamedFormat
    {
        const char* name;
        GraphicsFormat format;
    };
    // The names and values expand from one list, so a format added to TAVRIN_GRAPHICS_FORMATS is
    // accepted here without further change. ParseFormat compares exactly, including case.
    const NamedFormat kFormats[] = {
#define TAVRIN_TOOL_FORMAT(name, value) { #name, GraphicsFormat(value) },
        TAVRIN_GRAPHICS_FORMATS(TAVRIN_TOOL_FORMAT)
#undef TAVRIN_TOOL_FORMAT
    };

    bool ParseFormat(const char* text, GraphicsFormat& out)
    {
        for (const NamedFormat& f : kFormats)
            if (std::strcmp(f.name, text) == 0)
            {
                out = f.format;
                return true;
            }
        return false;
    }

    // Both numbers must be present and above zero. The outputs may already be overwritten when
    // this returns false, so callers stop at that point.
    bool ParseSize(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0; }

    bool ParseMode(const char* text, ImageBlitMode& mode)
    {
        const std::pair<const char*, ImageBlitMode> kModes[] = { { "copy", kImageBlitCopy }, { "point", kImageBlitPointScale },
                                                                 { "bilinear", kImageBlitBilinearScale }, { "hq", kImageBlitHighQualityScale } };
        for (const auto& m : kModes)
            if (std::strcmp(m.first, text) == 0)
            {
                mode = m.second;
                return true;
            }
        return false;
    }

    // Returns 2, the exit status for a command line that can't be used. Run returns 1 when
    // reading, converting or writing fails.
    int Usage()
    {
        std::fprintf(stderr, "usage: tavrin-image-convert [--format NAME] [--size WxH] [--mode copy|point|bilinear|hq] [--flip] INPUT OUTPUT.png\n"
                             "INPUT is a PNG file or pattern:WxH\n");
        return 2;
    }

    // The quadrant index is 2 for the lower half plus 1 for the right half: in a 4x4 card, x = 3,
    // y = 1 gives 1, green. With an odd size the lower and right parts get the extra row or
    // column. The channels are in RGBA order, unlike OpenCV's usual BGRA.
    cv::Mat TestCard(int w, int h)
    {
        cv::Mat m(h, w, CV_8UC4);
        const cv::Vec4b kQuadrants[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 128 } };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m.at<cv::Vec4b>(y, x) = kQuadrants[(y >= h / 2) * 2 + (x >= w / 2)];
        return m;
    }

    int Run(int argc, char** argv)
    {
        GraphicsFormat format = kFormatRGBA8_UNorm;
        ImageBlitMode mode = kImageBlitBilinearScale;
        // Zero stands for "no --size given". ParseSize refuses zero, so the two cases can't be
        // confused.
        int outW = 0, outH = 0;
        bool flip = false;
        const char* paths[2] = { nullptr, nullptr };
        int pathCount = 0;
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            // An option that is the last argument, with no value after it, fails this test and
            // those below, and ends in Usage because it starts with a dash.
            if (a == "--format" && i + 1 < argc)
            {
                if (!ParseFormat(argv[++i], format))
                {
                    std::fprintf(stderr, "unknown format %s\n", argv[i]);
                    return 2;
                }
            }
            else if (a == "--size" && i + 1 < argc)
            {
                if (!ParseSize(argv[++i], outW, outH))
                    return Usage();
            }
            else if (a == "--mode" && i + 1 < argc)
            {
                if (!ParseMode(argv[++i], mode))
                    return Usage();
            }
            else if (a == "--flip")
                flip = true;
            else if (pathCount < 2 && (a.empty() || a[0] != '-'))
                paths[pathCount++] = argv[i];
            else
                return Usage();
        }
        if (pathCount != 2)
            return Usage();

        cv::Mat rgba;
        int pw = 0, ph = 0;
        if (std::strncmp(paths[0], "pattern:", 8) == 0)
        {
            // Skips the eight characters of the prefix, so "pattern:64x32" is parsed as "64x32".
            if (!ParseSize(paths[0] + 8, pw, ph))
                return Usage();
            rgba = TestCard(pw, ph);
        }
        else
        {
            // IMREAD_UNCHANGED keeps the alpha channel and 16-bit depth, which the default mode
            // would discard.
            cv::Mat read = cv::imread(paths[0], cv::IMREAD_UNCHANGED);
            if (read.empty())
            {
                std::fprintf(stderr, "cannot read %s\n", paths[0]);
                return 1;
            }
            // Dividing by 257 maps the 16-bit range exactly onto 8 bits: 65535 becomes 255.
            if (read.depth() != CV_8U)
                read.convertTo(read, CV_8U, read.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
            // Indexed by the channel count: a picture with 3 channels takes the BGR entry, one
            // with 4 the BGRA entry.
            const int codes[5] = { -1, cv::COLOR_GRAY2RGBA, -1, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA };
            cv::cvtColor(read, rgba, codes[read.channels()]);
        }
        if (outW == 0)
        {
            outW = rgba.cols;
            outH = rgba.rows;
        }

        // Built on rgba's own pixel pointer and row step, so rgba must stay alive and unresized
        // while `input` is in use.
        const ImageReference input(rgba.cols, rgba.rows, int32_t(rgba.step[0]), kFormatRGBA8_UNorm, rgba.data);
        Image converted(outW, outH, format);
        if (converted.GetImageData() == nullptr)
        {
            std::fprintf(stderr, "%s is not a CPU image format\n", GetFormatString(format).c_str());
            return 1;
        }
        // In copy mode the output may be larger than the input; pixels the blit doesn't reach then
        // stay transparent black.
        converted.ClearImage(ColorRGBA32(0, 0, 0, 0), kImageClearAll);
        if (flip)
            converted.BlitImageFlipY(0, 0, input);
        // Skipped for a flipped copy, because BlitImageFlipY has already placed the turned picture
        // and this would lay the upright one over it. In the scaling modes the blit runs first and
        // FlipImageY turns the result afterwards.
        if (!flip || mode != kImageBlitCopy)
            converted.BlitImage(input, mode);
        if (flip && mode != kImageBlitCopy)
            converted.FlipImageY();

        cv::Mat back(outH, outW, CV_8UC4, cv::Scalar::all(0));
        ImageReference output(outW, outH, int32_t(back.step[0]), kFormatRGBA8_UNorm, back.data);
        // Both images have the same size, so a plain copy is enough and only the format changes.
        // The pixels land in `back`, where cvtColor picks them up.
        output.BlitImage(converted, kImageBlitCopy);
        cv::Mat bgra;
        // imwrite expects BGRA order; without this step red and blue would be swapped in the file.
        cv::cvtColor(back, bgra, cv::COLOR_RGBA2BGRA);
        if (!cv::imwrite(paths[1], bgra))
        {
            std::fprintf(stderr, "cannot write %s\n", paths[1]);
            return 1;
        }
        std::printf("%dx%d -> %dx%d %s, %llu bytes in that format\n", rgba.cols, rgba.rows, outW, outH,
                    GetFormatString(format).c_str(), (unsigned long long)ComputeMipmapSize(outW, outH, format));
        return 0;
    }
}

int main(int argc, char** argv)
{
    MemoryManager::StaticInitialize();
    FloatToHalfConverter::InitializePrecomputeTables();
    // Run is a separate function so that its images are destroyed on return, before the memory
    // manager is taken down. The manager and the half-float tables are set up before it starts.
    const int result = Run(argc, argv);
    MemoryManager::StaticDestroy();
    return result;
}
