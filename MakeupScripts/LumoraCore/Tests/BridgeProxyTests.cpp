// The bridge proxies as script code uses them: the assembly opened by the
// runtime, its methods invoked by name, the native objects behind them made
// by the bridge's exports in this process. Native objects deleted twice or
// never are caught by the sanitizers of the test build.
#include "MakeupScripts/LumoraCore/Tests/BridgeProxyFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>


namespace lumora
{
namespace
{
using namespace bridgetest;

// New allocates the object before it invokes the constructor, so a proxy is returned even when the
// constructor raises. That lets the test check both the error kept in m_Exception and the state of
// the half-made proxy.
TEST_F(BridgeProxyTest, FirstCallAlreadyRaisesTheArgumentError)
{
    // The very first stub call of the process starts the module, so its own
    // null argument is reported as a script error.
    int32_t size = 2;
    // Invoke arguments follow the parameter's kind: a value type is passed as the address of its
    // value, a reference type as the object pointer itself. The bare nullptr is therefore a null
    // IFormat, while each size goes in as &size.
    PelmarObject* image = New("Image", {"System.Int32", "System.Int32", "Tavrin.Bridge.IFormat"},
                              {&size, &size, nullptr});
    ExpectError("image from a null format", "System.ArgumentNullException",
                "Attempt to dereference null VadUV::IFormat");
    // The failed constructor left a proxy of nothing, which deletes nothing.
    EXPECT_EQ(Fields(image).swigCPtr.m_Handle, IntPtr{});
}

// Each case makes one bad call, checks its error, then makes a good call on the same thread. An
// error left pending by the bad call would surface in the good one, so the pair shows that it was
// taken at once.
TEST_F(BridgeProxyTest, BadArgumentsRaiseAfterTheCallAndNothingStaysPending)
{
    // Keep roots the proxies that the later cases share. GetPlane only borrows from the image, so
    // the image has to stay alive as long as plane is used.
    PelmarObject* image = Keep(NewImage(2, 2, EFormat::RGBA));
    PelmarObject* format = Keep(Call(image, "Image", "GetFormat"));
    PelmarObject* details = Keep(New("PlaneDetails"));
    PelmarObject* plane = Keep(GetPlane(image, 0));
    ASSERT_EQ(m_Exception, nullptr);

    // A null message means that just the exception class is compared, as ExpectError skips the
    // text then.
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* exceptionClass;
        const char* message;
    };
    // The lambdas capture these by reference and pass their addresses, so they must outlive the
    // loop that runs the cases. The plane of a 2 x 2 RGBA image holds 2 * 2 * 4 = 16 bytes, so
    // offsets 0 to 15 are valid and 16 is the first one outside.
    int32_t two = 2, badIndex = 3, outside = 16, negative = -1, noFormat = 0;
    // System.Char is 16 bits wide, so the argument has to be a char16_t; the address of a plain
    // char would be read past its end.
    char16_t value = u'a';
    const Case cases[] = {
        {"image from a null image", [&] { New("Image", {"Tavrin.Bridge.Image"}, {nullptr}); },
         "System.ArgumentNullException", "VadUV::Image const & is null"},
        {"format equals null",
         [&] { Call(format, "IFormat", "Equals", {"Tavrin.Bridge.IFormat"}, {nullptr}); },
         "System.ArgumentNullException", "VadUV::IFormat const & is null"},
        {"format not-equals null",
         [&] { Call(format, "IFormat", "NotEquals", {"Tavrin.Bridge.IFormat"}, {nullptr}); },
         "System.ArgumentNullException", "VadUV::IFormat const & is null"},
        {"details from null sampling",
         [&] {
             New("PlaneDetails", {"Tavrin.Bridge.Dimensions", "System.Int32", "System.String"},
                 {nullptr, &two, pelmar::NewString("Y")});
         },
         "System.ArgumentNullException", "Attempt to dereference null VadUV::Dimensions"},
        {"details equals null",
         [&] { Call(details, "PlaneDetails", "Equals", {"Tavrin.Bridge.PlaneDetails"}, {nullptr}); },
         "System.ArgumentNullException", "VadUV::PlaneDetails const & is null"},
        {"image of a code without a format",
         [&] {
             // An int32_t stands in for the enum here because the argument is read through its
             // address, which lets a test pass a number that no enumerator names.
             New("Image", {"System.Int32", "System.Int32", "Tavrin.Bridge.EFormat"}, {&two, &two, &noFormat});
         },
         "System.ArgumentOutOfRangeException", "The image format code has no format"},
        {"plane past the last", [&] { GetPlane(image, badIndex); }, "System.ArgumentOutOfRangeException", nullptr},
        {"byte past the plane", [&] { Call(plane, "Plane", "GetByte", {"System.Int32"}, {&outside}); },
         "System.ArgumentOutOfRangeException", "Offset is outside the plane"},
        {"byte before the plane",
         [&] { Call(plane, "Plane", "SetByte", {"System.Int32", "System.Char"}, {&negative, &value}); },
         "System.ArgumentOutOfRangeException", "Offset is outside the plane"},
        // One plane-details record is passed: any other count would read
        // records that are not there.
        {"format of two planes from one record",
         [&] { New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {details, &two}); },
         "System.ArgumentException", "The plane count must be 0 or 1: one plane details record was passed"},
        {"format of a huge plane count",
         [&] {
             // A local of the lambda is enough for an argument used once: the invoke has finished
             // with its address before the lambda returns.
             int32_t huge = 100000;
             New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {details, &huge});
         },
         "System.ArgumentException", "The plane count must be 0 or 1: one plane details record was passed"},
        {"format of a negative plane count",
         [&] { New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {details, &negative}); },
         "System.ArgumentException", "The plane count must be 0 or 1: one plane details record was passed"},
        {"format of one plane from a null record",
         [&] {
             int32_t one = 1;
             New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {nullptr, &one});
         },
         "System.ArgumentNullException", "Attempt to dereference null VadUV::PlaneDetails"},
        {"tracker format out of range",
         [&] {
             // The method is static, so Call gets a null self below.
             int32_t seven = 7;
             Call(nullptr, "LumoraCore", "TrackImageFormat2EFormat", {"Tavrin.Bridge.TrackImageFormat"}, {&seven});
         },
         "System.ArgumentException", "Image format conversion not supported"},
    };
    for (const Case& c : cases)
    {
        // The error must be compared before the next call, because Call resets m_Exception each
        // time it runs.
        c.call();
        ExpectError(c.what, c.exceptionClass, c.message);
        // The error was taken when raised: the next call on this thread
        // raises nothing.
        EXPECT_EQ(CallValue<int32_t>(image, "Image", "GetPlaneCount"), 1) << c.what;
        // CallValue returns a zeroed value when nothing was boxed, so the count of 1 already shows
        // that the call went through; this line also catches an error raised beside a result.
        EXPECT_EQ(m_Exception, nullptr) << c.what;
    }
}

// The plane count decides how much of the passed record is used: 1 gives a format with that plane,
// 0 gives a format without planes although a record was passed. These are the two counts that the
// bad-argument cases leave as valid.
TEST_F(BridgeProxyTest, AFormatFromOnePlaneDetailsRecordHasThatPlane)
{
    int32_t two = 2, one = 1, zero = 0;
    PelmarObject* sampling = Keep(New("Dimensions", {"System.Int32", "System.Int32"}, {&one, &two}));
    PelmarObject* details = Keep(New("PlaneDetails", {"Tavrin.Bridge.Dimensions", "System.Int32", "System.String"},
                                     {sampling, &two, pelmar::NewString("Y")}));
    PelmarObject* single = Keep(New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {details, &one}));
    ASSERT_EQ(m_Exception, nullptr);
    EXPECT_EQ(CallValue<int32_t>(single, "IFormat", "GetNumberOfPlanes"), 1);
    // The same details proxy serves a second format, so making the first one must not have
    // consumed the record.
    PelmarObject* none = Keep(New("IFormat", {"Tavrin.Bridge.PlaneDetails", "System.Int32"}, {details, &zero}));
    ASSERT_EQ(m_Exception, nullptr);
    EXPECT_EQ(CallValue<int32_t>(none, "IFormat", "GetNumberOfPlanes"), 0);
    // Both formats own their native object and are deleted here while details is still alive,
    // which would show up as a double delete if they shared the record's storage and each freed
    // it.
    Dispose(single, "IFormat");
    Dispose(none, "IFormat");
}

// Ownership is read straight from the proxy fields: swigCMemOwn says whether disposal deletes the
// native object, and equal m_Handle values mean two proxies of the same object. Planes and
// predefined formats are borrowed; formats taken from an image, clones and plane details are
// owned.
TEST_F(BridgeProxyTest, ResultsOwnOrBorrowByOperation)
{
    // Four by two pixels of four bytes give the 32 bytes expected of GetSize at the end of the
    // test.
    PelmarObject* image = Keep(NewImage(4, 2, EFormat::RGBA));
    PelmarObject* plane = Keep(GetPlane(image, 0));
    PelmarObject* again = Keep(GetPlane(image, 0));
    PelmarObject* format = Keep(Call(image, "Image", "GetFormat"));
    PelmarObject* format2 = Keep(Call(image, "Image", "GetFormat"));
    PelmarObject* clone = Keep(Call(image, "Image", "Clone"));
    PelmarObject* details = Keep(Call(plane, "Plane", "GetDetails"));
    EFormat yuv = EFormat::Y_UV;
    PelmarObject* predefined = Keep(Call(nullptr, "LumoraCore", "GetFormat", {"Tavrin.Bridge.EFormat"}, {&yuv}));

    EXPECT_TRUE(Fields(image).swigCMemOwn);
    EXPECT_FALSE(Fields(plane).swigCMemOwn);
    EXPECT_NE(plane, again); // two proxies of one plane
    EXPECT_EQ(Fields(plane).swigCPtr.m_Handle, Fields(again).swigCPtr.m_Handle);
    EXPECT_TRUE(Fields(format).swigCMemOwn);
    // Each GetFormat call on an image makes a native object of its own, so the addresses differ
    // while Equals, which compares the contents, still holds.
    EXPECT_NE(Fields(format).swigCPtr.m_Handle, Fields(format2).swigCPtr.m_Handle);
    EXPECT_TRUE(CallValue<bool>(format, "IFormat", "Equals", {"Tavrin.Bridge.IFormat"}, {format2}));
    EXPECT_TRUE(Fields(clone).swigCMemOwn);
    EXPECT_TRUE(Fields(details).swigCMemOwn);
    EXPECT_FALSE(Fields(predefined).swigCMemOwn);
    EXPECT_EQ(Fields(plane).swigCPtr.m_Wrapper, plane); // the handle keeps its proxy

    // A predefined format survives the disposal of its borrowing proxy.
    EXPECT_EQ(CallValue<int32_t>(predefined, "IFormat", "GetNumberOfPlanes"), 2);
    // The proxy does not own the predefined format, so this clears the proxy and must leave the
    // native format alone. Deleting it would break the lookup that follows, which has to find its
    // two planes again.
    Dispose(predefined, "IFormat");
    PelmarObject* fresh = Keep(Call(nullptr, "LumoraCore", "GetFormat", {"Tavrin.Bridge.EFormat"}, {&yuv}));
    EXPECT_EQ(CallValue<int32_t>(fresh, "IFormat", "GetNumberOfPlanes"), 2);
    EFormat none = static_cast<EFormat>(0);
    // A code without a format yields a proxy around a null handle, not a null reference. A caller
    // that tests just the reference would take it for a usable format.
    PelmarObject* missing = Keep(Call(nullptr, "LumoraCore", "GetFormat", {"Tavrin.Bridge.EFormat"}, {&none}));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(Fields(missing).swigCPtr.m_Handle, IntPtr{});

    // A borrowing plane disposed leaves the plane usable through another.
    Dispose(plane, "Plane");
    EXPECT_EQ(Fields(plane).swigCPtr.m_Handle, IntPtr{});
    EXPECT_EQ(CallValue<int32_t>(again, "Plane", "GetSize"), 32);

    EXPECT_FALSE(CallValue<bool>(nullptr, "LumoraCore", "get_isSingleThreaded"));
    TrackImageFormat bgra = TrackImageFormat::BGRA;
    // CallValue copies sizeof(T) bytes out of the boxed result, so T must have the size of the
    // script return type; an enum result is read as the matching C++ enum.
    EXPECT_EQ(CallValue<EFormat>(nullptr, "LumoraCore", "TrackImageFormat2EFormat",
                                 {"Tavrin.Bridge.TrackImageFormat"}, {&bgra}),
              EFormat::BGRA);
}

// The name goes in as a script string and comes back through GetName as a new one made from the
// native text, so a match proves both conversions.
TEST_F(BridgeProxyTest, TextCrossesBothWays)
{
    int32_t two = 2;
    PelmarObject* sampling = Keep(New("Dimensions", {"System.Int32", "System.Int32"}, {&two, &two}));
    PelmarObject* details = Keep(New("PlaneDetails", {"Tavrin.Bridge.Dimensions", "System.Int32", "System.String"},
                                     {sampling, &two, pelmar::NewString("UV")}));
    ASSERT_EQ(m_Exception, nullptr);
    // Call returns a plain object pointer; a string result is itself the object and is cast, not
    // unboxed like the numbers below.
    EXPECT_EQ(Utf8(reinterpret_cast<PelmarString*>(Call(details, "PlaneDetails", "GetName"))), "UV");
    EXPECT_EQ(CallValue<int32_t>(details, "PlaneDetails", "GetWidthSampling"), 2);
    EXPECT_EQ(CallValue<int32_t>(details, "PlaneDetails", "GetBytesPerPixel"), 2);
}

TEST_F(BridgeProxyTest, BytesAndBuffersStayInsideThePlane)
{
    PelmarObject* image = Keep(NewImage(2, 2, EFormat::RGBA)); // 16 bytes
    PelmarObject* plane = Keep(GetPlane(image, 0));
    PelmarObject* details = Keep(Call(plane, "Plane", "GetDetails"));
    // The plane reports bytes per pixel as a float and its details report it as an int. The
    // template argument has to follow, since reading the float's bits as an int would give a
    // meaningless number.
    EXPECT_EQ(CallValue<float>(plane, "Plane", "GetBytesPerPixel"), 4.0f);
    EXPECT_EQ(CallValue<int32_t>(details, "PlaneDetails", "GetBytesPerPixel"), 4);

    int32_t offset = 3;
    // Only the low byte of the character reaches the plane: 0x1FF is cut to 0xFF, which reads back
    // as 255.
    char16_t wide = 0x1FF;
    Call(plane, "Plane", "SetByte", {"System.Int32", "System.Char"}, {&offset, &wide});
    EXPECT_EQ(CallValue<uint8_t>(plane, "Plane", "GetByte", {"System.Int32"}, {&offset}), 255);

    // Writes the run first, first + 1, ... through SetBuffer, so the value at an offset tells
    // which fill wrote it and from which array element.
    const auto fill = [&](size_t length, uint8_t first) {
        auto data = pelmar::ArrayRef<uint8_t>::New(length);
        for (size_t i = 0; i < length; ++i)
            data.MutableElements()[i] = static_cast<uint8_t>(first + i);
        Call(plane, "Plane", "SetBuffer", {"System.Byte[]"}, {data.Get()});
        EXPECT_EQ(m_Exception, nullptr);
    };
    const auto byteAt = [&](int32_t at) { return CallValue<uint8_t>(plane, "Plane", "GetByte", {"System.Int32"}, {&at}); };

    // Element 15 holds 100 + 15 = 115 and lands in the plane's last byte; the other 48 elements
    // must be ignored. A write past the end would be a heap overflow, which the sanitizers report.
    fill(64, 100); // longer than the plane: 16 bytes copied, nothing past it
    EXPECT_EQ(byteAt(15), 115);
    // The four elements 1 to 4 replace offsets 0 to 3. Offset 4 keeps 100 + 4 = 104 from the
    // longer fill, so the remainder is neither cleared nor filled.
    fill(4, 1); // shorter: the rest keeps its bytes
    EXPECT_EQ(byteAt(3), 4);
    EXPECT_EQ(byteAt(4), 104);

    Call(plane, "Plane", "SetBuffer", {"System.Byte[]"}, {nullptr});
    ExpectError("null array on a plane with pixels", "System.NullReferenceException", nullptr);
    // The failed call must not have touched the pixels: offset 0 still has the 1 of the short
    // fill.
    EXPECT_EQ(byteAt(0), 1);

    // The default image's plane has no pixels: nothing is copied, and the
    // array is not even looked at.
    PelmarObject* empty = Keep(New("Image"));
    // Even the default image has a plane 0 to ask for; it is the plane's buffer that is null.
    PelmarObject* emptyPlane = Keep(GetPlane(empty, 0));
    EXPECT_EQ(CallValue<IntPtr>(emptyPlane, "Plane", "GetBuffer"), IntPtr{});
    Call(emptyPlane, "Plane", "SetBuffer", {"System.Byte[]"}, {nullptr});
    EXPECT_EQ(m_Exception, nullptr);

    // A sharing copy sees writes; a clone keeps its own pixels after the
    // source's proxy is gone.
    PelmarObject* shared = Keep(New("Image", {"Tavrin.Bridge.Image"}, {image}));
    // The clone has to be taken before the next fill: it then holds the 1 at offset 0, while image
    // and shared go on to 50.
    PelmarObject* clone = Keep(Call(image, "Image", "Clone"));
    PelmarObject* sharedPlane = Keep(GetPlane(shared, 0));
    PelmarObject* clonePlane = Keep(GetPlane(clone, 0));
    fill(16, 50);
    int32_t zero = 0;
    EXPECT_EQ(CallValue<uint8_t>(sharedPlane, "Plane", "GetByte", {"System.Int32"}, {&zero}), 50);
    Dispose(image, "Image");
    // With both sharing images gone, the old pixels have no owner among these proxies, so plane
    // and sharedPlane must not be read any more. The clone's plane still answers 1 from its own
    // memory.
    Dispose(shared, "Image");
    EXPECT_EQ(CallValue<uint8_t>(clonePlane, "Plane", "GetByte", {"System.Int32"}, {&zero}), 1);
}

// Covers the ways a proxy can end: disposed twice, disposed through the bool overload and then
// finalised, disposed once with finalisation suppressed, and dropped without disposal. Each must
// delete the native object exactly once.
TEST_F(BridgeProxyTest, DisposalDeletesOnce)
{
    PelmarObject* image = Keep(NewImage(2, 2, EFormat::RGB));
    Dispose(image, "Image");
    EXPECT_EQ(Fields(image).swigCPtr.m_Handle, IntPtr{});
    EXPECT_FALSE(Fields(image).swigCMemOwn);
    Dispose(image, "Image"); // nothing left to delete
    EXPECT_EQ(m_Exception, nullptr);

    // Dispose(bool) leaves finalisation on; the finaliser then finds nothing
    // to delete. Dispose() suppresses it.
    pelmar_gc_scope_begin();
    // The overload is picked by its parameter type, as Method compares names, counts and types;
    // the bool goes in by address like other value types.
    bool disposing = true;
    PelmarObject* byCore = NewImage(2, 2, EFormat::RGB);
    Call(byCore, "Image", "Dispose", {"System.Boolean"}, {&disposing});
    PelmarObject* byDispose = NewImage(2, 2, EFormat::RGB);
    Dispose(byDispose, "Image");
    NewImage(2, 2, EFormat::RGB); // dropped undisposed: the finaliser frees it
    pelmar_gc_scope_end();
    // A weak handle does not keep byCore alive. It is made after the scope has let the object go
    // but before the first collection, while the pointer is still good.
    uint32_t weak = pelmar_gchandle_new_weakref(byCore, 0);
    pelmar_gc_collect(0);
    // An object waiting for its finaliser can outlive the collection that found it unreachable, so
    // a second one gives its memory the chance to go before the target is checked.
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(weak), nullptr);
    pelmar_gchandle_free(weak);
}

// Release moves the duty to delete from an owning proxy to the caller. A borrowing proxy has no
// such duty to give, so it raises and keeps its handle.
TEST_F(BridgeProxyTest, ReleaseHandsOwnershipOver)
{
    PelmarObject* image = Keep(NewImage(2, 2, EFormat::RGB));
    PelmarObject* plane = Keep(GetPlane(image, 0));

    Call(nullptr, "Plane", "swigRelease", {"Tavrin.Bridge.Plane"}, {plane});
    ExpectError("release of a borrowing proxy", "System.ApplicationException", nullptr);
    EXPECT_NE(Fields(plane).swigCPtr.m_Handle, IntPtr{});

    // Read before the release, which clears the proxy's handle; afterwards there is nothing left
    // to compare the returned address with.
    const IntPtr address = Fields(image).swigCPtr.m_Handle;
    HandleRef taken = CallValue<HandleRef>(nullptr, "Image", "swigRelease", {"Tavrin.Bridge.Image"}, {image});
    EXPECT_EQ(taken.m_Handle, address);
    EXPECT_EQ(Fields(image).swigCPtr.m_Handle, IntPtr{});
    EXPECT_FALSE(Fields(image).swigCMemOwn);
    // The native image is alive and now ours.
    EXPECT_EQ(CallValue<int32_t>(plane, "Plane", "GetSize"), 12);
    // No proxy will delete the image now, so the test calls the bridge's exported delete function,
    // found by name in the running process.
    auto deleteImage = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "Tethra_delete_VadUV_Image"));
    ASSERT_NE(deleteImage, nullptr);
    // From here the plane proxy holds a dangling address. Its later finalisation is harmless
    // because it does not own the plane, but no call may go through it.
    deleteImage(taken.Ptr());
}

// Threads disposing the same proxies while another collects and finalises
// dropped ones, and raising argument errors of their own: each native
// object is deleted once, and each thread sees only its own errors.
TEST_F(BridgeProxyTest, DisposeRacesDisposeAndFinaliser)
{
    constexpr int kProxies = 64;
    constexpr int kThreads = 4;
    std::vector<PelmarObject*> proxies;
    for (int i = 0; i < kProxies; ++i)
    {
        int32_t size = i + 1;
        // These stay rooted by their handles, so the collecting thread finalises none of them; the
        // disposing threads compete just with one another for them.
        proxies.push_back(Keep(New("Dimensions", {"System.Int32", "System.Int32"}, {&size, &size})));
    }
    // Methods are looked up once, before the threads start. The workers then call
    // pelmar_runtime_invoke directly, because Call stores its error in m_Exception, which the
    // threads would overwrite for each other.
    PelmarMethod* dispose = Method("Dimensions", "Dispose", {});
    PelmarMethod* equals = Method("IFormat", "Equals", {"Tavrin.Bridge.IFormat"});
    PelmarMethod* planes = Method("IFormat", "GetNumberOfPlanes", {});
    PelmarMethod* newDimensions = Method("Dimensions", ".ctor", {"System.Int32", "System.Int32"});
    PelmarObject* format = Keep(New("IFormat"));

    // Holds the threads back until the last one exists, so that their work overlaps instead of the
    // first finishing before the others start.
    std::atomic<bool> go{false};
    std::atomic<int> wrongErrors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A thread must be attached to the runtime before it invokes methods or creates
            // objects.
            pelmar_thread_attach(pelmar_domain_get());
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kProxies; ++i)
            {
                PelmarObject* exc = nullptr;
                // Thread t steps through the proxies by t + 1, so the threads meet in different
                // orders: at i = 5 they dispose proxies 5, 10, 15 and 20. Steps 1 and 3 reach all
                // 64 proxies, steps 2 and 4 visit a part of them repeatedly, and proxy 0 is hit by
                // each thread.
                pelmar_runtime_invoke(dispose, proxies[(i * (t + 1)) % kProxies], nullptr, &exc);
                if (exc)
                    ++wrongErrors;
                // An error of this thread, raised here and nowhere else.
                void* args[] = {nullptr};
                pelmar_runtime_invoke(equals, format, args, &exc);
                if (ClassName(exc) != "System.ArgumentNullException")
                    ++wrongErrors;
                // A valid call right after the failing one: an error leaking from this or another
                // thread would appear here. exc still holds the Equals error, so the check relies
                // on the invoke clearing it on success.
                pelmar_runtime_invoke(planes, format, nullptr, &exc);
                if (exc)
                    ++wrongErrors;
            }
        });
    threads.emplace_back([&] {
        pelmar_thread_attach(pelmar_domain_get());
        while (!go.load())
            std::this_thread::yield();
        for (int round = 0; round < 8; ++round)
        {
            // The scope keeps the new proxies alive while they are built. Once it ends nothing
            // refers to them, and the collection can finalise the 16 of this round while the other
            // threads dispose theirs.
            pelmar_gc_scope_begin();
            for (int i = 0; i < 16; ++i)
            {
                PelmarObject* dropped = pelmar_object_new(Class("Dimensions"));
                int32_t size = i;
                void* args[] = {&size, &size};
                PelmarObject* exc = nullptr;
                pelmar_runtime_invoke(newDimensions, dropped, args, &exc);
            }
            pelmar_gc_scope_end();
            pelmar_gc_collect(0);
        }
    });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    // Workers just count their mismatches in an atomic; the test assertion is made here, after the
    // joins, on the main thread.
    EXPECT_EQ(wrongErrors.load(), 0);
    // The first worker disposes each index once, so no handle may be left whatever order the
    // threads ran in.
    for (PelmarObject* proxy : proxies)
        EXPECT_EQ(Fields(proxy).swigCPtr.m_Handle, IntPtr{});
}
} // namespace
} // namespace lumora

namespace lumora
{
namespace
{
using namespace bridgetest;
// Creating the import with an unknown name raises nothing; the error comes when it is called.
// CallScript runs the lambda as script code and returns the error raised in it, or null.
TEST_F(BridgeProxyTest, AnExportTheProcessLacksRaisesMissingMethod)
{
    pelmar::NativeImport<int()> missing("Tethra_no_such_export");
    PelmarObject* exc = pelmar::CallScript([&] { missing(); });
    EXPECT_EQ(ClassName(exc), "System.MissingMethodException");
    EXPECT_NE(Message(exc).find("Tethra_no_such_export"), std::string::npos);

    pelmar::NativeImport<int(int)> present("Tethra_TrackImageFormat2EFormat");
    int result = 0;
    // The control case: an export that exists is resolved by the same route, and tracker format 3
    // converts to RGBA.
    EXPECT_EQ(pelmar::CallScript([&] { result = present(3); }), nullptr);
    EXPECT_EQ(result, static_cast<int>(EFormat::RGBA));
}
} // namespace
} // namespace lumora

namespace lumora
{
namespace
{
using namespace bridgetest;
// The stubs as the frame-observer proxies will use them: a native error
// routed through the general handlers arrives as this thread's pending
// script error, and only a static method's delegate may become a callback.
TEST_F(BridgeProxyTest, DirectorErrorsAndCallbacksCrossThroughTheStubs)
{
    PelmarMethod* connect = nullptr;
    void* iter = nullptr;
    // Searches by name alone, without a parameter count, and goes through the whole method list.
    while (PelmarMethod* method = pelmar_class_get_methods(Class("LumoraCoreNexo"), &iter))
        if (std::strcmp(pelmar_method_get_name(method), "fpr_IFrameObserver_director_connect") == 0)
            connect = method;
    ASSERT_NE(connect, nullptr);

    const auto address = [](PelmarObject* boxed) {
        IntPtr value{};
        std::memcpy(&value, pelmar_object_unbox(boxed), sizeof(value));
        return value;
    };
    // The handles carry no proxy, so nothing will finalise the native objects made below and the
    // test has to delete them itself.
    const auto handle = [](IntPtr value) { return HandleRef{nullptr, value}; };
    PelmarMethod* newObserver = pelmar_class_get_method_from_name(Class("LumoraCoreNexo"), "new_fpr_IFrameObserver", 0);
    PelmarMethod* newProvider = pelmar_class_get_method_from_name(Class("LumoraCoreNexo"), "new_fpr_FrameProvider", 0);
    // Notify takes the provider as its base type. The base part of a C++ object may lie at another
    // address, so the converted pointer is passed and not the provider's own.
    PelmarMethod* upcast =
        pelmar_class_get_method_from_name(Class("LumoraCoreNexo"), "fpr_FrameProvider_SWIGUpcast", 1);
    PelmarMethod* notify = pelmar_class_get_method_from_name(Class("LumoraCoreNexo"), "fpr_IFrameObserver_Notify", 4);
    PelmarMethod* retrieve = pelmar_class_get_method_from_name(Class("SWIGPendingException"), "Retrieve", 0);
    PelmarMethod* newImage =
        pelmar_class_get_method_from_name(Class("LumoraCoreNexo"), "new_VadUV_Image__SWIG_0", 0);
    PelmarObject* exc = nullptr;
    HandleRef observer = handle(address(pelmar_runtime_invoke(newObserver, nullptr, nullptr, &exc)));
    HandleRef provider = handle(address(pelmar_runtime_invoke(newProvider, nullptr, nullptr, &exc)));
    void* upcastArgs[] = {&provider};
    HandleRef resolver = handle(address(pelmar_runtime_invoke(upcast, nullptr, upcastArgs, &exc)));
    HandleRef image = handle(address(pelmar_runtime_invoke(newImage, nullptr, nullptr, &exc)));
    ASSERT_EQ(exc, nullptr);

    // Not connected: the native director's error waits for this thread.
    int32_t frameId = 7;
    // HandleRef is a value type, so each handle goes in by address, like the frame number.
    void* notifyArgs[] = {&observer, &frameId, &image, &resolver};
    pelmar_runtime_invoke(notify, nullptr, notifyArgs, &exc);
    ASSERT_EQ(exc, nullptr); // stubs raise nothing themselves
    // Calling the stub directly skips the check that a proxy method makes after its call, so the
    // error is still pending and is fetched by hand, on the thread that caused it.
    PelmarObject* pending = pelmar_runtime_invoke(retrieve, nullptr, nullptr, &exc);
    EXPECT_EQ(ClassName(pending), "System.ApplicationException");
    EXPECT_EQ(Message(pending), "Attempt to invoke pure virtual method fpr::IFrameObserver::Notify");
    // Retrieve also clears what it returns, so a second call finds nothing.
    EXPECT_EQ(pelmar_runtime_invoke(retrieve, nullptr, nullptr, &exc), nullptr);

    // A delegate of an instance method cannot become a native callback.
    PelmarObject* target = pelmar_object_new(Class("Dimensions"));
    PelmarMethod* dispose = Method("Dimensions", "Dispose", {});
    pelmar::PelmarDelegate* instance = nullptr;
    // Creating the delegate is allowed and must raise nothing; the refusal comes when it is passed
    // to native code.
    ASSERT_EQ(pelmar::CallScript([&] { instance = pelmar::ActionRef<>::Create(target, dispose).Get(); }), nullptr);
    void* connectArgs[] = {&observer, instance};
    pelmar_runtime_invoke(connect, nullptr, connectArgs, &exc);
    // Unlike the director's error, this one comes out of the invoke itself and does not wait for
    // Retrieve.
    EXPECT_EQ(ClassName(exc), "System.NotSupportedException");

    auto deleteObserver = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "Tethra_delete_fpr_IFrameObserver"));
    auto deleteProvider = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "Tethra_delete_fpr_FrameProvider"));
    auto deleteImage = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "Tethra_delete_VadUV_Image"));
    deleteObserver(observer.Ptr());
    // The resolver handle points into this same provider, so it gets no delete of its own.
    deleteProvider(provider.Ptr());
    deleteImage(image.Ptr());
}
} // namespace
} // namespace lumora
