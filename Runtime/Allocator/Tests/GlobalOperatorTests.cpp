/*
 * Checks who serves the global new and delete operators and the labelled macros, by asking the
 * memory manager which allocator owns each resulting block. Blocks are made and freed in the test
 * program, in a linked shared object and in a plugin opened at run time, crossing between them.
 * The last two tests force failures, with traps counted and messages captured, to check the
 * reports, the exceptions and the new-handler loop. Tests of the plain operators are skipped where
 * a sanitizer supplies those.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/Tests/CrossModule/CrossModuleAllocations.h"
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
    class GlobalOperatorTest : public LabelledAllocatorTest
    {
    protected:
        BaseAllocator* NewDeleteAllocator() { return Manager().GetAllocator(kMemNewDelete); }
        // Compares allocator instances rather than names, since different allocators can share a
        // name.
        bool OwnedByNewDelete(const void* p) { return Manager().GetAllocatorContainingPtr(p) == NewDeleteAllocator(); }
    };

    struct alignas(64) Aligned64
    {
        char bytes[64];
    };

    struct Labelled
    {
        explicit Labelled(int v) : value(v) {}
        int value;
    };

    // Keeps the compiler from pairing away a new with its delete.
    // Sizes the compiler cannot see, so that it does not warn about them.
    size_t Opaque(size_t size)
    {
        // The value is read back from a volatile, so the compiler must treat it as unknown.
        volatile size_t value = size;
        return value;
    }

    template<class T>
    T* Escape(T* p)
    {
        // The empty instruction takes the pointer as input and claims to touch memory, so the
        // compiler must assume the block is used and cannot remove the allocation.
        asm volatile("" : : "g"(p) : "memory");
        return p;
    }
}

// These hold in every build, whoever serves the plain operators.
TEST_F(GlobalOperatorTest, NewOfZeroBytesGivesDistinctAlignedBlocks)
{
    // C++ requires a separate non-null pointer for each live zero-size request.
    void* a = Escape(::operator new(0));
    void* b = Escape(::operator new(0));
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    ::operator delete(a);
    ::operator delete(b);
    std::unique_ptr<Aligned64[]> aligned(Escape(new Aligned64[3]));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.get()) % 64, 0u);
}

TEST_F(GlobalOperatorTest, LabelledNewAndDeleteUseTheLabel)
{
    Labelled* p = ZELTO_NEW(Labelled, kMemDefault)(42);
    EXPECT_EQ(p->value, 42);
    EXPECT_EQ(OwnerName(p), "ALLOC_DEFAULT");
    ZELTO_DELETE(p, kMemDefault);
    // The macro also sets the caller's pointer variable to null.
    EXPECT_EQ(p, nullptr);
    // An explicit alignment below the type's does not misalign it.
    Aligned64* under = ZELTO_NEW_ALIGNED(Aligned64, kMemDefault, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(under) % 64, 0u);
    ZELTO_DELETE(under, kMemDefault);
    Aligned64* a = ZELTO_NEW(Aligned64, kMemTexture);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(OwnerName(a), "ALLOC_GFX");
    ZELTO_DELETE(a, kMemTexture);
}

// The plain operators are ours only where no sanitizer runtime interposes
// them first.
TEST_F(GlobalOperatorTest, PlainNewIsServedByTheManagerUnderNewDelete)
{
    TAVRIN_SKIP_WHEN_SANITIZED("plain new/delete are the sanitizer's in this build");
    int* scalar = Escape(new int(7));
    int* array = Escape(new int[10]);
    Aligned64* aligned = Escape(new Aligned64);
    void* nothrowBlock = Escape(::operator new(24, std::nothrow));
    // 200 characters do not fit in the string's internal buffer, so text.data() points to a heap
    // block.
    std::string text(200, 'x');
    std::vector<double> values(100);
    for (const void* p : {static_cast<const void*>(scalar), static_cast<const void*>(array), static_cast<const void*>(aligned),
                          static_cast<const void*>(nothrowBlock), static_cast<const void*>(text.data()), static_cast<const void*>(values.data())})
        EXPECT_TRUE(OwnedByNewDelete(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    // operator new(0) asks for 4 bytes.
    void* zero = Escape(::operator new(0));
    EXPECT_EQ(NewDeleteAllocator()->GetPtrSize(zero), 4u);
    ::operator delete(zero);
    ::operator delete(nothrowBlock, std::nothrow);
    delete aligned;
    delete[] array;
    delete scalar;
}

TEST_F(GlobalOperatorTest, BlocksCrossSharedObjectsInBothDirections)
{
    TAVRIN_SKIP_WHEN_SANITIZED("plain new/delete are the sanitizer's in this build");
    // Allocated in a library that does not link the engine, freed here.
    void* fromModule = CrossModuleNew(100);
    EXPECT_TRUE(OwnedByNewDelete(fromModule));
    ::operator delete(fromModule);
    int* array = CrossModuleNewIntArray(16);
    EXPECT_TRUE(OwnedByNewDelete(array));
    // The module value-initialises the array, so its last element reads zero.
    EXPECT_EQ(array[15], 0);
    delete[] array;
    void* aligned = CrossModuleNewAligned(64, 128);
    EXPECT_TRUE(OwnedByNewDelete(aligned));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
    ::operator delete(aligned, std::align_val_t(128));

    // Allocated here, freed there.
    const size_t heldBefore = SystemHeapBytesInUse();
    void* fromHere = Escape(::operator new(50000));
    EXPECT_TRUE(OwnedByNewDelete(fromHere));
    CrossModuleDelete(fromHere);
    // Had the other library's delete not released the block, use would still stand about 50000
    // bytes above the earlier reading.
    EXPECT_LT(SystemHeapBytesInUse(), heldBefore + 50000);
    CrossModuleDeleteAligned(Escape(::operator new(32, std::align_val_t(256))), 256);
}

TEST_F(GlobalOperatorTest, APluginOpenedAtRunTimeAllocatesThroughTheManager)
{
    TAVRIN_SKIP_WHEN_SANITIZED("plain new/delete are the sanitizer's in this build");
    // RTLD_NOW binds the plugin's function references while it loads, and RTLD_LOCAL keeps its own
    // symbols from being offered to libraries loaded later.
    void* plugin = dlopen(TAVRIN_ALLOCATOR_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto pluginNew = reinterpret_cast<CrossModuleNewFunction>(dlsym(plugin, "CrossModuleNew"));
    auto pluginDelete = reinterpret_cast<CrossModuleDeleteFunction>(dlsym(plugin, "CrossModuleDelete"));
    ASSERT_TRUE(pluginNew && pluginDelete);
    void* p = pluginNew(64);
    EXPECT_TRUE(OwnedByNewDelete(p));
    ::operator delete(p);
    // The reverse direction: allocated here and freed by the plugin, which must therefore still be
    // open.
    void* q = Escape(::operator new(64));
    pluginDelete(q);
    dlclose(plugin);
}

TEST_F(GlobalOperatorTest, ThrowingNewThatCannotBeServedThrowsBadAlloc)
{
    TAVRIN_SKIP_WHEN_SANITIZED("the sanitizer's operator new reports huge sizes itself");
    // The failures below are fatal ones, so the trap has to be replaced by a counter before the
    // first of them.
    ScopedTrapCounter traps;
    CapturedAllocatorMessages messages;
    // Overflow of the size checks.
    EXPECT_THROW(Escape(::operator new(Opaque(SIZE_MAX - 9))), std::bad_alloc);
    EXPECT_THROW(Escape(::operator new[](Opaque(SIZE_MAX - 9))), std::bad_alloc);
    // The nothrow form gives null instead of throwing, yet its overflow is still reported as fatal
    // and counts as a trap.
    EXPECT_EQ(::operator new(Opaque(SIZE_MAX - 9), std::nothrow), nullptr);
    EXPECT_EQ(messages.Count("Overflow in memory allocator."), 3);
    // More than the system can give: the out-of-memory report, then bad_alloc.
    EXPECT_THROW(Escape(::operator new(Opaque(size_t(1) << 62))), std::bad_alloc);
    EXPECT_EQ(messages.Count("Could not allocate memory: System out of memory!"), 1);
    EXPECT_EQ(messages.FlagsOf("Could not allocate memory"), kAllocatorOutOfMemoryFlags);
    EXPECT_EQ(traps.Count(), 4);  // three overflows and the report, all fatal
}

TEST_F(GlobalOperatorTest, ThrowingNewRunsTheNewHandlerBeforeGivingUp)
{
    TAVRIN_SKIP_WHEN_SANITIZED("plain new/delete are the sanitizer's in this build");
    ScopedTrapCounter traps;
    CapturedAllocatorMessages messages;
    // Static because a new handler is a plain function pointer, so the lambda cannot capture a
    // local.
    static int calls;
    calls = 0;
    std::new_handler previous = std::set_new_handler([] {
        // operator new calls the handler and tries again until no handler is installed. Removing
        // it on the second call ends the loop.
        if (++calls == 2)
            std::set_new_handler(nullptr);
    });
    EXPECT_THROW(Escape(::operator new(Opaque(SIZE_MAX - 9))), std::bad_alloc);
    EXPECT_EQ(calls, 2);
    // Three attempts fail: the first, one after each of the two handler calls, and the last finds
    // no handler and throws. Each failure raises one trap.
    EXPECT_EQ(traps.Count(), 3);
    std::set_new_handler(previous);
}
