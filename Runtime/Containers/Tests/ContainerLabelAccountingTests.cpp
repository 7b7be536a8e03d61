// Every container charges its memory to its own label: these tests route a
// custom label to an allocator that records each request and serves it from
// the system heap, so the records give the exact sizes each container asks
// for under its label.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Utilities/CommonStringTable.h"
#include "Runtime/Utilities/ConstantString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Its own namespace: test files share translation units in unity builds.
namespace ContainerLabelAccountingTestsFile
{

namespace
{
    class RecordingAllocator : public BaseAllocator
    {
    public:
        enum { kMaxRecords = 64, kMaxLive = 64 };
        struct Request { size_t size; size_t align; };

        RecordingAllocator() : BaseAllocator("TEST_RECORDING", true) {}
        ~RecordingAllocator() override
        {
            for (Block& b : m_Live)
                std::free(b.ptr);
        }

        void* Allocate(size_t size, size_t align) override
        {
            Record(size, align);
            return Serve(size, align);
        }
        void* Reallocate(void* ptr, size_t size, size_t align) override
        {
            Record(size, align);
            void* fresh = Serve(size, align);
            if (fresh != nullptr && ptr != nullptr)
            {
                const size_t old = GetPtrSize(ptr);
                std::memcpy(fresh, ptr, old < size ? old : size);
                Deallocate(ptr);
            }
            return fresh;
        }
        void Deallocate(void* ptr) override
        {
            for (Block& b : m_Live)
                if (b.ptr == ptr)
                {
                    std::free(ptr);
                    b = Block();
                    return;
                }
        }
        bool Contains(const void* ptr) const override { return Find(ptr) != nullptr; }
        size_t GetPtrSize(const void* ptr) const override
        {
            const Block* b = Find(ptr);
            return b ? b->size : 0;
        }

        bool SizesAre(std::initializer_list<size_t> sizes) const
        {
            if (sizes.size() != size_t(m_Count))
                return false;
            int i = 0;
            for (size_t size : sizes)
                if (m_Requests[i++].size != size)
                    return false;
            return true;
        }
        const Request& Last() const { return m_Requests[m_Count - 1]; }
        int Count() const { return m_Count; }
        int LiveBlocks() const
        {
            int n = 0;
            for (const Block& b : m_Live)
                n += b.ptr != nullptr;
            return n;
        }
        void Clear() { m_Count = 0; }

    private:
        struct Block { void* ptr = nullptr; size_t size = 0; };

        // Fixed storage: recording must not allocate.
        void Record(size_t size, size_t align)
        {
            if (m_Count < kMaxRecords)
                m_Requests[m_Count++] = Request{ size, align };
        }
        void* Serve(size_t size, size_t align)
        {
            for (Block& b : m_Live)
                if (b.ptr == nullptr)
                {
                    if (posix_memalign(&b.ptr, align < sizeof(void*) ? sizeof(void*) : align, size) != 0)
                        return b.ptr = nullptr;
                    b.size = size;
                    return b.ptr;
                }
            return nullptr;
        }
        const Block* Find(const void* ptr) const
        {
            for (const Block& b : m_Live)
                if (ptr != nullptr && b.ptr == ptr)
                    return &b;
            return nullptr;
        }

        Request m_Requests[kMaxRecords];
        int m_Count = 0;
        Block m_Live[kMaxLive];
    };

    class ContainerLabelAccounting : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The shared names exist before the labelled allocators go on, so
            // nothing of the table is allocated while this test routes labels.
            CommonStringTable::StaticInitialize();
            // Allocators set up by an earlier allocation hold blocks that live
            // on past this test (registries, interned names): tearing them down
            // again would free those blocks under their owners.
            m_WasActive = GetMemoryManager().AreLabelledAllocatorsActive() || GetMemoryManager().GetAllocatorCount() > 0;
            MemoryManager::StaticInitialize();
            m_Label = GetMemoryManager().AddCustomAllocator(&m_Recorder);
            ASSERT_TRUE(IsCustomLabel(m_Label));
        }
        void TearDown() override
        {
            EXPECT_EQ(m_Recorder.LiveBlocks(), 0); // everything was freed under its label
            GetMemoryManager().RemoveCustomAllocator(m_Label);
            if (!m_WasActive)
                MemoryManager::StaticDestroy();
        }

        RecordingAllocator m_Recorder;
        MemLabelId m_Label;
        bool m_WasActive = false;
    };
}

// Nothing below allocates through the global operators while the labelled
// allocators are on: texts are built in local arrays.
namespace
{
    struct Text
    {
        char chars[128];
        Text(size_t length, char ch)
        {
            std::memset(chars, ch, length);
            chars[length] = '\0';
        }
        operator const char*() const { return chars; }
    };
}

TEST_F(ContainerLabelAccounting, StringAsksForCapacityPlusTerminator)
{
    {
        core::string s(Text(15, 'a'), m_Label);
        EXPECT_EQ(m_Recorder.Count(), 0); // inline
    }
    {
        core::string s(Text(16, 'a'), m_Label);
        ASSERT_EQ(m_Recorder.Count(), 1);
        EXPECT_EQ(m_Recorder.Last().size, 17u);
        EXPECT_GE(m_Recorder.Last().align, 16u);
    }
    m_Recorder.Clear();
    {
        core::string grown(m_Label);
        for (int i = 0; i < 250; ++i)
            grown.push_back('x');
        EXPECT_TRUE(m_Recorder.SizesAre({ 31, 61, 121, 241, 481 }));
    }
}

TEST_F(ContainerLabelAccounting, SwapAcrossLabelsKeepsEachBufferUnderItsLabel)
{
    core::string mine(Text(40, 'm'), m_Label);
    core::string other(Text(60, 'o'), kMemDefault);
    m_Recorder.Clear();
    mine.swap(other);
    // The 60 characters our string now holds were copied under our label.
    ASSERT_GE(m_Recorder.Count(), 1);
    EXPECT_EQ(m_Recorder.Last().size, 61u);
    EXPECT_EQ(mine.get_memory_label(), m_Label);
    EXPECT_EQ(other.get_memory_label(), kMemDefault);
    EXPECT_EQ(mine, Text(60, 'o').chars);
}

TEST_F(ContainerLabelAccounting, ConstantStringSharesCommonNames)
{
    ConstantString common("m_Name", m_Label);
    EXPECT_EQ(m_Recorder.Count(), 0);
    ConstantString copy("Unusual", m_Label);
    ASSERT_EQ(m_Recorder.Count(), 1);
    EXPECT_EQ(m_Recorder.Last().size, 16u);
    EXPECT_GE(m_Recorder.Last().align, 16u);
    ConstantString shared(copy);
    EXPECT_EQ(m_Recorder.Count(), 1);
}

TEST_F(ContainerLabelAccounting, DynamicArrayReallocatesAtEachDoubling)
{
    dynamic_array<int> a(m_Label);
    for (int i = 0; i < 5; ++i)
        a.push_back(i);
    EXPECT_TRUE(m_Recorder.SizesAre({ 4, 8, 16, 32 }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i], i);
}

TEST_F(ContainerLabelAccounting, HashMapBucketArrays)
{
    typedef core::hash_map<int, int> Map;
    Map m(m_Label);
    for (int i = 0; i < 43; ++i)
        m.insert(i, i);
    const size_t node = sizeof(Map::node);
    EXPECT_TRUE(m_Recorder.SizesAre({ 64 * node, 128 * node }));
}

TEST_F(ContainerLabelAccounting, HashMapCopiesStringKeysUnderItsLabel)
{
    core::hash_map<core::string, int> m(m_Label);
    m.insert(core::string(Text(20, 'k'), kMemDefault), 1);
    // The bucket array, then the key's 21 bytes.
    ASSERT_EQ(m_Recorder.Count(), 2);
    EXPECT_EQ(m_Recorder.Last().size, 21u);
}
} // namespace ContainerLabelAccountingTestsFile
