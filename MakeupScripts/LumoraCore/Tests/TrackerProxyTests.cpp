// The proxies of glue arrays, tracking results, frame observers, the frame
// provider and the tracker, called by name as script code calls them, over
// native objects the bridge's exports make in this process. The host side
// (a provider it owns, frames from its own camera thread, the tracker's data
// folder) is played by ScriptTestHost. Native objects freed twice, used
// after being freed or never freed are caught by the sanitizers of the test
// build.
#include "MakeupScripts/LumoraCore/TrackerProxies.h"
#include "MakeupScripts/LumoraCore/Tests/ScriptTestHost.h"
#include "MakeupScripts/LumoraCore/Tests/BridgeProxyFixture.h"
#include "MakeupScripts/LumoraCore/Tests/TestObservers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>


namespace lumora
{
namespace
{
using namespace bridgetest;

constexpr const char* kInt = "System.Int32";
constexpr const char* kFloat = "System.Single";
constexpr const char* kBool = "System.Boolean";
constexpr const char* kString = "System.String";
constexpr const char* kIntPtr = "System.IntPtr";

template<class T>
T Unbox(PelmarObject* boxed)
{
    T value{};
    if (boxed)
        std::memcpy(&value, pelmar_object_unbox(boxed), sizeof(T));
    return value;
}

template<class T>
std::vector<T> Elements(PelmarObject* array)
{
    if (!array)
        return {};
    auto ref = pelmar::ArrayRef<T>(reinterpret_cast<PelmarArray*>(array));
    return std::vector<T>(ref.Elements().begin(), ref.Elements().end());
}

class TrackerProxyTest : public BridgeProxyTest
{
protected:
    void SetUp() override
    {
        BridgeProxyTest::SetUp();
        TavrinTestHost_UseTracker(0, 0);
    }
    void TearDown() override
    {
        TavrinTestHost_StopProducer();
        BridgeProxyTest::TearDown();
        for (void* provider : m_Providers)
            TavrinTestHost_DeleteProvider(provider);
        TavrinTestHost_UseTracker(1, 0);
        TavrinTestHost_RestoreDataBundle();
    }

    // A provider the host owns, and the script side's borrowing proxy of it.
    void* HostProvider()
    {
        m_Providers.push_back(TavrinTestHost_NewProvider());
        return m_Providers.back();
    }
    PelmarObject* WrapProvider(void* provider)
    {
        IntPtr address = static_cast<IntPtr>(reinterpret_cast<intptr_t>(provider));
        bool owns = false;
        return New("FrameProvider", {kIntPtr, kBool}, {&address, &owns});
    }
    PelmarObject* CreateAndSubscribe(PelmarObject* provider, const char* path = "tracker.cfg")
    {
        return Call(nullptr, "FaceTracker", "CreateAndSubscribe", {kString, "Tavrin.Bridge.FrameProvider"},
                    {pelmar::NewString(path), provider});
    }
    static IntPtr Address(PelmarObject* proxy) { return Fields(proxy).swigCPtr.m_Handle; }
    static bool Owns(PelmarObject* proxy) { return Fields(proxy).swigCMemOwn; }

    float Component(PelmarObject* vector, const char* axis)
    {
        return CallValue<float>(vector, "Vector3", (std::string("get_") + axis).c_str());
    }

    // Waits for a snapshot with that status; the last one is returned.
    PelmarObject* WaitForStatus(PelmarObject* tracker, TrackStatus status, int attempts = 400)
    {
        PelmarObject* snapshot = nullptr;
        for (int i = 0; i < attempts; ++i)
        {
            if (snapshot)
                Dispose(snapshot, "BeautyFaceData");
            snapshot = Call(tracker, "FaceTracker", "Get");
            if (CallValue<TrackStatus>(snapshot, "BeautyFaceData", "get_status") == status)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Keep(snapshot);
    }

    // A script class derived from IFrameObserver, constructed as script
    // code constructs it (its base's parameterless constructor runs).
    PelmarObject* NewObserver(const char* klass)
    {
        PelmarObject* obj = pelmar_object_new(Class(klass));
        pelmar_runtime_object_init_exception(obj, &m_Exception);
        return obj;
    }

    // What the reader below calls: Call, Dispose and CallValue under other
    // names, public for it.
public:
    PelmarObject* Invoke(PelmarObject* self, const char* klass, const char* name, std::vector<std::string> params = {},
                         std::vector<void*> args = {})
    {
        return Call(self, klass, name, std::move(params), std::move(args));
    }
    template<class T>
    T Value(PelmarObject* self, const char* klass, const char* name)
    {
        return CallValue<T>(self, klass, name);
    }
    void DisposeProxy(PelmarObject* proxy, const char* klass) { Dispose(proxy, klass); }
    PelmarObject* Keep(PelmarObject* obj) { return BridgeProxyTest::Keep(obj); }

protected:
    std::vector<void*> m_Providers;
};

// ---- Glue arrays ----

TEST_F(TrackerProxyTest, GlueArraySequencesReadLazilyInIndexOrder)
{
    int32_t three = 3, one = 1, two = 2;
    float five = 5, seven = 7;
    PelmarObject* array = Keep(New("GlueArrayFloat", {kInt}, {&three}));
    Call(array, "GlueArrayFloat", "SetAt", {kInt, kFloat}, {&one, &five});

    const auto drain = [&](PelmarObject* enumerator) {
        std::vector<float> seen;
        while (CallValue<bool>(enumerator, "GlueArrayFloatSequence", "MoveNext"))
            seen.push_back(CallValue<float>(enumerator, "GlueArrayFloatSequence", "get_Current"));
        return seen;
    };
    PelmarObject* sequence =
        Keep(Call(nullptr, "GlueArrayExtensions", "Unwrap", {"Tavrin.Bridge.GlueArrayFloat"}, {array}));
    // The first enumeration on the creating thread is the sequence itself.
    PelmarObject* first = Call(sequence, "GlueArrayFloatSequence", "GetEnumerator");
    EXPECT_EQ(first, sequence);
    EXPECT_EQ(drain(first), (std::vector<float>{0, 5, 0}));
    EXPECT_FALSE(CallValue<bool>(first, "GlueArrayFloatSequence", "MoveNext")); // finished stays finished

    Call(array, "GlueArrayFloat", "SetAt", {kInt, kFloat}, {&two, &seven});
    PelmarObject* second = Keep(Call(sequence, "GlueArrayFloatSequence", "GetEnumerator"));
    EXPECT_NE(second, sequence);
    // A value set ahead of the enumerator shows; one behind it does not.
    ASSERT_TRUE(CallValue<bool>(second, "GlueArrayFloatSequence", "MoveNext"));
    ASSERT_TRUE(CallValue<bool>(second, "GlueArrayFloatSequence", "MoveNext"));
    float nine = 9;
    int32_t zero = 0;
    Call(array, "GlueArrayFloat", "SetAt", {kInt, kFloat}, {&zero, &nine});
    EXPECT_EQ(CallValue<float>(second, "GlueArrayFloatSequence", "get_Current"), 5);
    // Through the untyped enumerator protocol too.
    EXPECT_TRUE(pelmar::EnumeratorMoveNext(second));
    EXPECT_EQ(Unbox<float>(pelmar::EnumeratorCurrent(second)), 7);

    // The bulk read gives the same elements; reversed as the triangle reader does.
    std::vector<float> bulk = Elements<float>(Call(array, "GlueArrayFloat", "ToArray"));
    EXPECT_EQ(bulk, (std::vector<float>{9, 5, 7}));

    Call(second, "GlueArrayFloatSequence", "Reset");
    ExpectError("reset", "System.NotSupportedException", nullptr);
    Call(second, "GlueArrayFloatSequence", "Dispose");
    EXPECT_EQ(CallValue<int32_t>(array, "GlueArrayFloat", "GetSize"), 3); // the array stays usable
    EXPECT_NE(Address(array), IntPtr{});

    // Empty, and null.
    int32_t none = 0;
    PelmarObject* empty = Keep(New("GlueArrayInt", {kInt}, {&none}));
    PelmarObject* emptySequence =
        Call(nullptr, "GlueArrayExtensions", "Unwrap", {"Tavrin.Bridge.GlueArrayInt"}, {empty});
    PelmarObject* enumerator = Call(emptySequence, "GlueArrayIntSequence", "GetEnumerator");
    EXPECT_FALSE(CallValue<bool>(enumerator, "GlueArrayIntSequence", "MoveNext"));
    EXPECT_TRUE(Elements<int32_t>(Call(empty, "GlueArrayInt", "ToArray")).empty());
    PelmarObject* nullSequence =
        Call(nullptr, "GlueArrayExtensions", "Unwrap", {"Tavrin.Bridge.GlueArrayInt"}, {nullptr});
    ASSERT_EQ(m_Exception, nullptr);
    enumerator = Call(nullSequence, "GlueArrayIntSequence", "GetEnumerator");
    Call(enumerator, "GlueArrayIntSequence", "MoveNext");
    ExpectError("null array", "System.NullReferenceException", nullptr);
    EXPECT_FALSE(CallValue<bool>(enumerator, "GlueArrayIntSequence", "MoveNext"));

    int32_t outside = 3;
    Call(array, "GlueArrayFloat", "GetAt", {kInt}, {&outside});
    ExpectError("element past the end", "System.ArgumentOutOfRangeException", "Index is outside the array");
}

// The bulk-read stubs are public to script code, which chooses the count:
// a count past a script array's end is refused before native code sees the
// array, and a count that fits is copied.
TEST_F(TrackerProxyTest, BulkReadStubsRefuseCountsPastTheScriptArrays)
{
    constexpr const char* kHandle = "System.Runtime.InteropServices.HandleRef";
    int32_t three = 3, one = 1;
    float five = 5;
    PelmarObject* array = Keep(New("GlueArrayFloat", {kInt}, {&three}));
    Call(array, "GlueArrayFloat", "SetAt", {kInt, kFloat}, {&one, &five});
    HandleRef handle{nullptr, Address(array)};
    auto destination = pelmar::ArrayRef<float>::New(2);
    int32_t capacity = 3;
    Call(nullptr, "LumoraCoreNexo", "lmc_GlueArrayFloat_CopyTo", {kHandle, "System.Single[]", kInt},
         {&handle, destination.Get(), &capacity});
    ExpectError("capacity past the destination", "System.ArgumentOutOfRangeException", nullptr);
    capacity = 2;
    EXPECT_EQ(CallValue<int32_t>(nullptr, "LumoraCoreNexo", "lmc_GlueArrayFloat_CopyTo", {kHandle, "System.Single[]", kInt},
                                 {&handle, destination.Get(), &capacity}),
              2);
    EXPECT_EQ(Elements<float>(reinterpret_cast<PelmarObject*>(destination.Get())), (std::vector<float>{0, 5}));

    // Checked before the points are read, so no point set is needed.
    HandleRef noPoints{nullptr, IntPtr{}};
    auto pairs = pelmar::ArrayRef<int32_t>::New(2);
    auto positions = pelmar::ArrayRef<float>::New(3);
    int32_t count = 2, components = 3;
    const std::vector<std::string> params = {kHandle, "System.Int32[]", kInt, "System.Single[]", kInt};
    Call(nullptr, "LumoraCoreNexo", "lmc_FDP_CopyPositions", params,
         {&noPoints, pairs.Get(), &count, positions.Get(), &components});
    ExpectError("more points than pairs", "System.ArgumentOutOfRangeException", nullptr);
    count = 1;
    components = 3;
    auto shortPositions = pelmar::ArrayRef<float>::New(2);
    Call(nullptr, "LumoraCoreNexo", "lmc_FDP_CopyPositions", params,
         {&noPoints, pairs.Get(), &count, shortPositions.Get(), &components});
    ExpectError("positions past the destination", "System.ArgumentOutOfRangeException", nullptr);
}

// An enumerator asked for on another thread is its own, even for a
// sequence never enumerated.
TEST_F(TrackerProxyTest, AnotherThreadGetsItsOwnEnumerator)
{
    int32_t two = 2;
    PelmarObject* array = Keep(New("GlueArrayInt", {kInt}, {&two}));
    PelmarObject* sequence = Keep(Call(nullptr, "GlueArrayExtensions", "Unwrap", {"Tavrin.Bridge.GlueArrayInt"}, {array}));
    PelmarMethod* getEnumerator = Method("GlueArrayIntSequence", "GetEnumerator", {});
    PelmarObject* fromThread = nullptr;
    std::thread([&] {
        pelmar_thread_attach(pelmar_domain_get());
        PelmarObject* exc = nullptr;
        fromThread = pelmar_runtime_invoke(getEnumerator, sequence, nullptr, &exc);
        Keep(fromThread);
    }).join();
    EXPECT_NE(fromThread, sequence);
    EXPECT_EQ(Call(sequence, "GlueArrayIntSequence", "GetEnumerator"), sequence);
}

// ---- Vectors, the image factory, opaque handles ----

TEST_F(TrackerProxyTest, VectorsFactoryAndHandles)
{
    float x = 1, y = 2, z = 3, five = 5;
    PelmarObject* vector = Keep(New("Vector3", {kFloat, kFloat, kFloat}, {&x, &y, &z}));
    Call(vector, "Vector3", "set_y", {kFloat}, {&five});
    EXPECT_EQ(Component(vector, "x"), 1);
    EXPECT_EQ(Component(vector, "y"), 5);
    EXPECT_EQ(Component(vector, "z"), 3);
    PelmarObject* vector2 = Keep(New("Vector2", {kFloat, kFloat}, {&x, &y}));
    EXPECT_EQ(CallValue<float>(vector2, "Vector2", "get_y"), 2);

    int32_t width = 4, height = 2;
    TrackImageFormat bgra = TrackImageFormat::BGRA, luminance = TrackImageFormat::LUMINANCE;
    PelmarObject* image = Keep(Call(nullptr, "ImageFactory", "Create", {kInt, kInt, "Tavrin.Bridge.TrackImageFormat"},
                                    {&width, &height, &bgra}));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Owns(image));
    PelmarObject* format = Keep(Call(image, "Image", "GetFormat"));
    EFormat bgraCode = EFormat::BGRA;
    PelmarObject* predefined =
        Keep(Call(nullptr, "LumoraCore", "GetFormat", {"Tavrin.Bridge.EFormat"}, {&bgraCode}));
    EXPECT_TRUE(CallValue<bool>(format, "IFormat", "Equals", {"Tavrin.Bridge.IFormat"}, {predefined}));
    EXPECT_EQ(CallValue<int32_t>(image, "Image", "GetPlaneCount"), 1);
    PelmarObject* grey = Keep(Call(nullptr, "ImageFactory", "Create", {kInt, kInt, "Tavrin.Bridge.TrackImageFormat"},
                                   {&width, &height, &luminance}));
    PelmarObject* greyPlane = Keep(GetPlane(grey, 0));
    EXPECT_EQ(CallValue<float>(greyPlane, "Plane", "GetBytesPerPixel"), 1.0f);
    int32_t badCode = 7;
    EXPECT_EQ(Call(nullptr, "ImageFactory", "Create", {kInt, kInt, "Tavrin.Bridge.TrackImageFormat"},
                   {&width, &height, &badCode}),
              nullptr);
    ExpectError("factory format 7", "System.ArgumentException", "Image format conversion not supported");

    // A handle owns nothing: swigRelease gives its address and leaves it be.
    IntPtr address = static_cast<IntPtr>(0x1234);
    bool flag = true;
    PelmarObject* handle = Keep(New("SWIGTYPE_p_KalethSDK__FaceData", {kIntPtr, kBool}, {&address, &flag}));
    PelmarObject* same = Keep(New("SWIGTYPE_p_KalethSDK__FaceData", {kIntPtr, kBool}, {&address, &flag}));
    HandleRef released = CallValue<HandleRef>(nullptr, "SWIGTYPE_p_KalethSDK__FaceData", "swigRelease",
                                              {"Tavrin.Bridge.SWIGTYPE_p_KalethSDK__FaceData"}, {handle});
    EXPECT_EQ(released.m_Handle, address);
    EXPECT_EQ(Address(handle), address);
    EXPECT_NE(handle, same);
    EXPECT_EQ(Address(same), address);

    // Handles where the proxies take them: a null one is an argument error.
    New("FDP", {"Tavrin.Bridge.SWIGTYPE_p_KalethSDK__FDP"}, {nullptr});
    ExpectError("FDP of nothing", "System.ArgumentNullException", "KalethSDK::FDP & is null");
    PelmarObject* handler = Keep(New("SyncComputed"));
    Call(handler, "SyncComputed", "Run", {"Tavrin.Bridge.SWIGTYPE_p_std__functionT_lmc__Output_fF_t"}, {nullptr});
    ExpectError("run nothing", "System.ArgumentNullException",
                "Attempt to dereference null std::function< lmc::Output () >");
    PelmarObject* output = Keep(Call(handler, "SyncComputed", "Get"));
    EXPECT_TRUE(Owns(output));
    EXPECT_EQ(CallValue<TrackStatus>(output, "Output", "get_status"), TrackStatus::OFF);
    EXPECT_EQ(Call(output, "Output", "get_faceData"), nullptr);
}

// ---- Override detection ----

TEST_F(TrackerProxyTest, OverrideDetection)
{
    auto types = pelmar::ArrayRef<pelmar::TypeRef>::New(3);
    const pelmar::TypeRef entries[] = {pelmar::TypeRef::Of(pelmar::ClassOf<int32_t>()),
                                       pelmar::TypeRef::Of(Class("Image")),
                                       pelmar::TypeRef::Of(Class("IPromiseResolver"))};
    for (size_t i = 0; i < 3; ++i)
        pelmar::StoreReference(&types.Get()->object, types.MutableElements().data() + i, entries[i].Get());
    Keep(&types.Get()->object);

    struct Case
    {
        const char* klass;
        bool overrides;
    };
    const Case cases[] = {
        {"OverridingObserver", true},  // overrides Notify(int, Image, IPromiseResolver)
        {"LeafObserver", true},        // inherits an intermediate class's override
        {"IntermediateObserver", true},
        {"WideIdObserver", false},     // Notify with a 64-bit frame id
        {"HidingObserver", false},     // same signature in a new slot
        {"NonVirtualObserver", false}, // same signature, not virtual
        {"PlainObserver", false},      // no Notify of its own
        {"IFrameObserver", false},     // the interface's own Notify
        {"FaceTracker", true},         // overrides too (it never connects: it wraps a native tracker)
    };
    for (const Case& c : cases)
    {
        PelmarObject* observer = pelmar_object_new(Class(c.klass));
        ASSERT_NE(observer, nullptr) << c.klass;
        EXPECT_EQ(CallValue<bool>(observer, "IFrameObserver", "SwigDerivedClassHasMethod", {kString, "System.Type[]"},
                                  {pelmar::NewString("Notify"), types.Get()}),
                  c.overrides)
            << c.klass;
        EXPECT_EQ(m_Exception, nullptr) << c.klass;
    }
    // Another name never matches.
    PelmarObject* overriding = pelmar_object_new(Class("OverridingObserver"));
    EXPECT_FALSE(CallValue<bool>(overriding, "IFrameObserver", "SwigDerivedClassHasMethod", {kString, "System.Type[]"},
                                 {pelmar::NewString("notify"), types.Get()}));
}

// ---- Frame observers and resolvers ----

TEST_F(TrackerProxyTest, ScriptObserversAsThisRuntimeAllows)
{
    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));

    // Without an override: no callback is connected, and a notification
    // reports the director's pure-virtual error to the thread that added.
    PelmarObject* plain = Keep(NewObserver("PlainObserver"));
    ASSERT_EQ(m_Exception, nullptr);
    EXPECT_TRUE(Owns(plain));
    EXPECT_EQ(reinterpret_cast<const IFrameObserver*>(plain)->swigDelegate0, nullptr);
    Call(provider, "FrameProvider", "Subscribe", {"Tavrin.Bridge.IFrameObserver"}, {plain});
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 1);
    PelmarObject* frame = Keep(NewImage(16, 16, EFormat::RGBA));
    Call(provider, "FrameProvider", "AddFrame", {"Tavrin.Bridge.Image"}, {frame});
    ExpectError("notified without a callback", "System.ApplicationException",
                "Attempt to invoke pure virtual method fpr::IFrameObserver::Notify");
    // Disposed while subscribed: taken off the provider before it is freed.
    Dispose(plain, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
    EXPECT_EQ(TavrinTestHost_RememberedSubscriptions(), 0);
    Dispose(plain, "IFrameObserver"); // twice: deletes once
    EXPECT_EQ(Address(plain), IntPtr{});

    // With an override: this runtime makes no native callback of a delegate
    // bound to an instance, so construction fails as such.
    PelmarObject* overriding = NewObserver("OverridingObserver");
    ExpectError("override connected", "System.NotSupportedException", nullptr);
    EXPECT_NE(reinterpret_cast<const IFrameObserver*>(overriding)->swigDelegate0, nullptr);
    EXPECT_TRUE(Owns(overriding)); // its finaliser frees the director

    // The dispatch the callback would make: borrowing proxies, the virtual
    // call reaching the override.
    Keep(overriding);
    int32_t frameId = 5;
    IntPtr image = Address(frame), resolver = Address(provider);
    Call(overriding, "IFrameObserver", "SwigDirectorMethodNotify", {kInt, kIntPtr, kIntPtr}, {&frameId, &image, &resolver});
    ASSERT_EQ(m_Exception, nullptr);
    const auto* seen = reinterpret_cast<const OverridingObserver*>(overriding);
    EXPECT_EQ(seen->lastFrameId, 5);
    EXPECT_EQ(seen->notifications, 1);
    auto* seenImage = reinterpret_cast<PelmarObject*>(seen->lastImage);
    auto* seenResolver = reinterpret_cast<PelmarObject*>(seen->lastResolver);
    ASSERT_NE(seenImage, nullptr);
    EXPECT_FALSE(Owns(seenImage));
    EXPECT_FALSE(Owns(seenResolver));
    Dispose(seenImage, "Image");
    Dispose(seenResolver, "IPromiseResolver");
    EXPECT_EQ(CallValue<int32_t>(frame, "Image", "GetPlaneCount"), 1); // the frame is untouched
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);

    // Wrapping a native observer connects nothing.
    bool owns = false;
    IntPtr observerAddress = Address(overriding);
    PelmarObject* wrapped = Keep(New("IFrameObserver", {kIntPtr, kBool}, {&observerAddress, &owns}));
    EXPECT_EQ(reinterpret_cast<const IFrameObserver*>(wrapped)->swigDelegate0, nullptr);
    Call(nullptr, "IFrameObserver", "swigRelease", {"Tavrin.Bridge.IFrameObserver"}, {wrapped});
    ExpectError("release of a borrowing observer", "System.ApplicationException", nullptr);

    // Null arguments.
    Call(provider, "FrameProvider", "Subscribe", {"Tavrin.Bridge.IFrameObserver"}, {nullptr});
    ExpectError("subscribe null", "System.ArgumentNullException", "fpr::IFrameObserver & is null");
    Call(provider, "FrameProvider", "Unsubscribe", {"Tavrin.Bridge.IFrameObserver"}, {nullptr});
    ExpectError("unsubscribe null", "System.ArgumentNullException", "fpr::IFrameObserver const & is null");
    Call(provider, "FrameProvider", "AddFrame", {"Tavrin.Bridge.Image"}, {nullptr});
    ExpectError("add null", "System.ArgumentNullException", "VadUV::Image const & is null");
    Call(wrapped, "IFrameObserver", "Notify", {kInt, "Tavrin.Bridge.Image", "Tavrin.Bridge.IPromiseResolver"},
         {&frameId, nullptr, nullptr});
    ExpectError("notify null", "System.ArgumentNullException", "VadUV::Image const & is null");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
}

// ---- Ownership, lifetimes, the tracker and the provider ----

TEST_F(TrackerProxyTest, OwnedAndBorrowedResults)
{
    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));
    PelmarObject* ownedProvider = Keep(New("FrameProvider"));
    PelmarObject* tracker = Keep(CreateAndSubscribe(provider));
    ASSERT_NE(tracker, nullptr);
    PelmarObject* pathTracker = Keep(New("FaceTracker", {kString}, {pelmar::NewString("any.cfg")}));
    ASSERT_EQ(m_Exception, nullptr);
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 1); // the path constructor subscribes nothing

    // Before any frame: the default snapshot.
    PelmarObject* snapshot = Keep(Call(tracker, "FaceTracker", "Get"));
    PelmarObject* other = Keep(Call(tracker, "FaceTracker", "Get"));
    EXPECT_EQ(CallValue<TrackStatus>(snapshot, "BeautyFaceData", "get_status"), TrackStatus::OFF);
    EXPECT_EQ(CallValue<int32_t>(snapshot, "BeautyFaceData", "GetFaceModelVertexCount"), 0);
    EXPECT_EQ(Call(snapshot, "BeautyFaceData", "GetFeaturePoints2D"), nullptr); // a default snapshot has none
    PelmarObject* image = Keep(Call(snapshot, "BeautyFaceData", "GetImage"));
    EXPECT_EQ(CallValue<int32_t>(image, "Image", "GetSize"), 0);
    PelmarObject* translation = Keep(Call(snapshot, "BeautyFaceData", "GetFaceTranslation"));
    PelmarObject* translation2 = Keep(Call(snapshot, "BeautyFaceData", "GetFaceTranslation"));
    PelmarObject* vertices = Keep(Call(snapshot, "BeautyFaceData", "GetFaceModelVertices"));
    PelmarObject* triangles = Keep(Call(snapshot, "BeautyFaceData", "GetFaceModelTriangles"));
    PelmarObject* gaze = Keep(Call(snapshot, "BeautyFaceData", "GetGazeDirection"));
    PelmarObject* input = Keep(Call(provider, "FrameProvider", "ReuseInputFrame"));
    PelmarObject* current = Keep(Call(provider, "FrameProvider", "GetFrame"));
    PelmarObject* output = Keep(New("Output"));
    PelmarObject* outputFrame = Keep(Call(output, "Output", "get_frame"));
    PelmarObject* outputFrame2 = Keep(Call(output, "Output", "get_frame"));
    ASSERT_EQ(m_Exception, nullptr);

    struct Case
    {
        const char* what;
        PelmarObject* proxy;
        bool owns;
    };
    const Case cases[] = {
        {"the host's provider", provider, false},   {"a provider made here", ownedProvider, true},
        {"CreateAndSubscribe", tracker, true},       {"FaceTracker(path)", pathTracker, true},
        {"Get", snapshot, true},                     {"snapshot image", image, false},
        {"translation", translation, true},          {"vertices", vertices, true},
        {"triangles", triangles, true},              {"gaze", gaze, true},
        {"input frame", input, false},               {"current frame", current, false},
        {"Output()", output, true},                  {"Output.frame", outputFrame, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_NE(Address(c.proxy), IntPtr{}) << c.what;
        EXPECT_EQ(Owns(c.proxy), c.owns) << c.what;
    }
    // Several proxies of one native object, or independent copies.
    EXPECT_EQ(Address(outputFrame), Address(outputFrame2));
    EXPECT_NE(Address(translation), Address(translation2));
    EXPECT_NE(Address(snapshot), Address(other));

    // Dispose orders. Borrowed things survive their proxies.
    Dispose(outputFrame, "Image");
    EXPECT_EQ(CallValue<int32_t>(outputFrame2, "Image", "GetSize"), 0);
    Dispose(translation, "Vector3");
    EXPECT_EQ(Component(translation2, "x"), 0.0f);
    Dispose(snapshot, "BeautyFaceData");
    EXPECT_EQ(CallValue<TrackStatus>(other, "BeautyFaceData", "get_status"), TrackStatus::OFF);
    Dispose(vertices, "GlueArrayFloat"); // outlived its snapshot; still its own
    Call(nullptr, "FrameProvider", "swigRelease", {"Tavrin.Bridge.FrameProvider"}, {provider});
    ExpectError("release of the host's provider", "System.ApplicationException", nullptr);
    Dispose(provider, "IPromiseResolver");
    EXPECT_EQ(Address(provider), IntPtr{});
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 1); // the host's provider is untouched

    // A tracker subscribed to a provider that goes first: the provider's
    // disposal forgets it, the tracker's frees nothing twice.
    Call(ownedProvider, "FrameProvider", "Subscribe", {"Tavrin.Bridge.IFrameObserver"}, {pathTracker});
    ASSERT_EQ(m_Exception, nullptr);
    Dispose(ownedProvider, "IPromiseResolver");
    Dispose(pathTracker, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_RememberedSubscriptions(), 0);
    PelmarObject* shortLived = Keep(New("FrameProvider"));
    PelmarObject* outliving = Keep(CreateAndSubscribe(shortLived));
    ASSERT_NE(outliving, nullptr);
    Dispose(shortLived, "IPromiseResolver");
    Dispose(outliving, "IFrameObserver");

    // The owning CreateAndSubscribe proxy takes its tracker off the provider.
    Dispose(tracker, "IFrameObserver");
    Dispose(tracker, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
    EXPECT_EQ(Address(tracker), IntPtr{});
    EXPECT_EQ(Fields(tracker).swigCPtr.m_Handle, IntPtr{});

    // A null provider is refused, and nothing is left subscribed anywhere.
    EXPECT_EQ(CreateAndSubscribe(nullptr), nullptr);
    ExpectError("no provider", "System.ArgumentException", nullptr);
    Call(nullptr, "FaceTracker", "CreateAndSubscribe", {kString, "Tavrin.Bridge.FrameProvider"}, {nullptr, nullptr});
    ExpectError("no path", "System.ArgumentNullException", nullptr);
}

// What the script component that reads the tracker does each frame: the
// latest snapshot, its status and pose, feature points in bulk, and the
// face model, disposing each vector and feature-point view once read.
class TrackerReader
{
public:
    explicit TrackerReader(TrackerProxyTest* test, PelmarObject* tracker) : t(*test), tracker(tracker) {}

    struct Frame
    {
        TrackStatus status = TrackStatus::OFF;
        float translation[3] = {};
        float rotation[3] = {};
        std::vector<float> points2D, points3D, vertices, vertexSequence, textureCoords, projected;
        std::vector<int32_t> triangles;
        int32_t vertexCount = 0, triangleCount = 0;
        PelmarObject* snapshot = nullptr;
    };

    Frame Update(const std::vector<int32_t>& pointPairs)
    {
        if (kept)
            t.DisposeProxy(kept, "BeautyFaceData");
        Frame f;
        kept = f.snapshot = t.Keep(t.Invoke(tracker, "FaceTracker", "Get"));
        f.status = t.Value<TrackStatus>(f.snapshot, "BeautyFaceData", "get_status");
        ReadVector(f.snapshot, "GetFaceTranslation", f.translation);
        ReadVector(f.snapshot, "GetFaceRotation", f.rotation);
        if (f.status != TrackStatus::OK)
            return f;
        f.points2D = ReadPoints(f.snapshot, "GetFeaturePoints2D", pointPairs, 2);
        f.points3D = ReadPoints(f.snapshot, "GetFeaturePoints3DRelative", pointPairs, 3);
        f.vertexCount = t.Value<int32_t>(f.snapshot, "BeautyFaceData", "GetFaceModelVertexCount");
        f.triangleCount = t.Value<int32_t>(f.snapshot, "BeautyFaceData", "GetFaceModelTriangleCount");
        PelmarObject* vertices = t.Invoke(f.snapshot, "BeautyFaceData", "GetFaceModelVertices");
        f.vertices = Elements<float>(t.Invoke(vertices, "GlueArrayFloat", "ToArray"));
        // The lazy sequence, as the whole-face generator's reader walks it.
        PelmarObject* sequence = t.Invoke(nullptr, "GlueArrayExtensions", "Unwrap", {"Tavrin.Bridge.GlueArrayFloat"},
                                          {vertices});
        PelmarObject* enumerator = t.Invoke(sequence, "GlueArrayFloatSequence", "GetEnumerator");
        while (t.Value<bool>(enumerator, "GlueArrayFloatSequence", "MoveNext"))
            f.vertexSequence.push_back(t.Value<float>(enumerator, "GlueArrayFloatSequence", "get_Current"));
        t.DisposeProxy(vertices, "GlueArrayFloat");
        PelmarObject* triangles = t.Invoke(f.snapshot, "BeautyFaceData", "GetFaceModelTriangles");
        f.triangles = Elements<int32_t>(t.Invoke(triangles, "GlueArrayInt", "ToArray"));
        std::reverse(f.triangles.begin(), f.triangles.end());
        t.DisposeProxy(triangles, "GlueArrayInt");
        f.textureCoords = ReadArray(f.snapshot, "GetFaceModelTextureCoords");
        f.projected = ReadArray(f.snapshot, "GetFaceModelVerticesProjected");
        return f;
    }

private:
    void ReadVector(PelmarObject* snapshot, const char* accessor, float* out)
    {
        PelmarObject* vector = t.Invoke(snapshot, "BeautyFaceData", accessor);
        out[0] = t.Value<float>(vector, "Vector3", "get_x");
        out[1] = t.Value<float>(vector, "Vector3", "get_y");
        out[2] = t.Value<float>(vector, "Vector3", "get_z");
        t.DisposeProxy(vector, "Vector3");
    }
    std::vector<float> ReadPoints(PelmarObject* snapshot, const char* accessor, const std::vector<int32_t>& pairs,
                                  int32_t components)
    {
        PelmarObject* points = t.Invoke(snapshot, "BeautyFaceData", accessor);
        if (!points)
            return {};
        auto request = pelmar::ArrayRef<int32_t>::New(pairs.size());
        std::copy(pairs.begin(), pairs.end(), request.MutableElements().begin());
        std::vector<float> positions = Elements<float>(
            t.Invoke(points, "FDP", "GetPositions", {"System.Int32[]", kInt}, {request.Get(), &components}));
        t.DisposeProxy(points, "FDP");
        return positions;
    }
    std::vector<float> ReadArray(PelmarObject* snapshot, const char* accessor)
    {
        PelmarObject* array = t.Invoke(snapshot, "BeautyFaceData", accessor);
        std::vector<float> values = Elements<float>(t.Invoke(array, "GlueArrayFloat", "ToArray"));
        t.DisposeProxy(array, "GlueArrayFloat");
        return values;
    }

    TrackerProxyTest& t;
    PelmarObject* tracker;
    PelmarObject* kept = nullptr;
};

TEST_F(TrackerProxyTest, CreateAndSubscribeThenFramesThenGetOnTheFixtureTracker)
{
    char pattern[] = "/tmp/lumora-tracker-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);

    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));
    PelmarObject* tracker = Keep(CreateAndSubscribe(provider, "tracker.cfg"));
    ASSERT_EQ(m_Exception, nullptr) << Message(m_Exception);
    ASSERT_NE(tracker, nullptr);
    TavrinTestHost_StartProducer(native, 320, 240, 1, 2000);

    const std::vector<int32_t> pairs = {2, 1, 3, 5, 8, 3, 9, 3};
    TrackerReader reader(this, tracker);
    TrackerReader::Frame frame;
    for (int i = 0; i < 600 && frame.status != TrackStatus::OK; ++i)
    {
        frame = reader.Update(pairs);
        ASSERT_EQ(m_Exception, nullptr) << Message(m_Exception);
        if (frame.status != TrackStatus::OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(frame.status, TrackStatus::OK);
    EXPECT_GT(TavrinTestHost_StopProducer(), 0);

    // What the proxies gave is what the native snapshot holds.
    int status = -1, vertexCount = 0;
    float translation[3], rotation[3];
    std::vector<float> points2D(pairs.size()), vertices(frame.vertices.size() + 3);
    const int floats = TavrinTestHost_ReadSnapshot(reinterpret_cast<void*>(Address(frame.snapshot)), &status,
                                                   translation, rotation, pairs.data(),
                                                   static_cast<int>(pairs.size() / 2), points2D.data(), &vertexCount,
                                                   vertices.data(), static_cast<int>(vertices.size()));
    EXPECT_EQ(status, 1);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(frame.translation[i], translation[i]);
        EXPECT_EQ(frame.rotation[i], rotation[i]);
    }
    EXPECT_EQ(frame.points2D, points2D);
    EXPECT_EQ(frame.points3D.size(), pairs.size() / 2 * 3);
    ASSERT_GT(frame.vertexCount, 0);
    EXPECT_EQ(frame.vertexCount, vertexCount);
    vertices.resize(static_cast<size_t>(floats));
    EXPECT_EQ(frame.vertices, vertices);
    EXPECT_EQ(frame.vertexSequence, frame.vertices);
    EXPECT_EQ(frame.vertices.size(), static_cast<size_t>(frame.vertexCount) * 3);
    EXPECT_EQ(frame.textureCoords.size(), static_cast<size_t>(frame.vertexCount) * 2);
    EXPECT_EQ(frame.projected.size(), static_cast<size_t>(frame.vertexCount) * 2);
    EXPECT_EQ(frame.triangles.size(), static_cast<size_t>(frame.triangleCount) * 3);
    // The points are where the face is: inside the 320 x 240 frame.
    for (size_t i = 0; i < frame.points2D.size(); i += 2)
    {
        EXPECT_GT(frame.points2D[i], 0.0f);
        EXPECT_LT(frame.points2D[i], 1.0f);
    }

    // One point by name and by position, and through a second view after
    // the first is disposed.
    PelmarObject* fdp = Call(frame.snapshot, "BeautyFaceData", "GetFeaturePoints2D");
    int32_t group = 2, index = 1;
    PelmarObject* byIndex = Call(fdp, "FDP", "GetPos", {kInt, kInt}, {&group, &index});
    PelmarObject* byName = Call(fdp, "FDP", "GetPos", {kString}, {pelmar::NewString("2.1")});
    EXPECT_EQ(Component(byIndex, "x"), frame.points2D[0]);
    EXPECT_EQ(Component(byName, "y"), frame.points2D[1]);
    EXPECT_TRUE(CallValue<bool>(fdp, "FDP", "IsDefined", {kInt, kInt}, {&group, &index}));
    Dispose(fdp, "FDP");
    PelmarObject* again = Call(frame.snapshot, "BeautyFaceData", "GetFeaturePoints2D");
    PelmarObject* pos = Call(again, "FDP", "GetPos", {kInt, kInt}, {&group, &index});
    EXPECT_EQ(Component(pos, "x"), frame.points2D[0]);
    Dispose(again, "FDP");

    Dispose(tracker, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
    TavrinTestHost_RestoreDataBundle();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(TrackerProxyTest, FeaturePointStaticsAndBulkArguments)
{
    EXPECT_EQ(CallValue<int32_t>(nullptr, "FDP", "get_FP_START_GROUP_INDEX"), 2);
    EXPECT_EQ(CallValue<int32_t>(nullptr, "FDP", "get_FP_END_GROUP_INDEX"), 15);
    EXPECT_EQ(CallValue<int32_t>(nullptr, "FDP", "get_FP_NUMBER_OF_GROUPS"), 14);
    int32_t group = 2, index = 1;
    EXPECT_EQ(Utf8(reinterpret_cast<PelmarString*>(Call(nullptr, "FDP", "GetFPName", {kInt, kInt}, {&group, &index}))),
              "2.1");
    EXPECT_TRUE(CallValue<bool>(nullptr, "FDP", "FPIsValid", {kString}, {pelmar::NewString("2.1")}));
}

// The owning proxy disposed while the camera keeps adding frames: the
// tracker leaves the provider, its worker stops, a frame it was handed is
// released, and the frames go on. The sanitizers catch any use after free.
TEST_F(TrackerProxyTest, DisposeWhileFramesArrive)
{
    TavrinTestHost_UseTracker(0, 2);
    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));
    TavrinTestHost_StartProducer(native, 32, 32, 1, 100);
    for (int round = 0; round < 6; ++round)
    {
        PelmarObject* tracker = Keep(CreateAndSubscribe(provider));
        ASSERT_NE(tracker, nullptr);
        PelmarObject* snapshot = Keep(WaitForStatus(tracker, TrackStatus::OK));
        Dispose(tracker, "IFrameObserver");
        EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0) << round;
        // The snapshot is the reader's own copy.
        EXPECT_EQ(CallValue<TrackStatus>(snapshot, "BeautyFaceData", "get_status"), TrackStatus::OK);
        EXPECT_EQ(CallValue<int32_t>(snapshot, "BeautyFaceData", "GetFaceModelVertexCount"), 2);
    }
    // With two trackers, the provider keeps serving the one that stays.
    PelmarObject* staying = Keep(CreateAndSubscribe(provider));
    PelmarObject* leaving = Keep(CreateAndSubscribe(provider));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Dispose(leaving, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 1);
    const int before = TavrinTestHost_StopProducer();
    EXPECT_GT(before, 0);
    TavrinTestHost_AddFrame(native, 32, 32, 1);
    EXPECT_EQ(CallValue<TrackStatus>(WaitForStatus(staying, TrackStatus::OK), "BeautyFaceData", "get_status"),
              TrackStatus::OK);
    Dispose(staying, "IFrameObserver");
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
}

// Ten trackers made and disposed, and one only finalised: no worker thread
// and no subscription is left behind.
TEST_F(TrackerProxyTest, CreateDisposeCyclesLeaveNoWorkerBehind)
{
    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));
    const auto cycle = [&] {
        PelmarObject* tracker = CreateAndSubscribe(provider);
        ASSERT_NE(tracker, nullptr);
        TavrinTestHost_AddFrame(native, 16, 16, 1);
        Dispose(tracker, "IFrameObserver");
    };
    cycle(); // anything started once per process starts here
    // At most as many threads as before: a thread an earlier test left
    // finishing may end meanwhile; a worker left behind by a cycle adds one.
    const int threads = TavrinTestHost_ThreadCount();
    for (int i = 0; i < 10; ++i)
        cycle();
    EXPECT_LE(TavrinTestHost_ThreadCount(), threads);
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);

    // Left to the finaliser: it frees the tracker the same way.
    pelmar_gc_scope_begin();
    PelmarObject* dropped = CreateAndSubscribe(provider);
    ASSERT_NE(dropped, nullptr);
    TavrinTestHost_AddFrame(native, 16, 16, 1);
    pelmar_gc_scope_end();
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 1);
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_EQ(TavrinTestHost_ObserverCount(native), 0);
    EXPECT_LE(TavrinTestHost_ThreadCount(), threads);
}

// A reader that asks every frame keeps its proxies and arrays and has them
// refreshed: the kept object comes back (a new one only when none was
// given, or an array of another length), pointing at the new result with
// the ownership a new proxy would have and the values the allocating forms
// give; what it stood for before is let go (an owned snapshot deleted: the
// leak check of the test build sees one that is not). An absent result
// leaves the kept proxy disposed; a kept object of the wrong class is
// refused before anything is made.
TEST_F(TrackerProxyTest, KeptProxiesAndArraysAreRefreshedInPlace)
{
    char pattern[] = "/tmp/lumora-kept-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);
    void* native = HostProvider();
    PelmarObject* provider = Keep(WrapProvider(native));
    PelmarObject* tracker = Keep(CreateAndSubscribe(provider, "tracker.cfg"));
    ASSERT_NE(tracker, nullptr) << Message(m_Exception);
    const std::vector<std::string> intoSnapshot = {"Tavrin.Bridge.BeautyFaceData"};
    // The first ask without a kept proxy makes one; it is the default snapshot.
    PelmarObject* none = nullptr;
    PelmarObject* kept = Keep(Call(tracker, "FaceTracker", "Get", intoSnapshot, {none}));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(Owns(kept));
    EXPECT_EQ(CallValue<TrackStatus>(kept, "BeautyFaceData", "get_status"), TrackStatus::OFF);
    // A default snapshot has no feature points: refreshed from a tracked one
    // below, then absent again here.
    PelmarObject* defaultSnapshot = Keep(Call(tracker, "FaceTracker", "Get"));

    TavrinTestHost_StartProducer(native, 320, 240, 1, 2000);
    IntPtr previous = Address(kept);
    for (int i = 0; i < 600 && CallValue<TrackStatus>(kept, "BeautyFaceData", "get_status") != TrackStatus::OK; ++i)
    {
        EXPECT_EQ(Call(tracker, "FaceTracker", "Get", intoSnapshot, {kept}), kept);
        EXPECT_TRUE(Owns(kept));
        EXPECT_NE(Address(kept), previous); // a new native snapshot each time
        previous = Address(kept);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(TavrinTestHost_StopProducer(), 0);
    ASSERT_EQ(CallValue<TrackStatus>(kept, "BeautyFaceData", "get_status"), TrackStatus::OK);

    // Each kept result against the allocating form's, twice over, so the
    // second round refreshes what the first made.
    PelmarObject* image = nullptr;
    PelmarObject* plane = nullptr;
    PelmarObject* format = nullptr;
    PelmarObject* vector = nullptr;
    PelmarObject* points = nullptr;
    PelmarObject* glue = nullptr;
    PelmarObject* values = nullptr;
    const auto keep = [&](PelmarObject*& into, PelmarObject* result, const char* what) {
        ASSERT_NE(result, nullptr) << what << ": " << Message(m_Exception);
        if (into)
            EXPECT_EQ(result, into) << what;
        else
            into = Keep(result);
    };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        keep(image, Call(kept, "BeautyFaceData", "GetImage", {"Tavrin.Bridge.Image"}, {image}), "image");
        EXPECT_FALSE(Owns(image));
        PelmarObject* newImage = Call(kept, "BeautyFaceData", "GetImage");
        EXPECT_EQ(Address(image), Address(newImage));
        int32_t zero = 0;
        keep(plane, Call(image, "Image", "GetPlane", {kInt, "Tavrin.Bridge.Plane"}, {&zero, plane}), "plane");
        EXPECT_FALSE(Owns(plane));
        EXPECT_EQ(Address(plane), Address(GetPlane(image, 0)));
        keep(format, Call(image, "Image", "GetFormat", {"Tavrin.Bridge.IFormat"}, {format}), "format");
        EXPECT_TRUE(Owns(format));
        EXPECT_TRUE(CallValue<bool>(format, "IFormat", "Equals", {"Tavrin.Bridge.IFormat"}, {Call(image, "Image", "GetFormat")}));

        keep(vector, Call(kept, "BeautyFaceData", "GetFaceTranslation", {"Tavrin.Bridge.Vector3"}, {vector}), "translation");
        EXPECT_TRUE(Owns(vector));
        PelmarObject* translation = Call(kept, "BeautyFaceData", "GetFaceTranslation");
        for (const char* axis : {"x", "y", "z"})
            EXPECT_EQ(Component(vector, axis), Component(translation, axis)) << axis;
        EXPECT_EQ(Call(kept, "BeautyFaceData", "GetFaceRotation", {"Tavrin.Bridge.Vector3"}, {vector}), vector);

        keep(points, Call(kept, "BeautyFaceData", "GetFeaturePoints2D", {"Tavrin.Bridge.FDP"}, {points}), "points");
        auto pairs = pelmar::ArrayRef<int32_t>::New(4);
        std::copy_n(std::vector<int32_t>{2, 1, 8, 4}.begin(), 4, pairs.MutableElements().begin());
        int32_t two = 2;
        const std::vector<std::string> intoPositions = {"System.Int32[]", kInt, "System.Single[]"};
        keep(values, Call(points, "FDP", "GetPositions", intoPositions, {pairs.Get(), &two, values}), "positions");
        EXPECT_EQ(Elements<float>(values),
                  Elements<float>(Call(points, "FDP", "GetPositions", {"System.Int32[]", kInt}, {pairs.Get(), &two})));
        // Another length: a new array, the kept one left as it was.
        int32_t three = 3;
        PelmarObject* longer = Call(points, "FDP", "GetPositions", intoPositions, {pairs.Get(), &three, values});
        EXPECT_NE(longer, values);
        EXPECT_EQ(Elements<float>(longer).size(), 6u);
        EXPECT_EQ(Elements<float>(values).size(), 4u);

        keep(glue, Call(kept, "BeautyFaceData", "GetFaceModelVertices", {"Tavrin.Bridge.GlueArrayFloat"}, {glue}), "vertices");
        EXPECT_TRUE(Owns(glue));
        PelmarObject* array = Call(glue, "GlueArrayFloat", "ToArray", {"System.Single[]"}, {nullptr});
        ASSERT_NE(array, nullptr);
        Keep(array);
        EXPECT_EQ(Call(glue, "GlueArrayFloat", "ToArray", {"System.Single[]"}, {array}), array);
        EXPECT_EQ(Elements<float>(array), Elements<float>(Call(glue, "GlueArrayFloat", "ToArray")));
        EXPECT_EQ(Elements<float>(array).size(), size_t(CallValue<int32_t>(kept, "BeautyFaceData", "GetFaceModelVertexCount")) * 3);
    }

    // An absent result: the kept proxy is left disposed, and serves again.
    EXPECT_EQ(Call(defaultSnapshot, "BeautyFaceData", "GetFeaturePoints2D", {"Tavrin.Bridge.FDP"}, {points}), nullptr);
    EXPECT_EQ(m_Exception, nullptr);
    EXPECT_EQ(Address(points), IntPtr{});
    EXPECT_FALSE(Owns(points));
    EXPECT_EQ(Call(kept, "BeautyFaceData", "GetFeaturePoints2D", {"Tavrin.Bridge.FDP"}, {points}), points);
    EXPECT_NE(Address(points), IntPtr{});

    // The wrong kept class or element type is refused, the kept object untouched.
    const IntPtr snapshotAddress = Address(kept);
    EXPECT_EQ(Call(tracker, "FaceTracker", "Get", intoSnapshot, {image}), nullptr);
    ExpectError("an image as the kept snapshot", "System.ArgumentException", "The kept proxy is not of the result's class");
    EXPECT_EQ(Address(image), Address(Call(kept, "BeautyFaceData", "GetImage")));
    EXPECT_EQ(Address(kept), snapshotAddress);
    auto ints = pelmar::ArrayRef<int32_t>::New(6);
    EXPECT_EQ(Call(glue, "GlueArrayFloat", "ToArray", {"System.Single[]"}, {ints.Get()}), nullptr);
    ExpectError("an int array as the kept floats", "System.ArgumentException", "The kept array is not of the result's element type");

    // A kept snapshot disposed by its reader: refreshed into ownership
    // again, and disposed again by the reader.
    Dispose(kept, "BeautyFaceData");
    EXPECT_EQ(Call(tracker, "FaceTracker", "Get", intoSnapshot, {kept}), kept);
    EXPECT_TRUE(Owns(kept));
    EXPECT_EQ(CallValue<TrackStatus>(kept, "BeautyFaceData", "get_status"), TrackStatus::OK);
    for (PelmarObject* proxy : {points, vector, format, glue})
        Dispose(proxy, ClassName(proxy).substr(std::string("Tavrin.Bridge.").size()).c_str());
    Dispose(kept, "BeautyFaceData");
    Dispose(tracker, "IFrameObserver");
    TavrinTestHost_RestoreDataBundle();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace
} // namespace lumora
