/*
 * Checks that objects can be written to bytes and read back, that CopySerialized carries the data
 * of one object into another, that CollectPPtrs gathers the IDs of referenced objects, and that
 * the block caches stay within their array. The object tests share a fixture: Make creates an
 * object and lists it, and TearDown destroys the listed ones. LinkedTestAsset is the usual
 * subject; its single Transfer method names the fields for writing and reading, and the flags it
 * passes decide which references are followed.
 */
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializeToMemory.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// An asset with strong and weak references and some plain data.
class LinkedTestAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(LinkedTestAsset, NamedObject)
public:
    LinkedTestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Records the mode so that a test can see whether and how the object was awakened; -1 means
    // not at all.
    void AwakeFromLoad(AwakeFromLoadMode mode) override { m_Awakened = int(mode); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Numbers, "m_Numbers");
        // The mask marks a reference that CollectPPtrs follows. m_Weak goes without it, so it is
        // written and copied like the others but not followed.
        transfer.Transfer(m_Strong, "m_Strong", kStrongPPtrMask);
        transfer.Transfer(m_OtherStrong, "m_OtherStrong", kStrongPPtrMask);
        transfer.Transfer(m_Weak, "m_Weak");
    }

    int32_t m_Value = 0;
    std::vector<int32_t> m_Numbers;
    PPtr<Object> m_Strong;
    PPtr<Object> m_OtherStrong;
    PPtr<Object> m_Weak;
    int m_Awakened = -1;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LinkedTestAsset)
ZELTO_REGISTER_CLASS(LinkedTestAsset, "LinkedTestAsset", "", 1900071, kTypeNoFlags)

namespace
{
    class SerializeToMemoryTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { EnsureObjectSystemInitialized(); }
        void TearDown() override
        {
            for (Object* o : m_Objects)
                if (Object::IDToPointer(o->GetInstanceID()) == o)
                    DestroySingleObject(o);
        }
        template<class T>
        T* Make()
        {
            T* o = Object::Produce<T>();
            o->Reset();
            // New objects go to the front, so TearDown destroys them in the reverse order of their
            // creation.
            m_Objects.insert(m_Objects.begin(), o);
            return o;
        }
        std::vector<Object*> m_Objects;
    };

}

TEST(MemoryCacheWriterTest, EveryBlockItHandsOutLiesInsideTheArray)
{
    // Block b must lie inside the array, whatever the preallocation size:
    // writing all of it through the lent pointers must stay in bounds.
    for (int32_t block : {0, 1, 3, 4095, 4096, 5000})
        for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(255), uint64_t(4096), uint64_t(1) << 20})
        {
            dynamic_array<uint8_t> data(kMemTempAlloc);
            MemoryCacheWriter writer(data, 256);
            uint8_t* begin = nullptr;
            uint8_t* end = nullptr;
            writer.PreallocateForWrite(block, &begin, &end, size);
            // The preallocation size alone would not be enough: block 5000 ends at 5001 * 256 =
            // 1280256 bytes, more than the largest size tried, 1048576.
            ASSERT_GE(data.size(), (uint64_t(block) + 1) * 256) << block << " " << size;
            ASSERT_EQ(begin, data.data() + uint64_t(block) * 256);
            ASSERT_EQ(end - begin, 256);
            std::memset(begin, 0x5A, size_t(end - begin));
        }
}

TEST(MemoryCacheWriterTest, LockAndCompleteSetTheLength)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    MemoryCacheWriter writer(data, 256);
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    writer.LockCacheBlock(1, &begin, &end);
    // Locking block 1 without block 0 before it still grows the array over both, 2 * 256 bytes.
    EXPECT_EQ(data.size(), 512u);
    EXPECT_EQ(begin, data.data() + 256);
    EXPECT_TRUE(writer.CompleteWriting(300));
    EXPECT_EQ(data.size(), 300u);
    // CompleteWriting cuts the array to the length written and also gives back spare memory: at
    // most an eighth, here 37 bytes, may remain.
    EXPECT_LE(data.capacity() - data.size(), 300u / 8);

    MemoryCacheReader reader(data.data(), data.size(), 256);
    ASSERT_TRUE(reader.LockCacheBlock(1, &begin, &end));
    // Block 1 starts at 256 and the data ends at 300, so the last block is only 44 bytes long.
    EXPECT_EQ(end - begin, 44);
    reader.LockCacheBlock(2, &begin, &end);
    EXPECT_EQ(begin, end);  // past the data: an empty block
}

TEST_F(SerializeToMemoryTest, WrittenObjectReadsBackIntoAnother)
{
    LinkedTestAsset* a = Make<LinkedTestAsset>();
    a->m_Value = 17;
    for (int i = 0; i < 300; ++i)
        a->m_Numbers.push_back(i * 3);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.push_back(0xEE);  // replaced, not appended to
    WriteObjectToVector(*a, bytes, kTransferInMemory);
    // The 300 numbers alone take 1200 bytes, and the other fields come on top.
    EXPECT_GT(bytes.size(), 1200u);
    LinkedTestAsset* b = Make<LinkedTestAsset>();
    ReadObjectFromVector(*b, bytes, kTransferInMemory);
    EXPECT_EQ(b->m_Value, 17);
    EXPECT_EQ(b->m_Numbers, a->m_Numbers);

    // A cut array is reported.
    ScopedLogCapture log;
    dynamic_array<uint8_t> cut(kMemTempAlloc);
    // The numbers make up nearly all of the data, so half of it ends in the middle of them and the
    // read runs out of bytes.
    cut.assign(bytes.begin(), bytes.begin() + bytes.size() / 2);
    LinkedTestAsset* c = Make<LinkedTestAsset>();
    ReadObjectFromVector(*c, cut, kTransferInMemory);
    EXPECT_TRUE(log.Contains("Error while reading serialized data."));
}

TEST_F(SerializeToMemoryTest, CopySerializedKeepsReferencesAndAwakes)
{
    LinkedTestAsset* source = Make<LinkedTestAsset>();
    LinkedTestAsset* target = Make<LinkedTestAsset>();
    LinkedTestAsset* other = Make<LinkedTestAsset>();
    source->m_Value = 5;
    source->m_Numbers = {1, 2, 3};
    // A cycle: the source refers to itself, to the other, which refers back.
    source->m_Strong = PPtr<Object>(source);
    source->m_OtherStrong = PPtr<Object>(other);
    other->m_Strong = PPtr<Object>(source);
    source->m_Weak = PPtr<Object>(other);
    CopySerialized(*source, *target);
    EXPECT_EQ(target->m_Value, 5);
    EXPECT_EQ(target->m_Numbers, source->m_Numbers);
    // References are copied as they stand: the one to the source still names the source and is not
    // redirected to the target.
    EXPECT_EQ(target->m_Strong.GetInstanceID(), source->GetInstanceID());
    EXPECT_EQ(target->m_OtherStrong.GetInstanceID(), other->GetInstanceID());
    EXPECT_EQ(target->m_Weak.GetInstanceID(), other->GetInstanceID());
    // CopySerialized awakens the target itself, so the caller does not have to.
    EXPECT_EQ(target->m_Awakened, int(kDefaultAwakeFromLoad));
}

TEST_F(SerializeToMemoryTest, CopySerializedRefusesAnotherType)
{
    LinkedTestAsset* source = Make<LinkedTestAsset>();
    source->m_Value = 9;
    TestAsset* target = Make<TestAsset>();
    target->m_Value = 4;
    ScopedLogCapture log;
    CopySerialized(*source, *target);
    EXPECT_TRUE(log.Contains("Source and Destination Types do not match"));
    // The types are compared before anything is written, so the target keeps its 4 and is not
    // awakened.
    EXPECT_EQ(target->m_Value, 4);
    EXPECT_EQ(target->m_AwakeMode, -1);
}

TEST_F(SerializeToMemoryTest, CollectPPtrsFollowsStrongReferencesOnceThroughCycles)
{
    // A walk that no longer notices the cycle would run without end.
    ScopedRunawayGuard guard("a collection of references through cycles", size_t(256) << 20, std::chrono::seconds(60));
    LinkedTestAsset* a = Make<LinkedTestAsset>();
    LinkedTestAsset* b = Make<LinkedTestAsset>();
    LinkedTestAsset* c = Make<LinkedTestAsset>();
    LinkedTestAsset* weakOnly = Make<LinkedTestAsset>();
    a->m_Strong = PPtr<Object>(b);
    b->m_Strong = PPtr<Object>(a);   // cycle
    b->m_OtherStrong = PPtr<Object>(c);
    c->m_Strong = PPtr<Object>(c);   // self-cycle
    a->m_Weak = PPtr<Object>(weakOnly);
    std::unordered_set<int32_t> ids;
    CollectPPtrs(*a, ids);
    // a leads to b, b leads back to a and on to c, and c leads to itself. The starting object is
    // in the set as well, while weakOnly, reached through m_Weak alone, is not.
    EXPECT_EQ(ids, (std::unordered_set<int32_t>{a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()}));
}

TEST_F(SerializeToMemoryTest, CollectPPtrsOfAGameObjectTakesItsComponents)
{
    GameObject* go = Make<GameObject>();
    Transform* t = Object::Produce<Transform>();
    go->AddComponentInternal(t);
    // t does not come from Make, so it has to be listed by hand for TearDown. At the front it is
    // destroyed before its GameObject.
    m_Objects.insert(m_Objects.begin(), t);
    std::unordered_set<int32_t> ids;
    CollectPPtrs(*go, ids);
    EXPECT_EQ(ids, (std::unordered_set<int32_t>{go->GetInstanceID(), t->GetInstanceID()}));
    std::unordered_set<int32_t> fromComponent;
    CollectPPtrs(*t, fromComponent);
    // The link is followed in both directions: starting from the component, the walk reaches the
    // GameObject and ends with the same two IDs.
    EXPECT_EQ(fromComponent, ids);
}
