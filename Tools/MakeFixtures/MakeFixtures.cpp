// tavrin-make-fixtures: writes the tracker's fixture data folder (tiny
// networks that respond to the frame, the fixture face model, configuration)
// and a synthetic clip for it: a face that appears, stays, disappears for a
// while and comes back, as PNG images and optionally as one video file.
// A drawn face (--face closed|open) comes with a label image per frame, the
// true region of every feature, for tests that check where makeup lands.

#include "FaceCore/TestSupport/TrackerFixtures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
    namespace fs = std::filesystem;

    // Takes the stream because the text serves two cases: asked-for help goes to stdout with exit
    // status 0, while a bad command line prints it to stderr with status 2.
    void Usage(FILE* out)
    {
        std::fprintf(out,
                     "usage: tavrin-make-fixtures [options] <output folder>\n"
                     "  writes <output>/data (tracker.cfg and its data) and <output>/clip (frame_NNNN.png)\n"
                     "  --face STYLE     plain (default), closed or open: a face of real proportions with\n"
                     "                   a closed or open mouth, and <output>/labels (frame_NNNN.png, one\n"
                     "                   byte of region bits per pixel: 1 face, 2 lips, 4 mouth opening,\n"
                     "                   8 eye opening, 16 brow, 32 cheek, 64 lid)\n"
                     "  --faces N        faces in the data and the clip, 1-%d (default 1)\n"
                     "  --frames N       clip length (default 60)\n"
                     "  --size WxH       frame size (default 640x480)\n"
                     "  --video FILE     also write the clip as a video (Motion-JPEG in AVI)\n"
                     "  --fps F          video frame rate (default 30)\n"
                     "  --no-pupils --no-ears --no-model --two-stage   leave pieces out / add the second stage\n",
                     TrackerFixtures::kMaxFaceCount);
    }

    // Accepts a whole decimal number from 1 to 100000 and writes it to out. On failure out keeps
    // its old value, so callers must test the result before relying on it.
    bool ParsePositive(const char* text, int& out)
    {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        // end == text catches text without digits, including an empty argument, and the check of
        // *end rejects leftovers, so "12x" fails. A number too large for long needs no errno
        // check: strtol then returns its extreme value, which the range test refuses.
        if (end == text || *end != '\0' || v < 1 || v > 100000)
            return false;
        out = int(v);
        return true;
    }
}

// The whole command line is parsed before anything is written, so a bad argument leaves the output
// folder untouched. Exit status is 0 on success, 1 when something cannot be written and 2 for bad
// arguments.
int main(int argc, char** argv)
{
    TrackerFixtures::Options options;
    int frames = 60, width = 640, height = 480;
    double fps = 30.0;
    std::string out, video;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches none of its branches and ends in
        // the final else, reported as an unexpected argument. The ++i in the branches is therefore
        // always within argv.
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help")
        {
            Usage(stdout);
            return 0;
        }
        else if (arg == "--faces" && hasValue)
        {
            // The order matters: the upper limit is compared only after the parse has stored a new
            // value.
            if (!ParsePositive(argv[++i], options.faceCount) || options.faceCount > TrackerFixtures::kMaxFaceCount)
            {
                std::fprintf(stderr, "tavrin-make-fixtures: --faces takes 1 to %d\n", TrackerFixtures::kMaxFaceCount);
                return 2;
            }
        }
        else if (arg == "--frames" && hasValue)
        {
            if (!ParsePositive(argv[++i], frames))
            {
                std::fprintf(stderr, "tavrin-make-fixtures: --frames takes a positive number\n");
                return 2;
            }
        }
        else if (arg == "--size" && hasValue)
        {
            // Both numbers must be read, so "640" alone gives 1 and is refused. The upper bound
            // also limits how much memory a frame can take.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 || width > 8192 ||
                height > 8192)
            {
                std::fprintf(stderr, "tavrin-make-fixtures: --size takes WxH, 64 to 8192 each\n");
                return 2;
            }
        }
        else if (arg == "--face" && hasValue)
        {
            const std::string style = argv[++i];
            if (style == "plain")
                options.face = TrackerFixtures::FaceStyle::Plain;
            else if (style == "closed")
                options.face = TrackerFixtures::FaceStyle::Closed;
            else if (style == "open")
                options.face = TrackerFixtures::FaceStyle::Open;
            else
            {
                std::fprintf(stderr, "tavrin-make-fixtures: --face takes plain, closed or open\n");
                return 2;
            }
        }
        else if (arg == "--video" && hasValue)
            video = argv[++i];
        else if (arg == "--fps" && hasValue)
        {
            fps = std::atof(argv[++i]);
            // Written as a negated range so that NaN, which atof can return for "nan", fails too.
            // Text that is no number becomes 0 and is refused here as well.
            if (!(fps > 0.0 && fps <= 1000.0))
            {
                std::fprintf(stderr, "tavrin-make-fixtures: --fps takes a rate above 0\n");
                return 2;
            }
        }
        else if (arg == "--no-pupils")
            options.pupils = false;
        else if (arg == "--no-ears")
            options.ears = false;
        else if (arg == "--no-model")
            options.faceModel = false;
        else if (arg == "--two-stage")
            options.twoStage = true;
        else if (!arg.empty() && arg[0] != '-' && out.empty())
            out = arg;
        else
        {
            std::fprintf(stderr, "tavrin-make-fixtures: unexpected argument %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (out.empty())
    {
        Usage(stderr);
        return 2;
    }

    TrackerFixtures::DataFolder written;
    std::string error;
    // The same options later drive the clip's face count and style, which keeps the data and the
    // images in step.
    if (!TrackerFixtures::WriteDataFolder(out + "/data", options, &written, &error))
    {
        std::fprintf(stderr, "tavrin-make-fixtures: %s\n", error.c_str());
        return 1;
    }

    // Face 0 follows the demonstration script scaled to the clip length;
    // further faces come in a few frames later each and stay.
    const int appear = frames / 12, disappear = frames * 5 / 12, gap = frames / 4;
    // The default 60 frames give 5, 25 and 15 here. The divisions round down, so with fewer than
    // 12 frames appear is 0.
    const TrackerFixtures::Clip first = TrackerFixtures::AppearDisappearClip(frames, appear, disappear, gap);
    const std::string clipFolder = out + "/clip", labelFolder = out + "/labels";
    const bool labelled = options.face != TrackerFixtures::FaceStyle::Plain;
    // Both folders are emptied first, so a shorter clip leaves no frames of an earlier run behind.
    // The label folder goes even for a plain face, since old labels would not belong to the new
    // images.
    for (const std::string& folder : {clipFolder, labelFolder})
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (folder == labelFolder && !labelled)
            continue;
        fs::create_directories(folder, ec);
        // Tests the code rather than the return value, because create_directories also returns
        // false when the folder already exists. It overwrites any error left by remove_all.
        if (ec)
        {
            std::fprintf(stderr, "tavrin-make-fixtures: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
    }
    cv::VideoWriter writer;
    // Opened only after the folders are cleared, so a video placed inside the clip folder is not
    // deleted again.
    if (!video.empty() &&
        !writer.open(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(width, height), true))
    {
        std::fprintf(stderr, "tavrin-make-fixtures: cannot write the video %s\n", video.c_str());
        return 1;
    }
    std::string script;
    for (int f = 0; f < frames; ++f)
    {
        std::vector<bool> present(size_t(options.faceCount), false);
        present[0] = first[size_t(f)][0];
        // Each further face comes in three frames after the one before and has no gap: with 60
        // frames face 1 starts at frame 8 and face 2 at 11. In a 6-frame clip face 2 would start
        // at frame 6, past the end, and is never seen.
        for (int k = 1; k < options.faceCount; ++k)
            present[size_t(k)] = f >= appear + 3 * k;
        script += present[0] ? '#' : '.';
        const TrackerFixtures::Frame frame = TrackerFixtures::MakeFrame(
            width, height, KalethSDK::KalethTracker::BGR, options.faceCount, present, options.face);
        // The Mat borrows the frame's pixels without copying, so frame must outlive image. The
        // cast is needed because the constructor takes a non-const pointer; the pixels are only
        // read. widthStep carries any row padding.
        const cv::Mat image(frame.height, frame.width, CV_8UC3, const_cast<uint8_t*>(frame.data()),
                            size_t(frame.widthStep));
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%04d.png", f);
        if (!cv::imwrite(clipFolder + name, image))
        {
            std::fprintf(stderr, "tavrin-make-fixtures: cannot write %s%s\n", clipFolder.c_str(), name);
            return 1;
        }
        if (labelled)
        {
            // Uses the same presence flags and style as the image above, so each label matches its
            // frame. PNG is lossless, which keeps the region bits exact.
            std::vector<uint8_t> labels =
                TrackerFixtures::MakeLabels(width, height, options.faceCount, present, options.face);
            const cv::Mat labelImage(height, width, CV_8U, labels.data());
            if (!cv::imwrite(labelFolder + name, labelImage))
            {
                std::fprintf(stderr, "tavrin-make-fixtures: cannot write %s%s\n", labelFolder.c_str(), name);
                return 1;
            }
        }
        // The writer is open only when --video was given. Its destructor finishes the file when
        // main returns.
        if (writer.isOpened())
            writer.write(image);
    }
    std::printf("tavrin-make-fixtures: data folder %s (configuration %s%s)\n", written.folder.c_str(),
                written.configPath.c_str(), written.earsWritten ? ", with ear cascades" : "");
    // Without a video both trailing strings are empty and the line ends after the clip folder.
    std::printf("tavrin-make-fixtures: clip of %d frames %dx%d in %s%s%s\n", frames, width, height,
                clipFolder.c_str(), video.empty() ? "" : " and ", video.c_str());
    std::printf("tavrin-make-fixtures: face 0 per frame (# present, . absent): %s\n", script.c_str());
    return 0;
}
