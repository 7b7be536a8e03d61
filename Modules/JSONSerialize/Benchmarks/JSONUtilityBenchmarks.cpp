// FromJson and ToJson of a 10 KB effect-like document (nested lists of
// structs, a list of classes, number arrays) with script objects of the
// serialization test assembly: the first use of the class (queues built on
// the spot after a cache reset) and the cached path. The peers do the same
// work with the JSON library directly: a DOM parse of the same text that
// fills a plain C++ struct of the same fields (members found by name, as
// ours are), and the library's Writer printing the very text ToJson prints
// (replayed from events recorded once). "mallocs"
// counts the heap allocations per call that reach malloc (the engine
// allocators' large blocks, the JSON library's pools, the script runtime's
// native buffers); allocations served inside the engine allocators are not
// seen.
#include "Modules/JSONSerialize/Fuzz/JSONUtilityFuzzRuntime.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestTypes.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" void* __libc_malloc(size_t size);
namespace
{
std::atomic<uint64_t> g_Mallocs{0};
}
// Counts calls; the memory comes from the C library as before.
extern "C" void* malloc(size_t size)
{
    g_Mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace
{
// The JSON fuzz target's runtime (test assembly, JSON tables, cache builder).
struct Runtime
{
    ScriptingClassPtr nesting = scriptfieldsfuzz::ClassFor(0, jsonutilityfuzz::GetRuntime().image);
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

const std::string& EffectDocument()
{
    static const std::string text = [] {
        std::string t = "{\"m_Items\":[";
        for (int i = 0; i < 60; ++i)
            t += (i ? "," : "") + std::string("{\"m_Value\":") + std::to_string(1000 + i) + "}";
        t += "],\"m_Inners\":[";
        for (int i = 0; i < 110; ++i)
            t += (i ? "," : "") + std::string("{\"m_A\":") + std::to_string(i) + ",\"m_B\":0." + std::to_string(i % 10) + "25}";
        t += "],\"m_Middles\":[";
        for (int i = 0; i < 40; ++i)
            t += (i ? "," : "") + std::string("{\"m_Inner\":{\"m_A\":3,\"m_B\":0.5},\"m_Buffer\":[1,2,3,4],\"m_Bytes\":[1,2,3,4,5,6,7,8],\"m_C\":") +
                 std::to_string(i) + "}";
        t += "],\"m_Ints\":[";
        for (int i = 0; i < 560; ++i)
            t += (i ? "," : "") + std::to_string(i * 7);
        t += "],\"m_Enum32\":1}";
        return t;
    }();
    return text;
}

void ReadOnce(Runtime& runtime, const core::string& text)
{
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr object = FromJsonInternal(text, nullptr, runtime.nesting, &exception);
    if (object == nullptr)
        std::abort();
    benchmark::DoNotOptimize(object);
}

template<bool firstUse>
void BM_FromJsonEffectDocument(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    const core::string text(EffectDocument().c_str(), EffectDocument().size());
    uint64_t mallocs = 0;
    int runs = 0;
    for (auto _ : state)
    {
        if (firstUse)
        {
            state.PauseTiming();
            SerializationCache::Reset();
            state.ResumeTiming();
        }
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        ReadOnce(runtime, text);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
        // The objects read are garbage at once. Their memory is taken back
        // in the timed loop, as the peer's frees are: otherwise each run
        // would take fresh pages from the system (a page fault each) for a
        // heap that only grows, which no frame of the engine does.
        if (++runs % 64 == 0)
        {
            pelmar_gc_safe_point();
            pelmar_gc_collect(0);
        }
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_TEMPLATE(BM_FromJsonEffectDocument, true)->Name("FromJson/FirstUse");
BENCHMARK_TEMPLATE(BM_FromJsonEffectDocument, false)->Name("FromJson/Cached");

void BM_DOMParsePeer(benchmark::State& state)
{
    const std::string& text = EffectDocument();
    uint64_t mallocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError())
            std::abort();
        benchmark::DoNotOptimize(document);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DOMParsePeer)->Name("Peer/DOMParse");

// The fields of the document as plain C++ values: what the peers fill and print.
struct PeerInner
{
    int32_t a = 0;
    float b = 0;
};
struct PeerMiddle
{
    PeerInner inner;
    int32_t buffer[4] = {};
    uint8_t bytes[8] = {};
    int32_t c = 0;
};
struct PeerEffect
{
    std::vector<int32_t> items;
    std::vector<PeerInner> inners;
    std::vector<PeerMiddle> middles;
    std::vector<int32_t> ints;
    int32_t enum32 = 0;
};

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const rapidjson::Value::ConstMemberIterator it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}
int32_t IntMember(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = Member(object, name);
    return v != nullptr && v->IsInt() ? v->GetInt() : 0;
}
PeerInner InnerOf(const rapidjson::Value& object)
{
    PeerInner inner;
    inner.a = IntMember(object, "m_A");
    if (const rapidjson::Value* b = Member(object, "m_B"); b != nullptr && b->IsNumber())
        inner.b = float(b->GetDouble());
    return inner;
}

// Parse and fill, kept out of line so that the compiler cannot fold it into
// the loop.
__attribute__((noinline)) void PeerParseAndFill(const std::string& text, PeerEffect& effect)
{
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject())
        std::abort();
    effect = PeerEffect();
    if (const rapidjson::Value* items = Member(document, "m_Items"); items != nullptr && items->IsArray())
        for (const rapidjson::Value& item : items->GetArray())
            effect.items.push_back(IntMember(item, "m_Value"));
    if (const rapidjson::Value* inners = Member(document, "m_Inners"); inners != nullptr && inners->IsArray())
        for (const rapidjson::Value& inner : inners->GetArray())
            effect.inners.push_back(InnerOf(inner));
    if (const rapidjson::Value* middles = Member(document, "m_Middles"); middles != nullptr && middles->IsArray())
        for (const rapidjson::Value& m : middles->GetArray())
        {
            PeerMiddle middle;
            if (const rapidjson::Value* inner = Member(m, "m_Inner"))
                middle.inner = InnerOf(*inner);
            if (const rapidjson::Value* buffer = Member(m, "m_Buffer"); buffer != nullptr && buffer->IsArray())
                for (rapidjson::SizeType i = 0; i < buffer->Size() && i < 4; ++i)
                    middle.buffer[i] = (*buffer)[i].IsInt() ? (*buffer)[i].GetInt() : 0;
            if (const rapidjson::Value* bytes = Member(m, "m_Bytes"); bytes != nullptr && bytes->IsArray())
                for (rapidjson::SizeType i = 0; i < bytes->Size() && i < 8; ++i)
                    middle.bytes[i] = uint8_t((*bytes)[i].IsUint() ? (*bytes)[i].GetUint() : 0);
            middle.c = IntMember(m, "m_C");
            effect.middles.push_back(middle);
        }
    if (const rapidjson::Value* ints = Member(document, "m_Ints"); ints != nullptr && ints->IsArray())
        for (const rapidjson::Value& v : ints->GetArray())
            effect.ints.push_back(v.IsInt() ? v.GetInt() : 0);
    effect.enum32 = IntMember(document, "m_Enum32");
}

void BM_DOMParseAndFillPeer(benchmark::State& state)
{
    const std::string& text = EffectDocument();
    PeerEffect effect;
    uint64_t mallocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        PeerParseAndFill(text, effect);
        benchmark::DoNotOptimize(effect);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
    }
    if (effect.ints.size() != 560 || effect.middles.size() != 40)
        std::abort();
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DOMParseAndFillPeer)->Name("Peer/DOMParseAndFill");

// ToJson of the object the document fills.
void BM_ToJsonEffectDocument(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    const core::string text(EffectDocument().c_str(), EffectDocument().size());
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr object = FromJsonInternal(text, nullptr, runtime.nesting, &exception);
    if (object == nullptr)
        std::abort();
    uint64_t mallocs = 0;
    size_t bytes = 0;
    int runs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        core::string written = ToJsonInternal(object, false);
        bytes = written.size();
        benchmark::DoNotOptimize(written);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
        if (++runs % 64 == 0)
        {
            state.PauseTiming();
            pelmar_gc_safe_point();
            state.ResumeTiming();
        }
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ToJsonEffectDocument)->Name("ToJson/Cached");

// The print events of a text, recorded once: what the Writer peer replays.
struct PrintEvent
{
    enum Kind : uint8_t { kNull, kBool, kInt, kUint, kInt64, kUint64, kDouble, kString, kKey, kStartObject, kEndObject, kStartArray, kEndArray };
    explicit PrintEvent(Kind k) : kind(k) {}
    Kind kind;
    bool flag = false;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double number = 0;
    std::string text;
};

struct EventRecorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EventRecorder>
{
    std::vector<PrintEvent> events;
    bool Add(PrintEvent event)
    {
        events.push_back(std::move(event));
        return true;
    }
    bool Null() { return Add(PrintEvent(PrintEvent::kNull)); }
    bool Bool(bool b) { PrintEvent e(PrintEvent::kBool); e.flag = b; return Add(e); }
    bool Int(int i) { PrintEvent e(PrintEvent::kInt); e.integer = i; return Add(e); }
    bool Uint(unsigned u) { PrintEvent e(PrintEvent::kUint); e.unsignedInteger = u; return Add(e); }
    bool Int64(int64_t i) { PrintEvent e(PrintEvent::kInt64); e.integer = i; return Add(e); }
    bool Uint64(uint64_t u) { PrintEvent e(PrintEvent::kUint64); e.unsignedInteger = u; return Add(e); }
    bool Double(double d) { PrintEvent e(PrintEvent::kDouble); e.number = d; return Add(e); }
    bool String(const char* s, rapidjson::SizeType n, bool) { PrintEvent e(PrintEvent::kString); e.text.assign(s, n); return Add(e); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { PrintEvent e(PrintEvent::kKey); e.text.assign(s, n); return Add(e); }
    bool StartObject() { return Add(PrintEvent(PrintEvent::kStartObject)); }
    bool EndObject(rapidjson::SizeType) { return Add(PrintEvent(PrintEvent::kEndObject)); }
    bool StartArray() { return Add(PrintEvent(PrintEvent::kStartArray)); }
    bool EndArray(rapidjson::SizeType) { return Add(PrintEvent(PrintEvent::kEndArray)); }
};

// Prints the events with the library's Writer, out of line.
__attribute__((noinline)) void PeerWrite(const std::vector<PrintEvent>& events, std::string& output)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    for (const PrintEvent& e : events)
        switch (e.kind)
        {
        case PrintEvent::kNull: writer.Null(); break;
        case PrintEvent::kBool: writer.Bool(e.flag); break;
        case PrintEvent::kInt: writer.Int(int(e.integer)); break;
        case PrintEvent::kUint: writer.Uint(unsigned(e.unsignedInteger)); break;
        case PrintEvent::kInt64: writer.Int64(e.integer); break;
        case PrintEvent::kUint64: writer.Uint64(e.unsignedInteger); break;
        case PrintEvent::kDouble: writer.Double(e.number); break;
        case PrintEvent::kString: writer.String(e.text.data(), rapidjson::SizeType(e.text.size())); break;
        case PrintEvent::kKey: writer.Key(e.text.data(), rapidjson::SizeType(e.text.size())); break;
        case PrintEvent::kStartObject: writer.StartObject(); break;
        case PrintEvent::kEndObject: writer.EndObject(); break;
        case PrintEvent::kStartArray: writer.StartArray(); break;
        case PrintEvent::kEndArray: writer.EndArray(); break;
        }
    output.assign(buffer.GetString(), buffer.GetSize());
}

// The Writer printing exactly the text ToJson prints for the object (its
// every field, not only those of the document), from recorded events.
void BM_WriterPeer(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    const core::string text(EffectDocument().c_str(), EffectDocument().size());
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr object = FromJsonInternal(text, nullptr, runtime.nesting, &exception);
    if (object == nullptr)
        std::abort();
    const core::string ours = ToJsonInternal(object, false);
    EventRecorder recorder;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(ours.c_str());
    if (reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(stream, recorder).IsError())
    {
        std::fprintf(stderr, "ToJson's text does not parse: %s\n", ours.c_str());
        std::abort();
    }
    std::string output;
    uint64_t mallocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        PeerWrite(recorder.events, output);
        benchmark::DoNotOptimize(output);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
    }
    if (output.size() != ours.size())
    {
        std::fprintf(stderr, "The peer prints %s\nToJson prints %s\n", output.c_str(), ours.c_str());
        std::abort();
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = double(output.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
BENCHMARK(BM_WriterPeer)->Name("Peer/Writer");

// A RefNode whose m_Others names count new RefNodes, kept alive by a
// strong handle for the whole run.
ScriptingObjectPtr ManagedReferencesRoot(int count)
{
    static std::vector<std::pair<int, ScriptingObjectPtr>> roots;
    for (const auto& [size, root] : roots)
        if (size == count)
            return root;
    ScriptingImagePtr image = jsonutilityfuzz::GetRuntime().image;
    PelmarClass* klass = reinterpret_cast<PelmarClass*>(scripting_class_from_name(image, serializationtest::kNamespace, "RefNode"));
    auto* root = reinterpret_cast<serializationtest::RefNode*>(pelmar_object_new(klass));
    pelmar_gchandle_new(reinterpret_cast<PelmarObject*>(root), 0);
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(
        pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Object"), uintptr_t(count)));
    for (int i = 0; i < count; ++i)
    {
        auto* node = reinterpret_cast<serializationtest::RefNode*>(pelmar_object_new(klass));
        node->m_Value = i;
        root->m_Others.Set(size_t(i), reinterpret_cast<PelmarObject*>(node));
    }
    roots.emplace_back(count, reinterpret_cast<ScriptingObjectPtr>(root));
    return roots.back().second;
}

void BM_ManagedReferencesWrite(benchmark::State& state)
{
    ScriptingObjectPtr root = ManagedReferencesRoot(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
    {
        core::string text = ToJsonInternal(root, false);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ManagedReferencesWrite)->Name("ManagedReferences/Write")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ManagedReferencesRead(benchmark::State& state)
{
    ScriptingObjectPtr root = ManagedReferencesRoot(int(state.range(0)));
    const core::string text = ToJsonInternal(root, false);
    ScriptingClassPtr klass = scripting_object_get_class(root);
    for (auto _ : state)
    {
        ScriptingExceptionPtr exception;
        ScriptingObjectPtr object = FromJsonInternal(text, nullptr, klass, &exception);
        auto* read = reinterpret_cast<serializationtest::RefNode*>(object);
        if (read == nullptr || read->m_Others.Length() != size_t(state.range(0)))
            std::abort();
        benchmark::DoNotOptimize(object);
        // The objects read are garbage at once; their memory is taken back
        // in the timed loop, as the writer's text is freed in its loop.
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ManagedReferencesRead)->Name("ManagedReferences/Read")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_DocumentSize(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EffectDocument().size());
    state.counters["bytes"] = double(EffectDocument().size());
}
BENCHMARK(BM_DocumentSize)->Name("DocumentBytes")->Iterations(1);
} // namespace
