// tavrin-track: runs the face tracker over a folder of images (in name
// order) or a video file, prints every frame's status per face slot and the
// time track() took, optionally writes every frame with the tracked feature
// points drawn, and ends with timing statistics.
//
// The tracker resolves its data paths inside a data bundle. Without
// --bundle, the configuration path is taken as a path on disk (absolute or
// relative to the working directory) and the bundle is the root folder, so
// every path in the configuration resolves next to the configuration file.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/NeuralNet/Library.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceCore/Base/Utilities.h"
#include "FaceCore/TestSupport/FrameFormats.h"
#include "Tools/FrameReader/FrameReader.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    using KalethSDK::KalethTracker;

    // Indexed by the status values track() reports per face slot, so the order must follow them: 1
    // is "OK", the value the rest of this program tests for a tracked face.
    const char* const kStatusNames[] = {"OFF", "OK", "RECOVERING", "INIT"};

    const char* StatusName(int status)
    {
        // The range test comes before the lookup, so a value outside 0 to 3 prints as "?" and
        // never reads past the table.
        return status >= 0 && status <= 3 ? kStatusNames[status] : "?";
    }

    // Filled by Parse() and then read by main(). An empty string means the option was not given,
    // and main() picks its fallback from that.
    struct Settings
    {
        std::string input;
        std::string config;
        std::string data;
        std::string bundle;
        std::string pluginBundle;
        std::string output;
        int maxFaces = 1;
        int format = KalethTracker::BGR;
        // Negative means no limit. Parse() refuses values below 1, so the command line cannot set
        // this state explicitly.
        long frameLimit = -1;
        double fps = 0.0;   // 0: the video's rate, else 30
        bool ownClock = false;
        bool quiet = false;
    };

    // The stream is the caller's choice: --help prints to stdout as a normal result, a wrong
    // command line to stderr.
    void Usage(FILE* out)
    {
        std::fprintf(out,
                     "usage: tavrin-track [options] <image folder | video file>\n"
                     "  --data DIR        data folder holding tracker.cfg (the fixture folder)\n"
                     "  --config PATH     tracker configuration (default: <data>/tracker.cfg)\n"
                     "  --bundle DIR      data bundle: the configuration path is then relative to it\n"
                     "  --plugin-dir DIR  folder holding Frameworks/Vestrel.framework (default: this program's)\n"
                     "  --max-faces N     faces to track, 1-20 (default 1)\n"
                     "  --format NAME     pixel format fed to the tracker: RGB, BGR, LUMINANCE, RGBA, BGRA\n"
                     "                    (default BGR)\n"
                     "  --frames N        stop after N frames\n"
                     "  --fps F           time stamps advance 1000/F ms per frame (default: the video's\n"
                     "                    rate, 30 for images)\n"
                     "  --clock           let the tracker time the frames with its own clock instead\n"
                     "  --output DIR      write every frame with its feature points drawn (PNG)\n"
                     "  --quiet           no per-frame lines, only the summary\n");
    }

    // Accepts text only if strtol consumes all of it: "12" passes, while "12x" and "" fail. On
    // failure `out` keeps its old value. A number too large for long comes back as the nearest
    // limit and is accepted.
    bool ParseInt(const char* text, long& out)
    {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0')
            return false;
        out = value;
        return true;
    }

    // Returns 0 to go on, else the exit status.
    int Parse(int argc, char** argv, Settings& s)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            // Takes the argument after the current option and moves i past it, so the loop does
            // not see it again as an input. Whatever follows is taken, even if it starts with a
            // dash. At the end of the line it prints the error itself and returns null.
            auto value = [&](const char* name) -> const char* {
                if (i + 1 >= argc)
                {
                    std::fprintf(stderr, "tavrin-track: %s needs a value\n", name);
                    return nullptr;
                }
                return argv[++i];
            };
            long number = 0;
            if (arg == "-h" || arg == "--help")
            {
                Usage(stdout);
                // Negative stands for "help was shown": main() turns it into exit status 0, which
                // 0 here could not express because it means go on.
                return -1;
            }
            else if (arg == "--data" || arg == "--config" || arg == "--bundle" || arg == "--output" ||
                     arg == "--plugin-dir")
            {
                // The chain of conditionals below selects the member itself, not a copy, so one
                // assignment serves all five options. Giving an option twice keeps the last value.
                const char* v = value(arg.c_str());
                if (v == nullptr)
                    return 2;
                (arg == "--data" ? s.data : arg == "--config" ? s.config : arg == "--bundle" ? s.bundle
                 : arg == "--output" ? s.output : s.pluginBundle) = v;
            }
            else if (arg == "--max-faces" || arg == "--frames")
            {
                const char* v = value(arg.c_str());
                // The null test must come first, since ParseInt() reads the text at once.
                if (v == nullptr || !ParseInt(v, number) || number < 1)
                {
                    std::fprintf(stderr, "tavrin-track: %s needs a positive whole number\n", arg.c_str());
                    return 2;
                }
                // A count above kMaxFaces is lowered to it, not refused; the minimum is taken as
                // long, before the narrowing to int.
                if (arg == "--max-faces")
                    s.maxFaces = int(std::min(number, long(KalethTracker::kMaxFaces)));
                else
                    s.frameLimit = number;
            }
            else if (arg == "--format")
            {
                const char* v = value("--format");
                // The result is stored before it is tested, so a negative format can stand in the
                // settings, but only on the path that ends the program.
                if (v == nullptr || (s.format = TrackerTools::FormatFromName(v)) < 0)
                {
                    std::fprintf(stderr, "tavrin-track: unknown pixel format %s\n", v != nullptr ? v : "");
                    return 2;
                }
            }
            else if (arg == "--fps")
            {
                const char* v = value("--fps");
                char* end = nullptr;
                s.fps = v != nullptr ? std::strtod(v, &end) : 0.0;
                // `end` is looked at only once v is known to be non-null, as strtod has then set
                // it. The range is written as a negated "inside" test so that NaN, for which both
                // comparisons are false, is refused too.
                if (v == nullptr || end == v || *end != '\0' || !(s.fps > 0.0 && s.fps < 10000.0))
                {
                    std::fprintf(stderr, "tavrin-track: --fps needs a rate above 0\n");
                    return 2;
                }
            }
            else if (arg == "--clock")
                s.ownClock = true;
            else if (arg == "--quiet")
                s.quiet = true;
            else if (!arg.empty() && arg[0] == '-')
            {
                // Reached after the known options have been ruled out. An input whose name starts
                // with a dash therefore has to be written with a folder in front, such as ./-clip.
                std::fprintf(stderr, "tavrin-track: unknown option %s\n", arg.c_str());
                Usage(stderr);
                return 2;
            }
            else if (s.input.empty())
                s.input = arg;
            else
            {
                std::fprintf(stderr, "tavrin-track: more than one input given\n");
                return 2;
            }
        }
        // Checked after the loop, so options and input may come in any order.
        if (s.input.empty())
        {
            Usage(stderr);
            return 2;
        }
        // --config wins over --data, which serves only to build the default path: --data fix gives
        // fix/tracker.cfg. With --bundle, that default is looked up inside the bundle as well.
        if (s.config.empty())
        {
            if (s.data.empty())
            {
                std::fprintf(stderr, "tavrin-track: give --data or --config\n");
                return 2;
            }
            s.config = s.data + "/tracker.cfg";
        }
        return 0;
    }

    // Blue, green, red, as OpenCV images hold them. Annotate() wraps at five entries, so a change
    // in length must change its modulo too.
    const cv::Scalar kSlotColours[] = {{80, 220, 80}, {240, 170, 40}, {60, 120, 250}, {220, 80, 220}, {40, 220, 240}};

    // Draws straight into the given image, so the caller passes a copy. Both records and statuses
    // need at least `faces` entries. Slots without a tracked face get their label and nothing
    // else.
    void Annotate(cv::Mat& bgr, const std::vector<KalethSDK::FaceData>& records, const int* statuses, int faces)
    {
        const float w = float(bgr.cols), h = float(bgr.rows);
        for (int i = 0; i < faces; ++i)
        {
            // Slot 5 shares the colour of slot 0; the label tells them apart.
            const cv::Scalar colour = kSlotColours[i % 5];
            const KalethSDK::FaceData& record = records[size_t(i)];
            std::string label = "slot " + std::to_string(i) + " " + StatusName(statuses[i]);
            if (statuses[i] == 1 && record.featurePoints2D != nullptr)
            {
                // Points are normalised with y upwards.
                for (int g = KalethSDK::FDP::kFirstGroup; g <= KalethSDK::FDP::kLastGroup; ++g)
                    for (int n = 1; n <= KalethSDK::FDP::groupSize(g); ++n)
                    {
                        if (!record.featurePoints2D->FPIsDefined(g, n))
                            continue;
                        const float* p = record.featurePoints2D->getFPPos(g, n);
                        // Scales to pixels, flips y because image rows run downwards, and rounds
                        // by adding a half. On a 640x480 image, (0.25, 0.75) gives x = int(160.5)
                        // = 160 and y = int(120.5) = 120.
                        const cv::Point at(int(p[0] * w + 0.5f), int((1.0f - p[1]) * h + 0.5f));
                        cv::circle(bgr, at, 2, colour, cv::FILLED, cv::LINE_AA);
                    }
                // Unlike the points, the box is used as it stands, in pixels with no scaling or
                // flip.
                const CvRect& box = record.faceBoundingBox;
                if (box.width > 0)
                    cv::rectangle(bgr, cv::Rect(box.x, box.y, box.width, box.height), colour, 1, cv::LINE_AA);
                char quality[32];
                std::snprintf(quality, sizeof(quality), " q %.2f", double(record.trackingQuality));
                label += quality;
            }
            // One line per slot, 18 pixels apart: slot 0 has its baseline at y = 20, slot 2 at y =
            // 56.
            cv::putText(bgr, label, cv::Point(8, 20 + 18 * i), cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 1, cv::LINE_AA);
        }
    }

    // Takes its values by copy because it sorts them, leaving the caller's list in frame order.
    double Percentile(std::vector<double> values, double p)
    {
        // Must precede the rank below: size() - 1 on an empty list would wrap around to a huge
        // number.
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        // Nearest rank, without interpolation. For ten values, p = 95 gives int(8.55 + 0.5) = 9,
        // the largest, and p = 50 gives int(4.5 + 0.5) = 5, the sixth smallest.
        const size_t k = size_t(p / 100.0 * double(values.size() - 1) + 0.5);
        return values[std::min(k, values.size() - 1)];
    }
}

int main(int argc, char** argv)
{
    Settings s;
    const int parsed = Parse(argc, argv, s);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;

    std::string configPath = s.config;
    if (!s.bundle.empty())
    {
        Utilities::setDataBundle(s.bundle);
    }
    else
    {
        std::error_code ec;
        // Made absolute because the bundle becomes "/" and a relative path would be looked up from
        // there. Normalising works on the text alone and removes parts such as "a/..". The
        // error_code overload reports failure without throwing.
        configPath = fs::absolute(s.config, ec).lexically_normal().string();
        Utilities::setDataBundle("/");
    }
    // Used for the existence check and for messages. The tracker receives configPath, so the
    // bundle has to be set before this line and stay set while the tracker runs.
    const std::string resolved = Utilities::appendPath(configPath, Utilities::dataBundle());
    if (!fs::exists(resolved))
    {
        std::fprintf(stderr, "tavrin-track: no tracker configuration at %s\n", resolved.c_str());
        return 2;
    }
    if (!s.pluginBundle.empty())
        Qett::SetBundleResourceFolder(s.pluginBundle);
    // Done before the input is opened, so an unusable output folder ends the run before any
    // tracking. A folder that already exists is no error.
    if (!s.output.empty())
    {
        std::error_code ec;
        fs::create_directories(s.output, ec);
        if (ec)
        {
            std::fprintf(stderr, "tavrin-track: cannot create %s: %s\n", s.output.c_str(), ec.message().c_str());
            return 2;
        }
    }

    tools::FrameReader source;
    std::string openError;
    if (!source.Open(s.input, openError))
    {
        std::fprintf(stderr, "tavrin-track: %s\n", openError.c_str());
        return 2;
    }
    double fps = s.fps > 0.0 ? s.fps : source.VideoRate();
    // Catches a source that reports no usable rate, NaN included, and keeps the division in the
    // time stamp away from zero.
    if (!(fps > 0.0 && fps < 10000.0))
        fps = 30.0;

    std::printf("tavrin-track: %s, configuration %s, %d face(s), format %d, %s time stamps\n", s.input.c_str(),
                resolved.c_str(), s.maxFaces, s.format, s.ownClock ? "tracker clock" : "frame-rate");
    // Shows the header before the slow first frame even when stdout is a pipe or a file.
    std::fflush(stdout);

    KalethTracker tracker(configPath.c_str());
    // One record per slot. track() gets the bare pointer together with maxFaces, so the two must
    // agree.
    std::vector<KalethSDK::FaceData> records(size_t(s.maxFaces));
    std::vector<double> times;
    std::vector<long> okFrames(size_t(s.maxFaces), 0);
    double firstFrameMs = -1.0;
    cv::Mat bgr, fed;
    cv::Size lastSize;
    std::string name;
    long frame = 0;
    // Started after the tracker is constructed and the source opened, so the whole-run time leaves
    // both out.
    const auto runStart = std::chrono::steady_clock::now();
    std::vector<std::string> skipped;
    // The limit is tested before Next(), so no frame beyond it is read.
    while ((s.frameLimit < 0 || frame < s.frameLimit) && source.Next(bgr, name, &skipped))
    {
        // Skipped files do not advance `frame`, so frame numbers and time stamps count readable
        // images only.
        for (const std::string& file : skipped)
            std::fprintf(stderr, "tavrin-track: cannot read %s, skipped\n", file.c_str());
        skipped.clear();
        lastSize = bgr.size();
        // Kept outside the timed section, so the reported milliseconds are those of track() alone.
        TrackerTools::ConvertFromBgr(bgr, s.format, fed);
        // Computed from the frame number, not summed up, so rounding does not build up: at 30 fps,
        // frames 1, 2 and 3 get 33, 67 and 100 ms. With --clock, -1 is passed instead.
        const int64_t stamp = s.ownClock ? -1 : int64_t(double(frame) * 1000.0 / fps + 0.5);
        const auto t0 = std::chrono::steady_clock::now();
        // The stride and the buffer size both come from fed.step, the bytes from one row to the
        // next, so they hold for every pixel format and for padded rows.
        const int* statuses = tracker.track(fed.cols, fed.rows, reinterpret_cast<const char*>(fed.data),
                                            records.data(), s.format, 0, int(fed.step), stamp, s.maxFaces,
                                            fed.step * size_t(fed.rows));
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        // The first call also loads the data, and would distort the mean and the maximum if it
        // were kept with the others.
        if (frame == 0)
            firstFrameMs = ms;
        else
            times.push_back(ms);

        if (!s.quiet)
        {
            std::printf("frame %4ld %-18s %8.2f ms ", frame, name.c_str(), ms);
            for (int i = 0; i < s.maxFaces; ++i)
            {
                std::printf(" [%d] %-10s", i, StatusName(statuses[i]));
                if (statuses[i] == 1)
                    std::printf(" q %.2f", double(records[size_t(i)].trackingQuality));
            }
            std::printf("\n");
        }
        // The comparison adds 1 or 0, counting the frames each slot was tracked.
        for (int i = 0; i < s.maxFaces; ++i)
            okFrames[size_t(i)] += statuses[i] == 1;
        if (!s.output.empty())
        {
            cv::Mat annotated = bgr.clone();
            Annotate(annotated, records, statuses, s.maxFaces);
            char file[64];
            // Zero padding keeps name order equal to frame order: frame 7 becomes
            // /frame_00007.png. The leading slash joins it to the folder.
            std::snprintf(file, sizeof(file), "/frame_%05ld.png", frame);
            // A failed write is reported and the run goes on, so the statistics still come out.
            if (!cv::imwrite(s.output + file, annotated))
                std::fprintf(stderr, "tavrin-track: cannot write %s%s\n", s.output.c_str(), file);
        }
        ++frame;
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();

    // Status 1 tells an input without a readable frame from the setup errors, which return 2.
    if (frame == 0)
    {
        std::fprintf(stderr, "tavrin-track: no frame could be read from %s\n", s.input.c_str());
        return 1;
    }
    std::printf("\n%ld frame(s)", frame);
    std::printf(" of %dx%d", lastSize.width, lastSize.height);
    std::printf("; frames with the face tracked (OK):");
    for (int i = 0; i < s.maxFaces; ++i)
        std::printf(" slot %d: %ld", i, okFrames[size_t(i)]);
    std::printf("\nfirst frame (loads the data): %.2f ms\n", firstFrameMs);
    // A run of one frame leaves this list empty; the mean would then divide by zero and
    // max_element would have nothing to point at.
    if (!times.empty())
    {
        double sum = 0.0;
        for (double t : times)
            sum += t;
        std::printf("track() over the other %zu frame(s): mean %.2f ms, p50 %.2f ms, p95 %.2f ms, max %.2f ms\n",
                    times.size(), sum / double(times.size()), Percentile(times, 50.0), Percentile(times, 95.0),
                    *std::max_element(times.begin(), times.end()));
    }
    std::printf("whole run (reading, converting%s and tracking): %.2f s\n", s.output.empty() ? "" : ", drawing, writing",
                wallSeconds);
    if (!s.output.empty())
        std::printf("annotated frames written to %s\n", s.output.c_str());
    return 0;
}
