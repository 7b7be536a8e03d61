/*
 * Tests the persistent manager from path names and instance IDs up to loading whole files on a
 * second thread. The fixture writes a.assets and b.assets, whose objects refer to each other, and
 * starts a manager; tests then ask for an instance ID by path and local ID and dereference it,
 * which opens the file and reads the object. Objects read on another thread wait in the manager's
 * activation queue until the main thread integrates them, so many tests end by expecting that
 * queue to be empty. PersistTestAsset records how and in what order its instances were awoken, in
 * statics that SetUp resets.
 */
#include "Runtime/Serialize/PathNamePersistentManager.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManagerPreloadServices.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataFolderWriter/DataFolder.h"
#include "Tools/DataFolderWriter/LocalIdentifierTable.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// An asset with a value and one reference, as files store them; it records
// how it was awoken and can dereference its reference while it is read.
class PersistTestAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(PersistTestAsset, NamedObject)
public:
    PersistTestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        // The mode is kept per object, but the order goes into a static list, so that a test can
        // compare the sequence across objects and files.
        m_AwakeMode = int(mode);
        s_AwakeOrder.push_back(GetInstanceID());
    }
    // Goes up once per read from file, whichever thread did the reading, so a second read of the
    // same object shows as 2.
    void AwakeFromLoadThreaded() override { ++m_ThreadedAwakes; }

    int32_t m_Value = 0;
    PPtr<Object> m_Reference;
    int m_AwakeMode = -1;
    int m_ThreadedAwakes = 0;
    // Main thread only.
    static inline std::vector<int32_t> s_AwakeOrder;
    // Makes Transfer dereference m_Reference in the middle of a read. Being static it outlives a
    // test, so SetUp and TearDown both turn it off.
    static inline bool s_DereferenceWhileReading = false;
    static inline int s_DereferencesWhileReading = 0;
    static inline Object* s_ResolvedWhileReading = nullptr;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Reference, "m_Reference");
        // Compiled just for reading transfers. The reference has been filled by then, so
        // dereferencing it asks for another object while this one is still being read.
        if constexpr (TransferFunction::IsReading())
        {
            if (s_DereferenceWhileReading)
            {
                ++s_DereferencesWhileReading;
                // The conversion from PPtr to pointer is the dereference; storing the result lets
                // a test see what the object got.
                s_ResolvedWhileReading = m_Reference;
            }
        }
    }
};
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PersistTestAsset)
ZELTO_REGISTER_CLASS(PersistTestAsset, "PersistTestAsset", "", 1907001, kTypeNoFlags)

namespace
{
    constexpr int64_t kBigID = 0x100000005ll;   // low half equals 5

    // What WriteAssets stores for one object. File index 0 in the reference means the object's own
    // file, 1 the first external record; local identifier 0 means no reference.
    struct StoredObject
    {
        int64_t localID;
        int32_t value;
        LocalSerializedObjectIdentifier reference;
    };

    // Writes a file of PersistTestAssets with the given references and
    // external records.
    void WriteAssets(const std::string& path, const std::vector<StoredObject>& objects,
        const std::vector<FileIdentifier>& externals)
    {
        LocalIdentifierTable table;
        SerializedFileWriter writer;
        // The order matters: the reference's file index n names the n-th external added here.
        for (const FileIdentifier& external : externals)
            writer.AddExternal(external);
        std::vector<Object*> made;
        for (const StoredObject& stored : objects)
        {
            PersistTestAsset* asset = Object::Produce<PersistTestAsset>();
            asset->m_Value = stored.value;
            table.Assign(*asset, stored.localID);
            made.push_back(asset);
            if (stored.reference.localIdentifierInFile != 0)
            {
                // A stand-in for the target, wherever it is stored.
                TestAsset* target = Object::Produce<TestAsset>();
                table.Assign(*target, stored.reference.localIdentifierInFile, stored.reference.localSerializedFileIndex);
                asset->m_Reference = target;
                made.push_back(target);
            }
            // Comes after the reference is set, because AddObject takes the object's data as it is
            // at that moment.
            writer.AddObject(stored.localID, *asset);
        }
        EXPECT_TRUE(writer.WriteToFile(path));
        for (Object* object : made)
            DestroySingleObject(object);
    }

    // The GUID byte lets two records name the same path with different GUIDs, which the external
    // record test needs.
    FileIdentifier External(const char* path, uint8_t guidByte)
    {
        FileIdentifier identifier;
        identifier.pathName = path;
        identifier.guid.hashData.bytes[0] = guidByte;
        identifier.type = 2;
        return identifier;
    }

    class PersistentManagerTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            FileSystemTest::SetUp();
            InitializeAsyncReadManager();
            EnsureObjectSystemInitialized();
            AwakeFromLoadQueue::InitializeClass();
            // a.assets refers to b.assets through two records (another letter
            // case, another GUID), to a file that does not exist, and through
            // a file index it does not have.
            WriteAssets(Path("a.assets"),
                {
                    { 1, 10, { 1, kBigID } },
                    { 2, 20, { 0, 1 } },
                    { 3, 30, { 2, 5 } },
                    { 4, 40, { 3, 1 } },
                    { 5, 50, { 7, 1 } },
                },
                { External("b.assets", 1), External("B.ASSETS", 2), External("missing.assets", 3) });
            // Together with object 1 of a.assets this makes a chain across files: a's 1 refers to
            // b's kBigID, which refers to b's 5. Object 5 refers to nothing.
            WriteAssets(Path("b.assets"), { { 5, 500, { 0, 0 } }, { kBigID, 501, { 0, 5 } } }, {});
            // Cleared after the files are written and before the manager starts, so a test sees
            // just the objects it loads itself.
            PersistTestAsset::s_AwakeOrder.clear();
            PersistTestAsset::s_DereferenceWhileReading = false;
            InitPathNamePersistentManager();
            ASSERT_NE(nullptr, GetPersistentManagerIfExists());
        }

        void TearDown() override
        {
            PersistTestAsset::s_DereferenceWhileReading = false;
            // Persistent objects have to go while the manager still exists, since destroying one
            // involves the manager.
            for (const Zelto::Type* type : { TypeOf<Object>() })
            {
                // Collects the objects first and unloads them afterwards, so the search isn't
                // disturbed by objects disappearing.
                dynamic_array<Object*> loaded(kMemTempAlloc);
                Object::FindObjectsOfType(type, loaded);
                for (Object* object : loaded)
                    if (object->IsPersistent())
                        UnloadObject(object);
            }
            CleanupPersistentManager();
            EXPECT_EQ(nullptr, GetPersistentManagerPtr());
            AwakeFromLoadQueue::CleanupClass();
            CleanupAsyncReadManager();
            FileSystemTest::TearDown();
        }

        static PersistentManager& Manager() { return GetPersistentManager(); }
        // Finds or hands out the instance ID for a place in a file. It loads nothing and needs no
        // such file to exist.
        static int32_t ID(const char* path, int64_t localID)
        {
            return Manager().GetInstanceIDFromPathAndFileID(core::string(path), localID);
        }
        // Converting the PPtr to a pointer loads the object if it isn't in memory yet; the result
        // is null when it can't be read.
        static PersistTestAsset* Load(const char* path, int64_t localID)
        {
            return PPtr<PersistTestAsset>::FromInstanceID(ID(path, localID));
        }
    };
}

// Older files store fields in types that changed since; a started engine
// must be able to convert them without any caller registering converters.
TEST(PathNamePersistentManagerStartTest, RegistersTheSafeReadersStandardConverters)
{
    ASSERT_EQ(nullptr, GetPersistentManagerIfExists());
    // Empties the converter table first, so that the count checked below can come only from
    // starting the manager.
    CleanupStdConverters();
    InitPathNamePersistentManager();
    EXPECT_EQ(GetStdConverterCount(), SafeBinaryRead::GetConverterCount());
    CleanupPersistentManager();
}

TEST_F(PersistentManagerTest, PathsGiveStreamsAndIDsAndDereferencingLoadsTheFileOnDemand)
{
    const int32_t id = ID("a.assets", 1);
    // IDs of objects in files are positive and even.
    EXPECT_GT(id, 0);
    EXPECT_EQ(0, id % 2);
    EXPECT_EQ(id, ID("A.Assets", 1));
    EXPECT_EQ(nullptr, Object::IDToPointer(id));

    PersistTestAsset* asset = PPtr<PersistTestAsset>::FromInstanceID(id);
    ASSERT_NE(nullptr, asset);
    EXPECT_EQ(asset, Object::IDToPointer(id));
    EXPECT_EQ(10, asset->m_Value);
    EXPECT_TRUE(asset->IsPersistent());
    EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), asset->m_AwakeMode);
    // The background step of awakening runs even though this load happens on the main thread.
    EXPECT_EQ(1, asset->m_ThreadedAwakes);

    // The reference into b.assets names an object of a file nobody opened.
    const int32_t referenced = asset->m_Reference.GetInstanceID();
    // Object 1 stores file index 1 and kBigID. Reading turns that into the same instance ID a
    // lookup by path gives, without opening b.assets.
    EXPECT_EQ(ID("b.assets", kBigID), referenced);
    EXPECT_EQ(nullptr, Object::IDToPointer(referenced));
    PersistTestAsset* target = PPtr<PersistTestAsset>::FromInstanceID(referenced);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(501, target->m_Value);
    // Its own reference went back through its file's stream.
    EXPECT_EQ(ID("b.assets", 5), target->m_Reference.GetInstanceID());
}

TEST_F(PersistentManagerTest, LocalIDsAboveFourBillionAndTheirLowHalvesAreDifferentObjects)
{
    // 5 and 0x100000005 have the same low 32 bits, so a local ID cut to an int anywhere on the way
    // would make these one object.
    EXPECT_NE(ID("b.assets", 5), ID("b.assets", kBigID));
    PersistTestAsset* small = Load("b.assets", 5);
    PersistTestAsset* big = Load("b.assets", kBigID);
    ASSERT_NE(nullptr, small);
    ASSERT_NE(nullptr, big);
    EXPECT_NE(small, big);
    EXPECT_EQ(500, small->m_Value);
    EXPECT_EQ(501, big->m_Value);
}

TEST_F(PersistentManagerTest, ExternalRecordsMapByPathAloneIgnoringCaseAndGUID)
{
    // Object 3 goes through record 2, "B.ASSETS" with another GUID, and must still arrive at the
    // stream of "b.assets".
    PersistTestAsset* viaSecondRecord = Load("a.assets", 3);
    ASSERT_NE(nullptr, viaSecondRecord);
    EXPECT_EQ(ID("b.assets", 5), viaSecondRecord->m_Reference.GetInstanceID());
    EXPECT_EQ(Manager().InsertPathName(core::string("b.assets"), false), Manager().InsertPathName(core::string("B.ASSETS"), false));
}

TEST_F(PersistentManagerTest, ReferencesThatCannotBePlacedResolveToNothing)
{
    // A file that does not exist: the reference has an ID, the object none.
    PersistTestAsset* toMissing = Load("a.assets", 4);
    ASSERT_NE(nullptr, toMissing);
    // An instance ID needs a path and a local ID, not an open file, so this reference is non-zero
    // although nothing can be loaded for it.
    EXPECT_NE(0, toMissing->m_Reference.GetInstanceID());
    EXPECT_FALSE(toMissing->m_Reference.IsValid());
    EXPECT_EQ(nullptr, static_cast<Object*>(toMissing->m_Reference));

    // A file index the file does not have.
    PersistTestAsset* badIndex = Load("a.assets", 5);
    ASSERT_NE(nullptr, badIndex);
    // File index 7 is beyond the three external records, so there is no path to build an ID from
    // and the reference becomes null.
    EXPECT_EQ(0, badIndex->m_Reference.GetInstanceID());

    // Outside any read there is no file for a local reference to be local
    // to, and local identifier 0 is always no object.
    EXPECT_EQ(0, LocalSerializedObjectIdentifierToInstanceID(LocalSerializedObjectIdentifier{ 1, 5 }));
    EXPECT_EQ(0, LocalSerializedObjectIdentifierToInstanceID(LocalSerializedObjectIdentifier{ 0, 5 }));
    EXPECT_EQ(0, Manager().LocalSerializedObjectIdentifierToInstanceID(0, LocalSerializedObjectIdentifier{ 0, 0 }, 0));
    // 999 is a stream number that was never handed out; it gives 0 instead of reading past the
    // table.
    EXPECT_EQ(0, Manager().LocalSerializedObjectIdentifierToInstanceID(999, LocalSerializedObjectIdentifier{ 0, 5 }, 0));
}

TEST_F(PersistentManagerTest, WritingAReferenceNeedsAWritingStreamAndAddsMissingExternals)
{
    const int32_t inB = ID("b.assets", 5);
    // Starts at (9, 9), so the zeros expected below have to be written by the call. No stream is
    // being written at this point, so there is no file to be local to.
    LocalSerializedObjectIdentifier local{ 9, 9 };
    InstanceIDToLocalSerializedObjectIdentifier(inB, local);
    EXPECT_EQ(0, local.localSerializedFileIndex);
    EXPECT_EQ(0, local.localIdentifierInFile);

    PersistentManager& manager = Manager();
    // Held until Unlock below, so that the writing stream and the list of externals stay the same
    // between the steps.
    manager.Lock();
    SerializedFile* a = manager.GetSerializedFile(core::string("a.assets"), kMutexLock);
    ASSERT_NE(nullptr, a);
    manager.SetActiveWritingStream(manager.InsertPathName(core::string("a.assets"), false));

    manager.InstanceIDToLocalSerializedObjectIdentifier(inB, local);
    // Records 1 and 2 both name b.assets in different letter case, so the test accepts either
    // index and compares the path without case.
    ASSERT_GE(local.localSerializedFileIndex, 1);
    ASSERT_LE(size_t(local.localSerializedFileIndex), a->GetExternals().size());
    EXPECT_EQ(0, StrICmp("b.assets", a->GetExternals()[size_t(local.localSerializedFileIndex - 1)].pathName.c_str()));
    EXPECT_EQ(5, local.localIdentifierInFile);

    // a.assets has no record for this path, so one is appended as the fourth: file index 4,
    // element 3 of the list. Asking again below must reuse it and not add a fifth.
    const int32_t inC = ID("c.assets", 9);
    manager.InstanceIDToLocalSerializedObjectIdentifier(inC, local);
    EXPECT_EQ(4, local.localSerializedFileIndex);
    EXPECT_EQ(9, local.localIdentifierInFile);
    ASSERT_EQ(4u, a->GetExternals().size());
    EXPECT_EQ("c.assets", a->GetExternals()[3].pathName);
    manager.InstanceIDToLocalSerializedObjectIdentifier(inC, local);
    EXPECT_EQ(4, local.localSerializedFileIndex);
    EXPECT_EQ(4u, a->GetExternals().size());

    manager.InstanceIDToLocalSerializedObjectIdentifier(0, local);
    EXPECT_EQ(0, local.localSerializedFileIndex);
    EXPECT_EQ(0, local.localIdentifierInFile);
    // -1 ends the writing, leaving no stream active.
    manager.SetActiveWritingStream(-1);
    manager.Unlock();
}

TEST_F(PersistentManagerTest, AFileThatFailsToOpenIsRememberedAndLoggedOnceUntilUnloaded)
{
    Write("bad.assets", std::string(64, '\xff'));
    const int32_t id = ID("bad.assets", 1);
    ScopedLogCapture log;
    // Six queries lead to one log line: the first tries to open the file, and the rest find the
    // failure remembered.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(IsObjectAvailable(id));
        EXPECT_EQ(nullptr, InstanceIDToObject(id));
    }
    EXPECT_EQ(1u, log.GetLines().size());

    // Unloading forgets the failure, so the next query tries the file again and logs a second
    // line.
    Manager().UnloadStream(core::string("bad.assets"), true);
    EXPECT_FALSE(IsObjectAvailable(id));
    EXPECT_EQ(2u, log.GetLines().size());

    // A missing file is not looked for again either, until unloaded.
    const int32_t late = ID("late.assets", 5);
    // Asked before the file is written, so that its absence is remembered. Writing the file alone
    // doesn't change the answer; unloading the stream does. None of this logs, which keeps the
    // count at 2.
    EXPECT_FALSE(IsObjectAvailable(late));
    WriteAssets(Path("late.assets"), { { 5, 7, { 0, 0 } } }, {});
    EXPECT_FALSE(IsObjectAvailable(late));
    Manager().UnloadStream(core::string("late.assets"), true);
    EXPECT_TRUE(IsObjectAvailable(late));
    EXPECT_EQ(2u, log.GetLines().size());
}

TEST_F(PersistentManagerTest, ADestroyedObjectIsNeverLoadedAgainAndKeepsItsStream)
{
    PersistTestAsset* asset = Load("b.assets", 5);
    ASSERT_NE(nullptr, asset);
    const int32_t id = asset->GetInstanceID();
    // Destroying a persistent object also takes it out of its file as the manager sees it, so the
    // listings below contain just kBigID.
    DestroySingleObject(asset);

    std::vector<int64_t> ids;
    Manager().GetAllFileIDs(core::string("b.assets"), ids);
    EXPECT_EQ(std::vector<int64_t>{ kBigID }, ids);
    dynamic_array<int64_t> withTypes(kMemTempAlloc);
    dynamic_array<const Zelto::Type*> types(kMemTempAlloc);
    Manager().GetAllFileIDsAndTypesFromPath(core::string("b.assets"), withTypes, types);
    ASSERT_EQ(1u, withTypes.size());
    EXPECT_EQ(kBigID, withTypes[0]);
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(TypeOf<PersistTestAsset>(), types[0]);
    EXPECT_FALSE(Manager().IsObjectAvailable(id));
    const int32_t again = ID("b.assets", 5);
    // The old ID isn't reused for the same place in the file: the lookup hands out a new, larger
    // one, which leads to no object either.
    EXPECT_GT(again, id);
    EXPECT_FALSE(IsObjectAvailable(again));
    EXPECT_EQ(nullptr, InstanceIDToObject(again));

    // Opens a second stream, a.assets, which has no changes and so can be unloaded. The stream of
    // b.assets stays, because the file on disk still holds object 5 and reopening it would bring
    // the object back.
    ASSERT_NE(nullptr, Load("a.assets", 2));
    ConsoleCapture console;
    Manager().UnloadNonDirtyStreams();
    ASSERT_EQ(1u, console.Lines().size());
    EXPECT_EQ("Unloading 1 Unused Serialized files (Serialized files now loaded: 1)\n", console.Lines()[0]);
    ids.clear();
    Manager().GetAllFileIDs(core::string("b.assets"), ids);
    EXPECT_EQ(std::vector<int64_t>{ kBigID }, ids);
}

TEST_F(PersistentManagerTest, AnUnloadedStreamReopensWithTheSameInstanceIDs)
{
    PersistTestAsset* asset = Load("a.assets", 2);
    ASSERT_NE(nullptr, asset);
    const int32_t id = asset->GetInstanceID();
    const int32_t referenced = asset->m_Reference.GetInstanceID();
    // Given in another letter case, and done while the object is alive: unloading the stream must
    // not disturb the mapping between IDs and places in the file.
    Manager().UnloadStream(core::string("A.ASSETS"), true);
    UnloadObject(asset);
    EXPECT_EQ(nullptr, Object::IDToPointer(id));

    PersistTestAsset* reloaded = PPtr<PersistTestAsset>::FromInstanceID(id);
    ASSERT_NE(nullptr, reloaded);
    EXPECT_EQ(20, reloaded->m_Value);
    EXPECT_EQ(referenced, reloaded->m_Reference.GetInstanceID());
}

TEST_F(PersistentManagerTest, PathRemapsKeepTheFirstReplacementInAnyCaseAndEmptyRemoves)
{
    const core::string b = PathToAbsolutePath(core::string("b.assets"));
    const core::string a = PathToAbsolutePath(core::string("a.assets"));
    Manager().SetPathRemap(core::string("virtual.assets"), b);
    // A second replacement for the same path in other letters is ignored, so the remap still leads
    // to b.assets.
    Manager().SetPathRemap(core::string("VIRTUAL.assets"), a);
    EXPECT_STREQ(b.c_str(), Manager().RemapToAbsolutePath(core::string("Virtual.Assets")).c_str());
    PersistTestAsset* asset = Load("virtual.assets", 5);
    ASSERT_NE(nullptr, asset);
    // Object 5 is 500 in b.assets and 50 in a.assets, so the value shows which file was opened.
    EXPECT_EQ(500, asset->m_Value);

    Manager().SetPathRemap(core::string("VIRTUAL.ASSETS"), core::string());
    EXPECT_STREQ(PathToAbsolutePath(core::string("virtual.assets")).c_str(),
        Manager().RemapToAbsolutePath(core::string("virtual.assets")).c_str());
}

TEST_F(PersistentManagerTest, DereferencingWhileReadingIsRefusedWithAnError)
{
    PersistTestAsset::s_DereferenceWhileReading = true;
    PersistTestAsset::s_DereferencesWhileReading = 0;
    // A marker that isn't null and is never dereferenced, so that finding null below proves the
    // refused dereference stored its result.
    PersistTestAsset::s_ResolvedWhileReading = reinterpret_cast<Object*>(1);
    ScopedLogCapture log;
    PersistTestAsset* asset = Load("a.assets", 2);
    PersistTestAsset::s_DereferenceWhileReading = false;
    ASSERT_NE(nullptr, asset);
    EXPECT_EQ(1, PersistTestAsset::s_DereferencesWhileReading);
    EXPECT_EQ(nullptr, PersistTestAsset::s_ResolvedWhileReading);
    EXPECT_TRUE(log.Contains("Recursive Serialization is not supported"));
    // The reference itself is fine once the read is over.
    PersistTestAsset* target = PPtr<PersistTestAsset>::FromInstanceID(asset->m_Reference.GetInstanceID());
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(10, target->m_Value);
}

TEST_F(PersistentManagerTest, LoadFileCompletelyAwakensTheWholeFileInInstanceIDOrder)
{
    // Hand out the big ID's instance ID first, so file order and ID order
    // differ.
    const int32_t big = ID("b.assets", kBigID);
    const int32_t small = ID("b.assets", 5);
    EXPECT_EQ(0, Manager().LoadFileCompletely(core::string("b.assets")));
    // Instance IDs grow in the order they are handed out, so big comes before small here, although
    // the file stores object 5 first.
    EXPECT_EQ((std::vector<int32_t>{ big, small }), PersistTestAsset::s_AwakeOrder);
    ASSERT_NE(nullptr, Object::IDToPointer(small));
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
    // The result is 0 for success and non-zero for a file that can't be opened.
    EXPECT_EQ(1, Manager().LoadFileCompletely(core::string("nowhere.assets")));
}

TEST_F(PersistentManagerTest, AvailabilityAndStoredTypeWithoutLoading)
{
    int32_t data = 0;
    SerializedFileWriter writer;
    // Written as raw data because an abstract type can't be instantiated to serialize it. The file
    // does hold the object, but it is not available since it could never be created.
    writer.AddRawObject(1, TypeOf<TestAbstractAsset>()->GetPersistentTypeID(), nullptr, &data, sizeof(data));
    ASSERT_TRUE(writer.WriteToFile(Path("abstract.assets")));

    EXPECT_FALSE(IsObjectAvailable(ID("abstract.assets", 1)));
    EXPECT_FALSE(IsObjectAvailable(ID("a.assets", 99)));
    const int32_t id = ID("a.assets", 1);
    EXPECT_TRUE(IsObjectAvailable(id));
    // The type comes from the file's own records; the check after it confirms that no object was
    // made to find it out.
    EXPECT_EQ(TypeOf<PersistTestAsset>(), Manager().GetSerializedType(id));
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    EXPECT_EQ(nullptr, Manager().GetSerializedType(123456));
}

TEST_F(PersistentManagerTest, TheBuiltinResourcesFileOpensAsBuiltinResources)
{
    // Without type trees a file must come from this engine version, except
    // the built-in resources, which the manager recognises by their path.
    SerializedFileWriteOptions options;
    options.typeTrees = false;
    options.engineVersion = "9.9.9";
    SerializedFileWriter writer(options);
    PersistTestAsset* asset = Object::Produce<PersistTestAsset>();
    asset->m_Value = 3;
    writer.AddObject(1, *asset);
    // AddObject has already taken the data, so the object can go before the file is written.
    DestroySingleObject(asset);
    ASSERT_TRUE(CreateDirectory(core::string(Path("library").c_str())));
    ASSERT_TRUE(writer.WriteToFile(Path("library/zelto default resources")));
    // The same content goes to both paths, so a different outcome can come only from the path.
    ASSERT_TRUE(writer.WriteToFile(Path("other resources")));

    ScopedLogCapture log;
    EXPECT_FALSE(IsObjectAvailable(ID("other resources", 1)));
    EXPECT_TRUE(log.Contains("Invalid serialized file version"));
    // The name is recognised in any letter case; the file itself is found
    // through a remap, as this file system tells letter cases apart.
    Manager().SetPathRemap(core::string("Library/Zelto Default Resources"),
        PathToAbsolutePath(core::string("library/zelto default resources")));
    PersistTestAsset* builtin = Load("Library/Zelto Default Resources", 1);
    ASSERT_NE(nullptr, builtin);
    EXPECT_EQ(3, builtin->m_Value);
}

TEST_F(PersistentManagerTest, ASceneOfTheDataFolderLoadsWithItsHierarchy)
{
    DataFolderGameObject root;
    root.name = "Face Root";
    DataFolderGameObject lips;
    lips.name = "Lips";
    lips.layer = 8;
    lips.position = { 0.0f, -0.05f, 0.1f };
    root.children.push_back(lips);
    DataFolderSource source;
    source.level0.push_back(root);
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(DataFolder::Write(source, m_Root, error, notes)) << error;
    EXPECT_EQ(GetPersistentManagerIfExists(), GetPersistentManagerPtr());

    // Each game object is followed by its transform in the file. Reaching
    // the child's game object pulls in the whole chain of references.
    GameObject* lipsObject = PPtr<GameObject>::FromInstanceID(ID(DataFolder::kLevel0, 3));
    ASSERT_NE(nullptr, lipsObject);
    EXPECT_STREQ("Lips", lipsObject->GetName());
    EXPECT_EQ(8u, lipsObject->GetLayer());
    // Local IDs 1 to 4 are Face Root, its transform, Lips and its transform. IDToPointer loads
    // nothing, so these lookups succeed only if loading Lips brought both transforms in.
    Transform* lipsTransform = dynamic_cast<Transform*>(Object::IDToPointer(ID(DataFolder::kLevel0, 4)));
    Transform* rootTransform = dynamic_cast<Transform*>(Object::IDToPointer(ID(DataFolder::kLevel0, 2)));
    ASSERT_NE(nullptr, lipsTransform);
    ASSERT_NE(nullptr, rootTransform);
    EXPECT_EQ(rootTransform, lipsTransform->GetParent());
    EXPECT_EQ(lipsObject, &lipsTransform->GetGameObject());
    EXPECT_FLOAT_EQ(0.1f, lipsTransform->GetSerializedPosition().z);
    EXPECT_EQ(0, Manager().GetActivationQueueCount());

    // The rest of the hierarchy is there already: loading the whole file
    // adds only the scene's lightmap settings, which no game object refers to.
    const size_t loaded = Object::GetLoadedObjectCount();
    EXPECT_EQ(0, Manager().LoadFileCompletely(core::string(DataFolder::kLevel0)));
    EXPECT_EQ(loaded + 1, Object::GetLoadedObjectCount());
}

TEST_F(PersistentManagerTest, AnObjectReadOnTheLoadingThreadIsIntegratedByTheFirstDereference)
{
    const int32_t id = ID("a.assets", 2);
    // Joined at once, so the test looks at a settled state: the object has been read, but the main
    // thread hasn't touched it yet.
    std::thread loader([id] { Manager().LoadObjectsThreaded(&id, 1, kLockFlagNone); });
    loader.join();

    // Read and waiting for the main thread, not registered.
    Object* partial = InstanceIDToObjectPartiallyLoadedThreadSafe(id, true);
    ASSERT_NE(nullptr, partial);
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    EXPECT_EQ(1, static_cast<PersistTestAsset*>(partial)->m_ThreadedAwakes);

    PersistTestAsset* asset = PPtr<PersistTestAsset>::FromInstanceID(id);
    // The dereference hands over the object the loader read instead of reading it again, which is
    // why its threaded awake count stays at 1.
    EXPECT_EQ(partial, asset);
    EXPECT_EQ(1, asset->m_ThreadedAwakes);
    EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), asset->m_AwakeMode);
    EXPECT_EQ((std::vector<int32_t>{ id }), PersistTestAsset::s_AwakeOrder);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
}

TEST_F(PersistentManagerTest, WhilePreallocatingReferencesAReadBringsInEverythingItRefersTo)
{
    // A setting of the manager, not of one load, so it is switched off again right after.
    Manager().SetPreallocateReferences(true);
    PersistTestAsset* asset = Load("a.assets", 1);
    Manager().SetPreallocateReferences(false);
    ASSERT_NE(nullptr, asset);
    // The reference and the reference's own reference are in memory
    // without being dereferenced, and were awoken after the object itself.
    const int32_t big = ID("b.assets", kBigID);
    const int32_t small = ID("b.assets", 5);
    EXPECT_NE(nullptr, Object::IDToPointer(big));
    EXPECT_NE(nullptr, Object::IDToPointer(small));
    // Loading object 1 follows the chain across both files: first the object itself, then b's
    // kBigID, then b's 5.
    EXPECT_EQ((std::vector<int32_t>{ asset->GetInstanceID(), big, small }), PersistTestAsset::s_AwakeOrder);
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
}

TEST_F(PersistentManagerTest, APreallocatedObjectThatCanNoLongerBeReadIsDroppedNotRetriedForever)
{
    const int32_t doomed = ID("b.assets", 5);
    // Creates the object and queues it without reading its data. It doesn't count as partially
    // loaded until something reads it, hence the null below.
    Object* preallocated = Manager().PreallocateObjectThreaded(doomed, kLockFlagNone);
    ASSERT_NE(nullptr, preallocated);
    EXPECT_EQ(1, Manager().GetActivationQueueCount());
    EXPECT_EQ(nullptr, Manager().GetPartiallyLoadedObject(doomed));
    // Destroyed in its file and forgotten before anything read it.
    Manager().MakeObjectUnpersistent(doomed, kDestroyFromFile);

    // This load goes through the queue, finds the doomed entry and has to drop it; an entry kept
    // for another try would leave the count at 1.
    PersistTestAsset* asset = Load("a.assets", 2);
    ASSERT_NE(nullptr, asset);
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
    EXPECT_EQ(nullptr, Object::IDToPointer(doomed));
    EXPECT_EQ((std::vector<int32_t>{ asset->GetInstanceID() }), PersistTestAsset::s_AwakeOrder);
}

TEST_F(PersistentManagerTest, TheManagerLocksAndTheObjectCreationMutexFromTwoThreads)
{
    // All IDs are collected before the second thread starts, which from then on only reads this
    // list.
    std::vector<int32_t> ids;
    for (int64_t local = 1; local <= 5; ++local)
        ids.push_back(ID("a.assets", local));
    ids.push_back(ID("b.assets", 5));
    ids.push_back(ID("b.assets", kBigID));

    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 50; ++i)
        {
            Manager().LoadObjectsThreaded(ids.data(), int(ids.size()), kLockFlagNone);
            for (int32_t id : ids)
            {
                Manager().IsObjectAvailable(id);
                Manager().GetPartiallyLoadedObject(id);
                Manager().PreallocateObjectThreaded(id, kLockFlagNone);
            }
            Manager().MakeObjectUnpersistent(-2, kDontDestroyFromFile);
        }
        done = true;
    });
    // The main thread creates and destroys objects (creation mutex, then the
    // manager's lock for the persistent ones) and looks up partially loaded
    // ones meanwhile.
    int rounds = 0;
    // Runs until the loader is done and for at least 50 rounds, so that the two threads overlap
    // whichever is faster.
    while (!done || rounds < 50)
    {
        TestAsset* temporary = Object::Produce<TestAsset>();
        // Marked persistent so that destroying it also goes through the manager's lock, the second
        // of the two locks this test is about.
        temporary->SetIsPersistent(true);
        DestroySingleObject(temporary);
        for (int32_t id : ids)
            InstanceIDToObjectPartiallyLoadedThreadSafe(id, true);
        ++rounds;
    }
    loader.join();
    Manager().IntegrateAllThreadedObjects();
    // Whatever the interleaving was, after one last integration the objects must exist and nothing
    // may be left in the queue.
    for (int32_t id : ids)
        EXPECT_NE(nullptr, Object::IDToPointer(id));
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
}

TEST(PathNamePersistentManagerTest, PathsIgnoreCaseKeepTheirFirstSpellingAndNumberInOrder)
{
    EnsureObjectSystemInitialized();
    PathNamePersistentManager manager(kMemManager);
    // With true a new path gets the next number, and a known one keeps the number and the spelling
    // it was first given. With false an unknown path gives -1 and the count stays the same.
    EXPECT_EQ(0, manager.InsertPathName(core::string("Data/Level0"), true));
    EXPECT_EQ(1, manager.InsertPathName(core::string("data/sharedassets0.assets"), true));
    EXPECT_EQ(0, manager.InsertPathName(core::string("DATA/level0"), true));
    EXPECT_STREQ("Data/Level0", manager.PathIDToPathName(0).c_str());
    EXPECT_EQ(-1, manager.InsertPathName(core::string("data/unknown"), false));
    EXPECT_EQ(2, manager.GetStreamCount());
    EXPECT_EQ(2, manager.InsertPathName(core::string("data/unknown"), true));
    EXPECT_EQ(3, manager.GetStreamCount());
    EXPECT_STREQ("", manager.PathIDToPathName(7).c_str());
    EXPECT_STREQ("", manager.PathIDToPathName(-1).c_str());
    EXPECT_EQ(nullptr, manager.GetSerializedFile(-1));
    EXPECT_EQ(nullptr, manager.GetSerializedFile(42));
}

namespace
{
    // The objects a threaded load reported, for the main thread to
    // integrate while the load goes on.
    struct ReportedObjects
    {
        std::mutex mutex;
        std::vector<int32_t> ids;
        // Called by the load on its own thread, with self being the pointer given to AddCallback.
        // It keeps the instance ID and not the object, which the main thread may have integrated
        // or destroyed by the time it looks.
        static void Collect(Object& object, void* self)
        {
            ReportedObjects& reported = *static_cast<ReportedObjects*>(self);
            std::lock_guard<std::mutex> lock(reported.mutex);
            reported.ids.push_back(object.GetInstanceID());
        }
        // Swaps the list out under the lock, so an ID is handed over once and the loader is hardly
        // held up.
        std::vector<int32_t> Take()
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<int32_t> taken;
            taken.swap(ids);
            return taken;
        }
    };
}

TEST_F(PersistentManagerTest, WholeFileThreadedLoadWithPreallocatedIDsIntegratesOnTheMainThreadMeanwhile)
{
    // A chain of objects, each referring to the next one of its file; the
    // local identifiers are sparse so that ranks and identifiers differ.
    constexpr int kCount = 200;
    // Object i has local ID 10 + 3i and refers to the next: 10 to 13, 13 to 16, and so on. The
    // last, 607, stores 0 and refers to nothing.
    std::vector<StoredObject> stored;
    for (int i = 0; i < kCount; ++i)
        stored.push_back({ 10 + 3 * i, i, { 0, i + 1 < kCount ? 10 + 3 * (i + 1) : 0 } });
    WriteAssets(Path("chain.assets"), stored, {});
    // The writer stores a stand-in target object per reference; the file's
    // own chain objects are what this test reads.
    std::vector<int64_t> fileIDs;
    Manager().GetAllFileIDs(core::string("chain.assets"), fileIDs);
    ASSERT_EQ(size_t(kCount), fileIDs.size());

    std::atomic<float> progressTarget{ 0.0f };
    // Weight 0.5 and a total of 0: the load adds its 200 objects to the total itself, and the
    // target ends at 0.5.
    LoadProgress progress(&progressTarget, 0.5f, 0.0f);
    ReportedObjects reported;
    progress.AddCallback(&ReportedObjects::Collect, &reported);
    std::atomic<bool> loaded{ false };
    // A plain bool is enough because it is read after join.
    bool result = false;
    std::thread loader([&] {
        result = Manager().LoadFileCompletelyThreaded(core::string("chain.assets"), nullptr, nullptr, -1,
            kLoadFlagPreallocateIDs, progress, kLockFlagNone);
        loaded = true;
    });

    // The main thread integrates what the loader reports, one object at a
    // time, never waiting for the integration lock.
    std::vector<int32_t> integrated;
    std::vector<int32_t> pending;
    for (;;)
    {
        // Has to be read before Take. Read afterwards, it could turn true together with a last
        // report that Take had just missed, and the loop would end with that object not
        // integrated.
        const bool finished = loaded.load();
        for (int32_t id : reported.Take())
            pending.push_back(id);
        // Has no increment because erase moves the next entry to position i. If the lock is busy,
        // the rest waits for the next round.
        for (size_t i = 0; i < pending.size();)
        {
            if (!Manager().TryLockIntegrationMutex())
                break;
            Manager().IntegrateObjectAndUnlockIntegrationMutex(pending[i]);
            integrated.push_back(pending[i]);
            pending.erase(pending.begin() + long(i));
        }
        if (finished && pending.empty())
            break;
        std::this_thread::yield();
    }
    loader.join();
    ASSERT_TRUE(result);
    EXPECT_FLOAT_EQ(0.5f, progressTarget.load());
    EXPECT_FLOAT_EQ(float(kCount), progress.total);
    ASSERT_EQ(size_t(kCount), integrated.size());
    EXPECT_EQ(0, Manager().GetActivationQueueCount());

    // The object of rank k got first + 2k; those IDs no longer resolve
    // through the remapper, and the objects are not persistent.
    std::vector<int32_t> sorted = integrated;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < kCount; ++k)
    {
        // The IDs were handed out in one run, two apart, in the order of the local IDs, so the
        // object at rank k also holds value k.
        EXPECT_EQ(sorted[0] + 2 * k, sorted[size_t(k)]);
        PersistTestAsset* asset = dynamic_cast<PersistTestAsset*>(Object::IDToPointer(sorted[size_t(k)]));
        ASSERT_NE(nullptr, asset);
        EXPECT_EQ(k, asset->m_Value);
        EXPECT_FALSE(asset->IsPersistent());
        EXPECT_EQ(1, asset->m_ThreadedAwakes);
        EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), asset->m_AwakeMode);
        SerializedObjectIdentifier identifier;
        EXPECT_FALSE(Manager().InstanceIDToSerializedObjectIdentifier(sorted[size_t(k)], identifier));
        if (k + 1 < kCount)
        {
            // References inside the file point to the newly handed out IDs and not to those the
            // remapper would give.
            EXPECT_EQ(sorted[size_t(k) + 1], asset->m_Reference.GetInstanceID());
        }
    }
    // These objects aren't persistent, so TearDown would leave them alive.
    for (int32_t id : sorted)
        DestroySingleObject(Object::IDToPointer(id));
}

TEST_F(PersistentManagerTest, WholeFileThreadedLoadOfAFileThatCannotBeOpenedIsFalse)
{
    LoadProgress progress(nullptr, 1.0f, 0.0f);
    EXPECT_FALSE(Manager().LoadFileCompletelyThreaded(core::string("nowhere.assets"), nullptr, nullptr, -1,
        kLoadFlagPreallocateIDs, progress, kLockFlagNone));
    EXPECT_EQ(0, Manager().GetActivationQueueCount());

    // Listed objects without preallocation: the IDs are the remapper's and
    // an object already alive is reported as 0 and not read again.
    PersistTestAsset* alive = Load("b.assets", 5);
    ASSERT_NE(nullptr, alive);
    const int64_t local[] = { kBigID, 5 };
    // Set to -1 so that the 0 for the living object can be told from an entry that was never
    // written.
    int32_t ids[2] = { -1, -1 };
    EXPECT_TRUE(Manager().LoadFileCompletelyThreaded(core::string("b.assets"), local, ids, 2, kLoadFlagNone, progress,
        kLockFlagNone));
    EXPECT_EQ(ID("b.assets", kBigID), ids[0]);
    EXPECT_EQ(0, ids[1]);
    // One of the two was read and queued; the living one was skipped.
    EXPECT_EQ(1, Manager().GetActivationQueueCount());
    Manager().IntegrateAllThreadedObjects();
    PersistTestAsset* big = dynamic_cast<PersistTestAsset*>(Object::IDToPointer(ID("b.assets", kBigID)));
    ASSERT_NE(nullptr, big);
    EXPECT_TRUE(big->IsPersistent());
    EXPECT_EQ(alive->GetInstanceID(), big->m_Reference.GetInstanceID());
}

TEST_F(PersistentManagerTest, ReloadFromDiskRestoresTheStoredDataAndRefusesObjectsNotOnDisk)
{
    PersistTestAsset* asset = Load("b.assets", 5);
    ASSERT_NE(nullptr, asset);
    // Changed in memory only, so that 500 afterwards can only have come from the file.
    asset->m_Value = 7;
    PersistTestAsset::s_AwakeOrder.clear();
    EXPECT_TRUE(Manager().ReloadFromDisk(asset));
    EXPECT_EQ(500, asset->m_Value);
    // The reload reads into the same object, which adds a second threaded awake to the one from
    // the first load.
    EXPECT_EQ(2, asset->m_ThreadedAwakes);
    EXPECT_EQ(std::vector<int32_t>{ asset->GetInstanceID() }, PersistTestAsset::s_AwakeOrder);

    ScopedLogCapture log;
    PersistTestAsset* loose = Object::Produce<PersistTestAsset>();
    loose->m_Value = 3;
    EXPECT_FALSE(Manager().ReloadFromDisk(loose));
    EXPECT_TRUE(log.Contains("Trying to reload asset from disk that is not stored on disk"));
    EXPECT_EQ(3, loose->m_Value);
    DestroySingleObject(loose);

    // Removes the object from its file while it stays in memory. The reload then knows where it
    // belonged but finds nothing there, which gives a different error from the one for an object
    // that was never stored.
    Manager().DestroyFromFile(asset->GetInstanceID());
    EXPECT_FALSE(Manager().ReloadFromDisk(asset));
    EXPECT_TRUE(log.Contains("Trying to reload asset but can't find object on disk"));
}

TEST_F(PersistentManagerTest, LoadObjectsThreadedWithProgressReportsEveryObjectReadAndExtractsListedIDs)
{
    // The trailing 0 is a null reference. It counts towards the total of 3, so that the progress
    // reaches 1.0, but no object is reported for it.
    const int32_t ids[] = { ID("a.assets", 2), ID("a.assets", 1), 0 };
    std::atomic<float> target{ 0.0f };
    LoadProgress progress(&target, 1.0f, 3.0f);
    ReportedObjects reported;
    progress.AddCallback(&ReportedObjects::Collect, &reported);
    Manager().LoadObjectsThreaded(ids, 3, progress, true, kLockFlagNone);
    EXPECT_FLOAT_EQ(1.0f, target.load());
    std::vector<int32_t> read = reported.Take();
    std::sort(read.begin(), read.end());
    std::vector<int32_t> expected{ ids[0], ids[1] };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, read);

    // Extract only the first listed object; the rest stays queued.
    AwakeFromLoadQueue queue(kMemTempAlloc);
    Manager().ExtractAwakeFromLoadQueue(ids, 1, queue, kLockFlagNone);
    EXPECT_EQ(1u, queue.GetItemCount());
    const int remaining = Manager().GetActivationQueueCount();
    EXPECT_GE(remaining, 1);
    // The extracted object is now this queue's to finish: its ID is registered first and it is
    // awoken second. IntegrateAllThreadedObjects then handles what stayed with the manager.
    queue.RegisterObjectInstanceIDs();
    queue.PersistentManagerAwakeFromLoad();
    Manager().IntegrateAllThreadedObjects();
    EXPECT_NE(nullptr, Object::IDToPointer(ids[0]));
    EXPECT_NE(nullptr, Object::IDToPointer(ids[1]));
}

TEST_F(PersistentManagerTest, ThePreloadServicesHandQueuedObjectsToTheTimeSlicedIntegrationInClassOrder)
{
    PersistentManagerPreloadServices services;
    // The services are a local variable, so the global pointer has to be reset before the test
    // returns.
    SetPreloadObjectServices(&services);
    const int32_t ids[] = { ID("a.assets", 1), ID("a.assets", 2) };
    LoadProgress progress(nullptr, 1.0f, 2.0f);
    services.LoadObjectsThreaded(ids, 2, progress, true, kLockFlagNone);
    EXPECT_EQ(2, Manager().GetActivationQueueCount());

    TimeSliceAwakeFromLoadQueue queue;
    services.ExtractTimeSliceAwakeFromLoadQueue(queue, kLockFlagNone);
    // Extraction copies: the objects wait in the activation queue until
    // the main thread integrates them one by one.
    EXPECT_EQ(2, Manager().GetActivationQueueCount());
    EXPECT_EQ(nullptr, Object::IDToPointer(ids[0]));
    // Expected to finish within this budget in a single call, which empties the manager's queue as
    // well.
    EXPECT_TRUE(queue.IntegrateTimeSliced(1000));
    EXPECT_EQ(0, Manager().GetActivationQueueCount());
    for (int32_t id : ids)
    {
        PersistTestAsset* asset = dynamic_cast<PersistTestAsset*>(Object::IDToPointer(id));
        ASSERT_NE(nullptr, asset);
        EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), asset->m_AwakeMode);
    }
    // The lock is free again: nothing stayed held by the integration.
    ASSERT_TRUE(services.TryLockIntegrationMutex());
    // Gives back the lock that the successful TryLockIntegrationMutex took.
    Manager().Unlock(kIntegrationMutexLock);
    EXPECT_EQ(services.ResolveInstanceID(ids[0]), Object::IDToPointer(ids[0]));
    EXPECT_FALSE(services.IsTimeSlicableAssetAndHasNoDependencies(*Object::IDToPointer(ids[0])));
    SetPreloadObjectServices(nullptr);
}
