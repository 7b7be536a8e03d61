// Reading and writing documents of engine value types (about 10 KB and
// 100 KB of JSON) through JSONRead and JSONWrite, against the JSON library's
// own DOM parse and print of the same text. Ours does more: it converts every
// member into (or out of) the native values, which the peer never touches.
#include "Modules/JSONSerialize/Public/JSONDocument.h"  // first: sets the library's write flags
#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

namespace
{
    // Item goes through both JSONWrite and JSONRead by way of the one Transfer template, so a
    // member added here must also be listed there or it appears in neither the text nor the
    // timings.
    struct Item
    {
        int32_t id = 0;
        core::string name;
        Vector3f position = Vector3f(0, 0, 0);
        // Identity rotation: x, y and z are zero and w is one.
        Quaternionf rotation = Quaternionf(0, 0, 0, 1);
        ColorRGBAf color = ColorRGBAf(0, 0, 0, 0);
        Rectf rect = Rectf(0, 0, 0, 0);
        AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        std::vector<Vector2f> uvs;

        // The second argument is the member's JSON key. Because reader and writer instantiate this
        // same body, renaming a key changes both sides together and the text still matches.
        template<class TransferFunction>
        void Transfer(TransferFunction& t)
        {
            t.Transfer(id, "id");
            t.Transfer(name, "name");
            t.Transfer(position, "position");
            t.Transfer(rotation, "rotation");
            t.Transfer(color, "color");
            t.Transfer(rect, "rect");
            t.Transfer(bounds, "bounds");
            t.Transfer(uvs, "uvs");
        }
        static const char* GetTypeString() { return "Item"; }
    };

    struct Scene
    {
        std::vector<Item> items;
        template<class TransferFunction>
        void Transfer(TransferFunction& t) { t.Transfer(items, "items"); }
        static const char* GetTypeString() { return "Scene"; }
    };

    // Returns the scene together with its compact text in text. The loop has no end condition of
    // its own; it ends once the printed text reaches targetBytes, so the size is a lower bound.
    // The values depend on i alone, so equal targets give equal scenes in each benchmark.
    Scene MakeScene(size_t targetBytes, std::string& text)
    {
        Scene scene;
        for (int i = 0;; ++i)
        {
            Item item;
            item.id = i;
            item.name = "item";
            const float f = float(i);
            // For i = 1 this gives about (0.37, -1.13, 0.142857), so the text holds fractions as
            // well as whole numbers.
            item.position = Vector3f(f * 0.37f, -f * 1.13f, f / 7.0f);
            item.rotation = Quaternionf(0.1f * f, 0.2f, -0.3f, 0.9f);
            item.color = ColorRGBAf(0.25f, f / 300.0f, 0.75f, 1);
            item.rect = Rectf(f, f * 2, 100.5f, 50.25f);
            item.bounds = AABB(item.position, Vector3f(0.5f, 1.5f, 2.5f));
            item.uvs = {Vector2f(0, 1), Vector2f(f / 3.0f, 0.5f)};
            scene.items.push_back(item);
            // Printing the whole scene after each item would make the setup much slower, so the
            // size is checked when i is 7, 15, 23 and so on. The item count is therefore a
            // multiple of 8, and the text may pass the target by up to eight items.
            if ((i & 7) == 7)
            {
                JSONWrite writer(kTransferInMemory);
                writer.TransferRoot(scene);
                core::string out;
                writer.OutputToString(out, false);
                if (out.size() >= targetBytes)
                {
                    // Nothing is added to the scene after this print, so text describes exactly
                    // the scene returned.
                    text.assign(out.c_str(), out.size());
                    return scene;
                }
            }
        }
    }

    // Runs parse over a fresh private copy of the document's text each
    // iteration, as the utility does before parsing in place.
    template<class Parse>
    void RunInPlace(benchmark::State& state, Parse parse)
    {
        std::string text;
        MakeScene(size_t(state.range(0)), text);
        // One byte more than the text, for the terminating null that marks its end for the
        // parsers.
        std::vector<char> buffer(text.size() + 1);
        for (auto _ : state)
        {
            // Parsing in place overwrites the buffer, so a second pass without this copy would
            // read altered text. The copy is inside the timed loop and counts equally for the
            // benchmarks that use this helper.
            std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer.begin());
            parse(buffer.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }

    void BM_JSONRead(benchmark::State& state)
    {
        RunInPlace(state, [](char* text) {
            JSONRead reader(text, kTransferInMemory, kMemTempAlloc, true);
            // Building and destroying the scene are part of the timing, as is the reader's own
            // teardown.
            Scene scene;
            reader.TransferRoot(scene);
            benchmark::DoNotOptimize(scene.items.data());
        });
    }

    // The parse alone (iterative, depth-limited), without reading any member.
    void BM_JSONReadParseOnly(benchmark::State& state)
    {
        RunInPlace(state, [](char* text) {
            // Same construction as in BM_JSONRead, so the difference between the two times is the
            // cost of filling and freeing a Scene.
            JSONRead reader(text, kTransferInMemory, kMemTempAlloc, true);
            benchmark::DoNotOptimize(reader.HasParseError());
        });
    }

    void BM_RapidJSONParseInsitu(benchmark::State& state)
    {
        RunInPlace(state, [](char* text) {
            rapidjson::Document document;
            // The strings of the document point into text, which outlives it: the document dies at
            // the end of this call, before the buffer is refilled.
            document.ParseInsitu(text);
            benchmark::DoNotOptimize(document.IsObject());
        });
    }

    void BM_RapidJSONParse(benchmark::State& state)
    {
        std::string text;
        MakeScene(size_t(state.range(0)), text);
        for (auto _ : state)
        {
            rapidjson::Document document;
            // This form leaves its source unchanged and stores its own copies of strings, so the
            // same text serves each iteration without a refill.
            document.Parse(text.c_str());
            benchmark::DoNotOptimize(document.IsObject());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }

    void BM_JSONWrite(benchmark::State& state)
    {
        std::string text;
        // The scene is built once, outside the timing. The text is kept for its size, which equals
        // what the loop prints, since scene and layout are the same.
        Scene scene = MakeScene(size_t(state.range(0)), text);
        for (auto _ : state)
        {
            JSONWrite writer(kTransferInMemory);
            writer.TransferRoot(scene);
            core::string out;
            writer.OutputToString(out, false);
            benchmark::DoNotOptimize(out.c_str());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }

    void BM_RapidJSONWrite(benchmark::State& state)
    {
        std::string text;
        MakeScene(size_t(state.range(0)), text);
        rapidjson::Document document;
        // The DOM is built once before the loop; what is timed is walking it and printing.
        document.Parse(text.c_str());
        for (auto _ : state)
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
        // Counted by the size of the source text, the same base as in BM_JSONWrite, so the two
        // rates compare directly.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }
}

// The argument reaches MakeScene as targetBytes: 10240 and 102400. The benchmarks below use the
// same pair, so they work on the same two texts.
BENCHMARK(BM_JSONRead)->Arg(10 * 1024)->Arg(100 * 1024);
BENCHMARK(BM_JSONReadParseOnly)->Arg(10 * 1024)->Arg(100 * 1024);
BENCHMARK(BM_RapidJSONParseInsitu)->Arg(10 * 1024)->Arg(100 * 1024);
BENCHMARK(BM_RapidJSONParse)->Arg(10 * 1024)->Arg(100 * 1024);
BENCHMARK(BM_JSONWrite)->Arg(10 * 1024)->Arg(100 * 1024);
BENCHMARK(BM_RapidJSONWrite)->Arg(10 * 1024)->Arg(100 * 1024);
