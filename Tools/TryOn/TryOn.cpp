// tavrin-tryon: a Linux host application of the library. It lays out an
// application folder (the engine's data folder as its Data, the templates
// and the tracker's data under Data/Raw), starts the engine through the
// host interface (provider -> makeup engine -> the engine's start-up ->
// application controller), turns the main run loop so the display link
// drives the engine's frames, and feeds camera frames into the frame
// provider from a feeder thread, one per frame. Commands go through the
// host interface: one effect (a lipstick by default) or a look of several
// is created from the templates, each shown when OnEffectCreated reports
// it; the first is optionally hidden, refreshed with another colour and
// removed, and all are cleared, at given frames. Every presented frame (or
// every Nth) is written as a PNG; every observer event is printed with the
// frame it arrived in; per-frame times and their mean, median and p95 close
// the run, and, when asked, how much the process's memory grew from a given
// frame on (the heap in use and the resident set).
//
// Exit status: 0 when the run went through, 1 when the engine did not start
// or no frame was fed, 2 on bad arguments.
#include "FaceCore/TestSupport/FrameFormats.h"
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Tools/RenderScene/PngFile.h"
#include "Tools/TryOn/DrawTraceFile.h"
#include "Tools/TryOn/FrameFeeder.h"
#include "Tools/TryOn/TryOnHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the command line asked for. A frame number of -1 means "not at all": the main loop counts
// from 0 and compares for equality, and ParseLong refuses negative numbers, so -1 can only be the
// default.
struct Settings
{
    std::string input;
    std::string trackerData;
    std::string engineData;
    std::string output;
    std::string application;
    std::string feature;
    std::string finish;
    // --effect NAME[:FINISH], in order; empty: one effect from --feature and
    // --finish.
    std::vector<std::pair<std::string, std::string>> effects;
    // Null leaves the templates' own colours as they are.
    std::shared_ptr<tavrin::Color> colour;
    // Parse makes sure this is set whenever refreshAt is, because Recolour dereferences it.
    std::shared_ptr<tavrin::Color> refreshColour;
    int layout = KalethSDK::KalethTracker::RGBA;
    // -1 feeds the clip to its end.
    long frameLimit = -1;
    // At least 1, which Parse enforces: the main loop takes the frame number modulo this.
    long every = 1;
    long createAt = 0;
    long hideAt = -1;
    long showAt = -1;
    long refreshAt = -1;
    long removeAt = -1;
    long clearAt = -1;
    long memoryFrom = -1;
    bool metal = false;
    std::string trace;
    bool quiet = false;
    bool withoutElements = false;
};

// Goes to stdout when help was asked for and to stderr after a mistake. The defaults named in the
// text repeat the initial values in Settings, so the two have to change together.
void Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: tavrin-tryon [options] <image folder | video file>\n"
                 "  --data DIR          the tracker's data folder (holds tracker.cfg)\n"
                 "  --engine-data DIR   the engine's data folder (default: makeup-data-folder beside bin/)\n"
                 "  --output DIR        write presented frames there as PNG (frame_NNNNN.png)\n"
                 "  --every N           write every Nth presented frame (default 1)\n"
                 "  --app DIR           the application folder to lay out (default: a temporary one)\n"
                 "  --format NAME       camera layout fed: RGBA, BGRA, RGB, BGR, LUMINANCE, NV12, I420 (default RGBA)\n"
                 "  --feature NAME      the lipstick template (default: the first lipstick in features.json)\n"
                 "  --finish NAME       a finish template (default: none)\n"
                 "  --effect NAME[:FINISH]\n"
                 "                      a feature template (and finish) to wear; repeat for a look. The\n"
                 "                      commands below name the first effect (default: --feature, --finish)\n"
                 "  --color R,G,B[,A]   the colour of every effect's elements, 0-1 each\n"
                 "  --create-at N       frame the create command goes in (default 0)\n"
                 "  --hide-at N, --show-at N, --remove-at N\n"
                 "                      frames the hide, display again and remove commands go in\n"
                 "  --clear-at N        frame the command removing every effect goes in\n"
                 "  --refresh-at N      frame the refresh command goes in, with --refresh-color\n"
                 "  --refresh-color R,G,B[,A]\n"
                 "  --frames N          stop after N frames\n"
                 "  --memory-from N     report how much the heap in use and the resident memory grew from\n"
                 "                      frame N to the end\n"
                 "  --without-elements  create the effect with the template's elements left out: the command\n"
                 "                      road and the observers without compositing\n"
                 "  --quiet             no per-frame lines\n"
                 "  --metal             render on the Metal device (in memory: draws are recorded, not rasterised); frames are read back through it\n"
                 "  --trace FILE        write each frame's render passes and draws (program, bound textures) to FILE\n");
}

// Takes a whole decimal number of 0 or more and nothing after it: "12" passes, while "", "12x" and
// "-1" are refused. `out` is written only on success, so a refused value leaves the default in
// place.
bool ParseLong(const char* text, long& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0)
        return false;
    out = value;
    return true;
}

// Reads three or four comma-separated numbers, or returns null. "0.2,0.3,0.9" stops at the end of
// the text with count 3 and keeps the preset alpha of 1; "1,0.5" stops with count 2 and is
// refused.
std::shared_ptr<tavrin::Color> ParseColour(const char* text)
{
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int count = 0;
    const char* at = text;
    while (count < 4)
    {
        char* end = nullptr;
        const float value = std::strtof(at, &end);
        // Written as a negated range test so that NaN, which strtof accepts and which fails every
        // comparison, is refused too.
        if (end == at || !(value >= 0.0f && value <= 1.0f))
            return nullptr;
        c[count++] = value;
        if (*end == '\0')
            break;
        if (*end != ',')
            return nullptr;
        at = end + 1;
    }
    if (count < 3)
        return nullptr;
    return std::make_shared<tavrin::Color>(c[0], c[1], c[2], c[3]);
}

// Returns 0 to go on, else the exit status (-1: help shown).
int Parse(int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* v = nullptr;
        // Moves `i` on to the value, so the loop does not read it again as an option or as the
        // input. The value is taken as it stands, even when it starts with a dash.
        auto needValue = [&]() -> bool {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "tavrin-tryon: %s needs a value\n", arg.c_str());
                return false;
            }
            v = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help")
        {
            Usage(stdout);
            return -1;
        }
        if (arg == "--metal")
        {
            s.metal = true;
            continue;
        }
        if (arg == "--quiet" || arg == "--without-elements")
        {
            (arg == "--quiet" ? s.quiet : s.withoutElements) = true;
            continue;
        }
        // The options without a value were handled above, so whatever else starts with a dash
        // takes one. The value is fetched before the name is looked up: an unknown option at the
        // very end is reported as needing a value.
        if (!arg.empty() && arg[0] == '-')
        {
            if (!needValue())
                return 2;
            // Both tables point straight into `s`, so a plain text or number option needs only an
            // entry here and a field in Settings.
            std::map<std::string, std::string*> texts = {{"--data", &s.trackerData}, {"--engine-data", &s.engineData},
                                                         {"--output", &s.output},    {"--app", &s.application},
                                                         {"--feature", &s.feature},  {"--finish", &s.finish},
                                                         {"--trace", &s.trace}};
            std::map<std::string, long*> numbers = {{"--every", &s.every},         {"--create-at", &s.createAt},
                                                    {"--hide-at", &s.hideAt},      {"--show-at", &s.showAt},
                                                    {"--refresh-at", &s.refreshAt}, {"--remove-at", &s.removeAt},
                                                    {"--clear-at", &s.clearAt},     {"--frames", &s.frameLimit},
                                                    {"--memory-from", &s.memoryFrom}};
            if (auto t = texts.find(arg); t != texts.end())
                *t->second = v;
            else if (arg == "--effect")
            {
                const std::string text = v;
                // The first colon splits the text: "rose:matt" gives feature "rose" and finish
                // "matt", and "rose" gives an empty finish, which means none. A colon at position
                // 0 would leave the feature unnamed and is refused.
                const size_t colon = text.find(':');
                if (text.empty() || colon == 0)
                {
                    std::fprintf(stderr, "tavrin-tryon: --effect needs a feature template's name\n");
                    return 2;
                }
                s.effects.emplace_back(text.substr(0, colon),
                                       colon == std::string::npos ? std::string() : text.substr(colon + 1));
            }
            else if (auto n = numbers.find(arg); n != numbers.end())
            {
                // Zero is fine for a frame number but not for --every, which is used as a divisor.
                if (!ParseLong(v, *n->second) || (arg == "--every" && *n->second < 1))
                {
                    std::fprintf(stderr, "tavrin-tryon: %s needs a whole number of 0 or more\n", arg.c_str());
                    return 2;
                }
            }
            else if (arg == "--format")
            {
                // A negative result stands for an unknown name.
                s.layout = tryon::LayoutFromName(v);
                if (s.layout < 0)
                {
                    std::fprintf(stderr, "tavrin-tryon: unknown camera layout %s\n", v);
                    return 2;
                }
            }
            else if (arg == "--color" || arg == "--refresh-color")
            {
                std::shared_ptr<tavrin::Color> colour = ParseColour(v);
                if (colour == nullptr)
                {
                    std::fprintf(stderr, "tavrin-tryon: %s needs R,G,B[,A] with each between 0 and 1\n", arg.c_str());
                    return 2;
                }
                (arg == "--color" ? s.colour : s.refreshColour) = colour;
            }
            else
            {
                std::fprintf(stderr, "tavrin-tryon: unknown option %s\n", arg.c_str());
                Usage(stderr);
                return 2;
            }
        }
        else if (s.input.empty())
            s.input = arg;
        else
        {
            std::fprintf(stderr, "tavrin-tryon: more than one input given\n");
            return 2;
        }
    }
    if (s.input.empty() || s.trackerData.empty())
    {
        Usage(stderr);
        return 2;
    }
    // Checked after the loop because the two options may come in either order.
    if (s.refreshAt >= 0 && s.refreshColour == nullptr)
    {
        std::fprintf(stderr, "tavrin-tryon: --refresh-at needs --refresh-color\n");
        return 2;
    }
    // Also left until the end, so --feature and --finish count wherever they stand. The list is
    // never empty from here on; if both names are empty, ChooseFeature falls back to the first
    // lipstick.
    if (s.effects.empty())
        s.effects.emplace_back(s.feature, s.finish);
    return 0;
}

// Resolves a path against the working directory and folds "." and ".." by text alone: "/a/b/../c"
// becomes "/a/c". Symbolic links are not followed, and the path need not exist.
std::string Absolute(const std::string& path)
{
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().string();
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under the address sanitizer, while Clang answers through __has_feature. The
// Clang test is nested in its own #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() on the same line.
#define TRYON_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRYON_UNDER_ASAN 1
#endif
#endif
#ifdef TRYON_UNDER_ASAN
// Supplied by the sanitizer's runtime, so it is declared only in builds that link it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process's heap holds for its callers now. Under the address
// sanitizer its allocator's own count: freed blocks wait in its quarantine,
// which the resident set would show as growth.
int64_t HeapInUse()
{
#ifdef TRYON_UNDER_ASAN
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks counts the bytes in use inside the allocator's arenas and hblkhd those in blocks it
    // mapped separately. Without the second term a large buffer would not show up as growth.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

// Resident memory of the process, in bytes.
int64_t Resident()
{
    // The second number in statm is the resident size in pages: 2560 pages of 4096 bytes make
    // 10,485,760 bytes. If the file cannot be opened or parsed, the result is 0.
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return int64_t(resident) * int64_t(sysconf(_SC_PAGESIZE));
}

// The frame the main loop is in, for the observer's lines.
long g_Frame = 0;

// One report from the engine, kept so that the summary can work out how long the first creation
// took. The id is 0 for reports that name no effect.
struct Event
{
    long frame;
    std::string what;
    uint32_t id;
};

// Prints every report and keeps the effect the engine hands back, so the
// later commands name it.
class PrintingObserver final : public tavrin::IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>&) override { Note("OnStart", nullptr); }
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        Note("OnEffectCreated", effect);
        // Entries are only ever added here. Main keeps its place in this list by index, so it sets
        // a removed effect's entry to null instead of erasing it.
        created.push_back(effect);
    }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        Note("OnEffectUpdated", effect);
    }
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        Note("OnEffectRemoved", effect);
    }
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        Note("OnEffectHidden", effect);
    }
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        Note("OnEffectDisplayed", effect);
    }
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>&) override { Note("OnClear", nullptr); }

    // Every effect created, in the order the engine reported them (the
    // order the create commands went in).
    std::vector<std::shared_ptr<tavrin::Effect>> created;
    std::vector<Event> events;

private:
    // Shared by every callback. The frame comes from g_Frame, which main sets before it sends a
    // frame's commands, so a report made during that frame's commands or turn carries its number.
    // Tests search the output for the event names, so their spelling matters.
    void Note(const char* what, const std::shared_ptr<tavrin::Effect>& effect)
    {
        const uint32_t id = effect != nullptr ? effect->GetID() : 0;
        events.push_back({g_Frame, what, id});
        if (effect != nullptr)
            std::printf("frame %5ld: %s %u \"%s\" (%s)\n", g_Frame, what, id, effect->GetName().c_str(), effect->GetType().c_str());
        else
            std::printf("frame %5ld: %s\n", g_Frame, what);
    }
};

struct Stats
{
    double mean = 0, median = 0, p95 = 0;
};

// Takes its own copy of the values, since it sorts them and the caller's list is in frame order.
// An empty list gives zeros rather than a division by zero.
Stats Summarise(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / double(values.size());
    // For an even count this is the upper of the two middle values: with 10 values, index 5, the
    // sixth smallest.
    s.median = values[values.size() / 2];
    // The nearest rank, rounded by adding 0.5: 21 values give 0.95 * 20 + 0.5 = 19.5, so index 19,
    // the second largest. With 10 values it is 9.05, so index 9, the largest. The min keeps the
    // index inside the list.
    s.p95 = values[std::min(values.size() - 1, size_t(0.95 * double(values.size() - 1) + 0.5))];
    return s;
}

// The feature template of that name (empty: the first lipstick).
std::shared_ptr<tavrin::FeatureTemplate> ChooseFeature(const tavrin::RozaZiRadide& engine, const std::string& wanted)
{
    const auto& features = engine.GetFeatures();
    if (features == nullptr)
        return nullptr;
    for (const auto& feature : features->GetTemplates())
    {
        if (feature == nullptr)
            continue;
        const std::string name = feature->name.value_or(std::string());
        // The condition chooses between two tests: with no name wanted the type must be
        // "lipstick", otherwise the name must match exactly. The first match in template order
        // wins.
        if (wanted.empty() ? feature->type.value_or(std::string()) == "lipstick" : name == wanted)
            return feature;
    }
    return nullptr;
}

// Null means either that no finish was asked for or that none has that name. Main tells the two
// apart by looking at the name again.
std::shared_ptr<tavrin::FinishTemplate> ChooseFinish(const tavrin::RozaZiRadide& engine, const std::string& wanted)
{
    if (wanted.empty() || engine.GetFinishes() == nullptr)
        return nullptr;
    for (const auto& finish : engine.GetFinishes()->GetTemplates())
        if (finish != nullptr && finish->name.value_or(std::string()) == wanted)
            return finish;
    return nullptr;
}

// An effect to create: its feature template (null: none of that name) and
// finish.
struct Wanted
{
    std::shared_ptr<tavrin::FeatureTemplate> feature;
    std::shared_ptr<tavrin::FinishTemplate> finish;
};

// Gives each element a Color object of its own, so elements do not share one with each other or
// with the settings. The colour must not be null. Main follows this with UpdateMakeup, which hands
// the changed effect to the engine.
void Recolour(tavrin::Effect& effect, const std::shared_ptr<tavrin::Color>& colour)
{
    for (const auto& element : effect.GetElements())
        if (element != nullptr)
            element->SetColor(std::make_shared<tavrin::Color>(*colour));
}
} // namespace

// The order of the set-up matters. Paths and input are checked before the engine starts, so a
// mistake there ends the run early. The temporary folder is declared before the host and therefore
// outlives it, and the feeder lives in an inner block that ends before the host is stopped.
int main(int argc, char** argv)
{
    Settings s;
    // Help comes back as -1 and is a successful exit; a positive value is the exit status itself.
    if (const int parsed = Parse(argc, argv, s); parsed != 0)
        return parsed < 0 ? 0 : parsed;
    // Line buffering even into a pipe or file, where stdout would otherwise be held back in
    // blocks: progress shows as it happens and keeps its place among the stderr lines. It has to
    // be set before the first output on the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (s.engineData.empty())
    {
        std::error_code ec;
        // Two levels up from the running binary: /opt/tryon/bin/tavrin-tryon looks for
        // /opt/tryon/makeup-data-folder. The working directory plays no part.
        s.engineData = (fs::canonical("/proc/self/exe", ec).parent_path().parent_path() / "makeup-data-folder").string();
    }
    const fs::path engineData = Absolute(s.engineData), trackerData = Absolute(s.trackerData);
    if (!fs::exists(engineData / "globalgamemanagers"))
    {
        std::fprintf(stderr, "tavrin-tryon: no engine data folder at %s\n", engineData.c_str());
        return 2;
    }
    if (!fs::exists(trackerData / "tracker.cfg"))
    {
        std::fprintf(stderr, "tavrin-tryon: no tracker.cfg in %s\n", trackerData.c_str());
        return 2;
    }
    fs::path application;
    // A folder the tool made goes away however the run ends (after the
    // host, which is made later and so stopped first).
    struct TemporaryFolder
    {
        fs::path path;
        // Does nothing while the path is empty, which is how a folder given with --app survives
        // the run.
        ~TemporaryFolder()
        {
            std::error_code ignored;
            if (!path.empty())
                fs::remove_all(path, ignored);
        }
    } temporaryApplication;
    if (!s.application.empty())
        application = Absolute(s.application);
    else
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/tavrin-tryon-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
        {
            std::fprintf(stderr, "tavrin-tryon: cannot make a temporary application folder\n");
            return 1;
        }
        application = pattern;
        temporaryApplication.path = application;
    }
    std::string error;
    if (!tryon::LayOutApplication(application, engineData, trackerData, error))
    {
        std::fprintf(stderr, "tavrin-tryon: %s\n", error.c_str());
        return 1;
    }
    if (!s.output.empty())
    {
        // Made before the engine starts, so a folder that cannot be created ends the run here and
        // not at the first frame.
        s.output = Absolute(s.output);
        std::error_code ec;
        fs::create_directories(s.output, ec);
        if (ec)
        {
            std::fprintf(stderr, "tavrin-tryon: cannot create %s: %s\n", s.output.c_str(), ec.message().c_str());
            return 2;
        }
    }
    tools::FrameReader reader;
    if (!reader.Open(Absolute(s.input), error))
    {
        std::fprintf(stderr, "tavrin-tryon: %s\n", error.c_str());
        return 2;
    }
    // The camera image's size, which the screen takes.
    int cameraWidth = 0, cameraHeight = 0;
    {
        // A second reader takes the first picture only for its size. Reading it from `reader`
        // would use up frame 0 before the feeder got it. If this fails the size stays 0 and is
        // caught just below.
        tools::FrameReader probe;
        cv::Mat first;
        std::string name;
        if (probe.Open(Absolute(s.input), error) && probe.Next(first, name))
        {
            cameraWidth = first.cols;
            cameraHeight = first.rows;
        }
    }
    if (cameraWidth <= 0 || cameraHeight <= 0)
    {
        std::fprintf(stderr, "tavrin-tryon: no frame could be read from %s\n", s.input.c_str());
        return 1;
    }
    std::printf("tavrin-tryon: %s, camera layout %s, application folder %s\n", s.input.c_str(),
                tryon::LayoutName(s.layout), application.c_str());
    tryon::TryOnHost host;
    auto observer = std::make_shared<PrintingObserver>();
    const auto startBegin = Clock::now();
    // Asked for before the start, because the devices are made there.
    if (s.metal)
        tryon::AskForMetal();
    // Before the start: the devices name their programs as they make them.
    std::unique_ptr<tryon::DrawTraceFile> trace;
    // Stays null without --trace, and the later uses test for that.
    if (!s.trace.empty())
        trace = std::make_unique<tryon::DrawTraceFile>();
    if (!host.Start(application, cameraWidth, cameraHeight, observer, error))
    {
        std::fprintf(stderr, "tavrin-tryon: %s\n", error.c_str());
        return 1;
    }
    tavrin::RozaZiRadide* engine = &host.Engine();
    uikit::EAGLLayer* layer = &host.Layer();
    std::printf("engine started in %.1f ms; view %dx%d, display link every %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - startBegin).count(), layer->DrawableWidth(),
                layer->DrawableHeight(), host.FrameInterval() * 1000.0);
    // The threaded tests look for this text with the mode number after it to check which way the
    // engine rendered.
    std::printf("graphics threading mode %d\n", host.GraphicsThreadingMode());

    // Templates are resolved once, before any frame is fed, so an unknown name is reported at the
    // start. An unknown feature drops only that effect and the rest of the look goes on; an
    // unknown finish only drops the finish.
    std::vector<Wanted> wanted;
    for (const auto& [featureName, finishName] : s.effects)
    {
        Wanted effect{ChooseFeature(*engine, featureName), ChooseFinish(*engine, finishName)};
        if (effect.feature == nullptr)
        {
            std::fprintf(stderr, "tavrin-tryon: no feature template %s in features.json; that effect is not made\n",
                         featureName.empty() ? "of type lipstick" : featureName.c_str());
            continue;
        }
        if (!finishName.empty() && effect.finish == nullptr)
            std::fprintf(stderr, "tavrin-tryon: no finish %s in finishes.json; created without one\n", finishName.c_str());
        // This edits the template through its shared pointer, not a copy, so two --effect options
        // naming the same feature share the change. It has to happen before the create command
        // goes in.
        if (s.withoutElements)
            effect.feature->elements.clear();
        if (s.colour != nullptr)
            for (const auto& element : effect.feature->elements)
                if (element != nullptr)
                    element->color = std::make_shared<tavrin::Color>(*s.colour);
        std::printf("effect: \"%s\"%s%s, %zu element(s)\n", effect.feature->name.value_or(std::string()).c_str(),
                    effect.finish ? " with finish " : "",
                    effect.finish ? effect.finish->name.value_or(std::string()).c_str() : "",
                    effect.feature->elements.size());
        wanted.push_back(std::move(effect));
    }

    // All of these get one entry per frame except writeMs, which grows only when a PNG is written.
    std::vector<double> trackMs, frameMs, presentMs, writeMs, feedMs;
    // Inside the loop `fed` is the number of the current frame, counted from 0; after the loop it
    // is how many were fed.
    long fed = 0, written = 0;
    size_t displayed = 0; // effects shown once created, in creation order
    bool cleared = false;
    // Taken before the loop so that a present made during start-up is not mistaken for frame 0's.
    uint64_t lastPresent = host.PresentedImage().presentCount;
    int64_t heapFrom = 0, residentFrom = 0;
    {
        tryon::FrameFeeder feeder(std::move(reader), s.layout, host.FrameProvider());
        for (;;)
        {
            // Tested before feeding: --frames 3 feeds frames 0, 1 and 2, and --frames 0 feeds
            // none, which ends with status 1.
            if (s.frameLimit >= 0 && fed >= s.frameLimit)
                break;
            tryon::FedFrame frame = feeder.Feed();
            if (!frame.valid)
                break;
            g_Frame = fed;
            // The baseline is taken before this frame's commands and turn, so what they allocate
            // counts as growth.
            if (fed == s.memoryFrom)
            {
                heapFrom = HeapInUse();
                residentFrom = Resident();
            }
            feedMs.push_back(frame.feedMs);
            trackMs.push_back(frame.trackMs);

            // Commands for this frame, through the host interface: every
            // effect is created in one frame and shown once the engine
            // reports it; the single-effect commands name the first.
            if (fed == s.createAt)
                for (const Wanted& effect : wanted)
                    engine->CreateMakeup(effect.feature, effect.finish);
            // Shows each effect once, as soon as its report is in. `displayed` only moves forward,
            // also past null entries. After a clear the list still holds the old effects, so the
            // flag keeps any not yet shown from being put on.
            for (; !cleared && displayed < observer->created.size(); ++displayed)
                if (observer->created[displayed] != nullptr)
                    engine->DisplayMakeup(observer->created[displayed]);
            // Null until something is created, after a clear, and after a removal, which nulls the
            // front entry. A command whose frame arrives while this is null is dropped, not
            // delayed: --hide-at 2 with --create-at 5 does nothing.
            const std::shared_ptr<tavrin::Effect> first =
                observer->created.empty() || cleared ? nullptr : observer->created.front();
            if (first != nullptr)
            {
                // Commands that share a frame go in as written here: hide, show, refresh, remove,
                // then clear. Hiding and showing in one frame therefore ends with the display
                // command.
                if (fed == s.hideAt)
                    engine->HideMakeUp(first);
                if (fed == s.showAt)
                    engine->DisplayMakeup(first);
                if (fed == s.refreshAt)
                {
                    Recolour(*first, s.refreshColour);
                    engine->UpdateMakeup(first);
                }
                if (fed == s.removeAt)
                {
                    engine->RemoveMakeUp(first);
                    // Nulled and not erased, to keep the indexes steady. With two effects both
                    // shown, `displayed` is 2; erasing one would put the next created effect at
                    // index 1, where the loop above would never reach it, and the second effect
                    // would become `first`.
                    observer->created.front() = nullptr;
                }
            }
            if (fed == s.clearAt)
            {
                engine->ClearMakeup();
                cleared = true;
            }

            // Times the turn alone, without the commands above. With --trace, closing the frame's
            // trace falls inside the measured time as well.
            const auto t0 = Clock::now();
            host.Turn();
            if (trace != nullptr)
                trace->EndFrame();
            const auto t1 = Clock::now();
            frameMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

            // The presented image is read where the layer keeps it: the
            // frame's PNG is written from the layer's own pixels.
            bool presented = false;
            // Filled in by the callback, as `presented` is, and read straight after the call, so
            // the callback has to run before ReadPresentedImage returns. It measures only the time
            // to reach the pixels, not the PNG writing.
            double readMs = 0.0;
            host.ReadPresentedImage([&](const uikit::LayerImage& image) {
                const auto t2 = Clock::now();
                readMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
                // The layer keeps its last image, so an unchanged count means this turn presented
                // nothing new. No PNG is written then, which leaves a gap in the numbers.
                presented = image.presentCount != lastPresent;
                lastPresent = image.presentCount;
                if (presented && !s.output.empty() && fed % s.every == 0)
                {
                    char file[64];
                    // Numbered by frame fed, not by file written: --every 3 gives frame_00000,
                    // frame_00003 and frame_00006. The threaded tests open the files by this
                    // pattern.
                    std::snprintf(file, sizeof(file), "/frame_%05ld.png", fed);
                    // The last argument tells the writer that the layer's pixels are BGRA. A
                    // failed write is reported and left out of the count, but the run goes on and
                    // its exit status does not change.
                    if (WritePngRGBA8BottomUp(s.output + file, image.width, image.height, image.pixels.data(), error,
                                              image.format == uikit::LayerPixelFormat::kBGRA8))
                        ++written;
                    else
                        std::fprintf(stderr, "tavrin-tryon: %s\n", error.c_str());
                    writeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t2).count());
                }
            });
            presentMs.push_back(readMs);
            if (!s.quiet)
                std::printf("frame %5ld %-16s track %7.2f ms  frame %7.2f ms%s\n", fed, frame.name.c_str(), frame.trackMs,
                            frameMs.back(), presented ? "" : "  (nothing presented)");
            // Moved on last, so the commands, file name and printed line of one pass all use the
            // same number.
            ++fed;
        }
        // The feeder adds frames to the host's provider from its own thread, so it is stopped
        // while the host is still running.
        feeder.Stop();
    }

    int status = 0;
    if (fed == 0)
    {
        std::fprintf(stderr, "tavrin-tryon: no frame could be read from %s\n", s.input.c_str());
        status = 1;
    }
    else
    {
        std::printf("\n%ld frame(s) fed, %ld written\n", fed, written);
        // The tests find this line and the next by their text and parse the number right after the
        // colon and space, so the wording is part of what they rely on.
        std::printf("presents filled from the camera image: %llu\n", static_cast<unsigned long long>(host.PresentsFromCameraImage()));
        std::printf("presents with the change computed: %llu\n", static_cast<unsigned long long>(host.PresentsWithChangeComputed()));
        auto line = [](const char* what, const std::vector<double>& values) {
            const Stats st = Summarise(values);
            std::printf("  %-34s mean %7.2f ms  median %7.2f ms  p95 %7.2f ms\n", what, st.mean, st.median, st.p95);
        };
        line("read + convert + add (feeder)", feedMs);
        line("track (tracker holds the frame)", trackMs);
        line("engine frame (scripts, render, present)", frameMs);
        line("presented image read (in place)", presentMs);
        if (!writeMs.empty())
            line("PNG written", writeMs);
        // Only the first creation is measured: a report in frame 2 for --create-at 0 prints 2,
        // whatever the rest of a look took.
        for (const Event& event : observer->events)
            if (event.what == "OnEffectCreated")
            {
                std::printf("command -> OnEffectCreated: %ld frame(s)\n", event.frame - s.createAt);
                break;
            }
        // The baseline exists only if the loop reached that frame: with 10 frames fed,
        // --memory-from 9 reports and --memory-from 10 prints nothing. The engine is still running
        // here, so the figure is growth during the run and not what is left after shutdown.
        if (s.memoryFrom >= 0 && fed > s.memoryFrom)
            std::printf("memory from frame %ld to %ld: heap in use %+.1f kB, resident %+.1f kB\n", s.memoryFrom, fed,
                        double(HeapInUse() - heapFrom) / 1024.0, double(Resident() - residentFrom) / 1024.0);
        if (!s.output.empty())
            std::printf("presented frames written to %s\n", s.output.c_str());
    }

    // The trace is written once the engine has stopped: with graphics jobs
    // the last frame's jobs may still be encoding after its turn returned.
    host.Stop();
    if (trace != nullptr)
    {
        std::printf("%zu draw(s) traced to %s\n", trace->DrawCount(), s.trace.c_str());
        // Unlike a failed PNG, a trace that cannot be written turns the exit status into 1.
        if (!trace->Write(s.trace, error))
        {
            std::fprintf(stderr, "tavrin-tryon: %s\n", error.c_str());
            status = 1;
        }
    }
    trace.reset();
    return status;
}
