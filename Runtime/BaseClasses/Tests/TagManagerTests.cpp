/*
 * Checks how the tag manager keeps its built-in names, takes in registered and serialized ones,
 * and writes them back. The fixture gives each test a fresh manager; most tests fill a file form,
 * turn it into bytes and read those through one of two paths. ReadStreamed passes bare bytes,
 * which must have the current layout, while ReadChecked adds a type tree describing them. Tags
 * from a file are numbered from 20000 in file order. Names are looked up in both directions, since
 * number to name and name to number can differ.
 */
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/TagManagerFileForms.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace TagManagerTestsFile
{

namespace
{
    class TagManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Comes before Produce, which needs the class to be registered. If Produce still
            // returns null, the ASSERT fails SetUp and gtest skips the test body.
            EnsureObjectSystemInitialized();
            m_Manager = Object::Produce<TagManager>();
            ASSERT_NE(nullptr, m_Manager);
        }
        void TearDown() override { DestroySingleObject(m_Manager); }

        void ReadStreamed(const dynamic_array<uint8_t>& bytes)
        {
            StreamedBinaryRead reader(bytes.data(), bytes.size());
            m_Manager->VirtualRedirectTransfer(reader);
        }
        template<class Form>
        void ReadChecked(Form& form)
        {
            // Tree and bytes are made from the same form, so the reader can match fields by the
            // tree even when the form is older than the manager's own layout.
            TypeTree tree;
            GenerateTypeTreeTransfer generator(tree);
            generator.TransferRoot(form);
            const dynamic_array<uint8_t> bytes = WriteForm(form);
            SafeBinaryRead reader(tree, bytes.data(), bytes.size());
            m_Manager->VirtualRedirectTransfer(reader);
        }
        dynamic_array<uint8_t> WriteManager()
        {
            StreamedBinaryWrite writer;
            m_Manager->VirtualRedirectTransfer(writer);
            return dynamic_array<uint8_t>(writer.GetBuffer());
        }

        TagManager* m_Manager = nullptr;
    };

    // A writer whose instruction flags mark data for a game release.
    class ReleaseWriter : public StreamedBinaryWrite
    {
    public:
        // The test hands this writer to Transfer directly, under its own type, so that Transfer
        // sees these flags.
        uint32_t GetFlags() const { return kSerializeGameRelease; }
    };
}

TEST_F(TagManagerTest, StartsWithTheBuiltInTagsLayersAndSortingLayer)
{
    EXPECT_STREQ("TagManager", m_Manager->GetName());
    EXPECT_EQ(2, m_Manager->StringToLayer(core::string("Ignore Raycast")));
    EXPECT_EQ(4, m_Manager->StringToLayer(core::string("Water")));
    EXPECT_EQ(-1, m_Manager->StringToLayer(core::string("Clouds")));
    EXPECT_TRUE(m_Manager->LayerToString(3).empty());
    EXPECT_EQ(core::string("UI"), m_Manager->LayerToString(5));
    // The index is the tag number. Tag 4 has no name, hence the empty string in fifth place.
    const char* const kTags[] = {"Untagged", "Respawn", "Finish", "EditorOnly", "", "MainCamera", "Player", "GameController"};
    for (uint32_t tag = 0; tag < 8; ++tag)
        EXPECT_EQ(core::string(kTags[tag]), m_Manager->TagToString(tag)) << tag;
    EXPECT_EQ(6, m_Manager->StringToTag(core::string("Player")));
    EXPECT_EQ(-1, m_Manager->StringToTag(core::string("Enemy")));
    ASSERT_EQ(1u, m_Manager->GetSortingLayerCount());
    EXPECT_EQ(core::string("Default"), m_Manager->GetSortingLayer(0).name);
    EXPECT_EQ(0u, m_Manager->GetSortingLayer(0).uniqueID);
    EXPECT_EQ(0, m_Manager->GetDefaultSortingLayerIndex());
    EXPECT_TRUE(m_Manager->ShouldIgnoreInGarbageDependencyTracking());

    ScopedLogCapture capture;
    // 32 is the first index past the 32 layers: the answer is an empty name plus a logged message.
    EXPECT_TRUE(m_Manager->LayerToString(32).empty());
    EXPECT_TRUE(capture.Contains("Layer index out of bounds"));
}

TEST_F(TagManagerTest, FirstRegistrationWinsAndRepeatsAreLogged)
{
    struct Case { bool tag; uint32_t number; const char* name; const char* log; };
    // Two kinds of clash are tried for tags and for layers: a known name under a new number, and a
    // new name for a number in use.
    const Case kCases[] = {
        {true, 40, "Player", "Default GameObject Tag: Player already registered"},
        {true, 0, "Other", "Default GameObject Tag for name: Other already registered"},
        {false, 9, "Water", "Default GameObject BitMask: Water already registered"},
        {false, 1, "Glass", "Default GameObject BitMask for name: Glass already registered"},
    };
    for (const Case& c : kCases)
    {
        ScopedLogCapture capture;
        if (c.tag)
            m_Manager->RegisterTag(c.number, core::string(c.name));
        else
            m_Manager->RegisterLayer(c.number, core::string(c.name));
        EXPECT_TRUE(capture.Contains(c.log)) << c.log;
    }
    // The two directions are kept apart: Player stays 6 by name although number 40 now gives
    // Player too, while number 0 keeps Untagged.
    EXPECT_EQ(6, m_Manager->StringToTag(core::string("Player")));
    EXPECT_EQ(core::string("Player"), m_Manager->TagToString(40));
    EXPECT_EQ(core::string("Untagged"), m_Manager->TagToString(0));
    EXPECT_EQ(4, m_Manager->StringToLayer(core::string("Water")));
    EXPECT_EQ(core::string("Water"), m_Manager->LayerToString(9));
    EXPECT_EQ(core::string("TransparentFX"), m_Manager->LayerToString(1));

    // An empty name repeated is not worth a message.
    ScopedLogCapture capture;
    m_Manager->RegisterTag(41, core::string());
    m_Manager->RegisterTag(42, core::string());
    EXPECT_TRUE(capture.GetLines().empty());

    // Reset drops what was registered on top of the built-in names, here tag 40 and layer 9.
    m_Manager->Reset();
    EXPECT_TRUE(m_Manager->TagToString(40).empty());
    EXPECT_TRUE(m_Manager->LayerToString(9).empty());
}

TEST_F(TagManagerTest, VersionTwoDataRoundTripsInBothReaders)
{
    TagManagerFileV2 file;
    file.AddTag("Enemy");
    file.AddTag("Pickup");
    file.SetLayer(8, "Faces");
    file.SetLayer(31, "Overlay");
    file.AddSortingLayer("Background", 17);
    // Default comes second, so a default index of 1 shows that its position is looked up and not
    // taken to be 0.
    file.AddSortingLayer("Default", 0);
    const dynamic_array<uint8_t> bytes = WriteForm(file);

    for (int checked = 0; checked < 2; ++checked)
    {
        SCOPED_TRACE(checked ? "type-checked reader" : "streamed reader");
        // Without this, the second reader's checks could pass on data the first one left behind.
        m_Manager->Reset();
        if (checked)
            ReadChecked(file);
        else
            ReadStreamed(bytes);
        EXPECT_EQ(core::string("Enemy"), m_Manager->TagToString(20000));
        EXPECT_EQ(core::string("Pickup"), m_Manager->TagToString(20001));
        EXPECT_EQ(20001, m_Manager->StringToTag(core::string("Pickup")));
        EXPECT_EQ(8, m_Manager->StringToLayer(core::string("Faces")));
        EXPECT_EQ(core::string("Overlay"), m_Manager->LayerToString(31));
        EXPECT_EQ(core::string("Default"), m_Manager->LayerToString(0));
        ASSERT_EQ(2u, m_Manager->GetSortingLayerCount());
        EXPECT_EQ(core::string("Background"), m_Manager->GetSortingLayer(0).name);
        EXPECT_EQ(17u, m_Manager->GetSortingLayer(0).uniqueID);
        EXPECT_EQ(1, m_Manager->GetDefaultSortingLayerIndex());

        // Written back, the bytes are the file's: built-in layers as they are.
        TagManagerFileV2 expected = file;
        // The file left layers 0 to 7 empty, but the manager writes its built-in names there, so
        // the expected form takes them over before the bytes are compared.
        for (uint32_t layer = 0; layer < 8; ++layer)
            expected.SetLayer(layer, m_Manager->LayerToString(layer).c_str());
        EXPECT_EQ(ToVector(WriteForm(expected)), ToVector(WriteManager()));
    }
}

TEST_F(TagManagerTest, TypeTreeDescribesTheSerializedForm)
{
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    m_Manager->VirtualRedirectTransfer(generator);
    const auto& n = tree.Nodes();
    ASSERT_GE(n.size(), 4u);
    EXPECT_STREQ("Base", TypeTreeIterator(&tree, 0).Name());
    EXPECT_STREQ("TagManager", TypeTreeIterator(&tree, 0).Type());
    EXPECT_EQ(2, n[0].m_Version);

    TypeTree fileTree;
    TagManagerFileV2 file;
    GenerateTypeTreeTransfer fileGenerator(fileTree);
    fileGenerator.TransferRoot(file);
    ASSERT_EQ(fileTree.Nodes().size(), n.size());
    // Nodes lie in one flat list, so equal names, types and levels at each index mean that both
    // trees have the same shape. The sizes asserted equal above keep i in range for both. Node 0
    // was checked on its own.
    for (size_t i = 1; i < n.size(); ++i)
    {
        SCOPED_TRACE(TypeTreeIterator(&tree, int(i)).Name());
        EXPECT_STREQ(TypeTreeIterator(&fileTree, int(i)).Name(), TypeTreeIterator(&tree, int(i)).Name());
        EXPECT_STREQ(TypeTreeIterator(&fileTree, int(i)).Type(), TypeTreeIterator(&tree, int(i)).Type());
        EXPECT_EQ(fileTree.Nodes()[i].m_Level, n[i].m_Level);
        EXPECT_EQ(fileTree.Nodes()[i].m_MetaFlag, n[i].m_MetaFlag);
    }
    EXPECT_STREQ("tags", TypeTreeIterator(&tree, 1).Name());
    EXPECT_STREQ("vector", TypeTreeIterator(&tree, 1).Type());
}

TEST_F(TagManagerTest, VersionOneLayerFieldsAreReadByTheCheckedReader)
{
    TagManagerFileV1 file;
    file.tags.emplace_back(core::string("Enemy"));
    // Stored in the field "Builtin Layer 2". The manager keeps its own names for layers below 8,
    // so Ignore Raycast is expected further down.
    file.layers[2].text = "Not A Builtin";
    file.layers[9].text = "Faces";
    file.layers[30].text = "Overlay";
    file.sortingLayers.resize_initialized(1);
    file.sortingLayers[0].name = "Back";
    file.sortingLayers[0].uniqueID = 5;
    // This form needs the checked reader's tree: 32 separate layer fields stand where the current
    // layout has one array.
    ReadChecked(file);
    EXPECT_EQ(core::string("Enemy"), m_Manager->TagToString(20000));
    EXPECT_EQ(core::string("Faces"), m_Manager->LayerToString(9));
    EXPECT_EQ(core::string("Overlay"), m_Manager->LayerToString(30));
    EXPECT_EQ(core::string("Ignore Raycast"), m_Manager->LayerToString(2));
    // The default sorting layer is inserted before the file's one.
    ASSERT_EQ(2u, m_Manager->GetSortingLayerCount());
    EXPECT_EQ(core::string("Default"), m_Manager->GetSortingLayer(0).name);
    EXPECT_EQ(0u, m_Manager->GetSortingLayer(0).uniqueID);
    EXPECT_EQ(5u, m_Manager->GetSortingLayer(1).uniqueID);
    EXPECT_EQ(0, m_Manager->GetDefaultSortingLayerIndex());
}

TEST_F(TagManagerTest, ShortLayerListsAndBuiltInNamesFromFiles)
{
    TagManagerFileV2 file;
    // The list ends at layer 9, so layers 10 to 31 must come out empty. Of the names given, those
    // for 0 and 4 belong to built-in layers and are ignored, while 8 and 9 are user layers and are
    // kept.
    file.layers.resize_initialized(10);
    file.layers[0].text = "Renamed Default";
    file.layers[4].text = "Lava";
    file.layers[8].text = "Faces";
    file.layers[9].text = "Hands";
    ReadStreamed(WriteForm(file));
    EXPECT_EQ(core::string("Faces"), m_Manager->LayerToString(8));
    EXPECT_EQ(core::string("Hands"), m_Manager->LayerToString(9));
    for (uint32_t layer = 10; layer < 32; ++layer)
        EXPECT_TRUE(m_Manager->LayerToString(layer).empty()) << layer;
    EXPECT_EQ(core::string("Default"), m_Manager->LayerToString(0));
    EXPECT_EQ(core::string("Water"), m_Manager->LayerToString(4));
    EXPECT_EQ(-1, m_Manager->StringToLayer(core::string("Lava")));
}

TEST_F(TagManagerTest, AUserLayerNamedLikeABuiltInOneKeepsTheBuiltInLookup)
{
    TagManagerFileV2 file;
    file.SetLayer(12, "Water");
    ScopedLogCapture capture;
    ReadStreamed(WriteForm(file));
    EXPECT_TRUE(capture.Contains("Default GameObject BitMask: Water already registered"));
    // Layer 12 gets its name, but Water was registered for 4 first, so the lookup by name still
    // gives 4.
    EXPECT_EQ(core::string("Water"), m_Manager->LayerToString(12));
    EXPECT_EQ(4, m_Manager->StringToLayer(core::string("Water")));
}

TEST_F(TagManagerTest, EmptyTagNamesAreKeptQuietlyAndLeftOutOfReleaseData)
{
    TagManagerFileV2 file;
    file.AddTag("");
    file.AddTag("");
    ScopedLogCapture capture;
    ReadStreamed(WriteForm(file));
    EXPECT_FALSE(capture.Contains("already registered"));
    // Both file tags are empty, and the first one wins the lookup by name. Built-in tag 4 is empty
    // as well but is not what the lookup returns.
    EXPECT_EQ(20000, m_Manager->StringToTag(core::string()));
    // An unknown number also gives an empty name, so this alone does not show that the second tag
    // was kept; the count of 2 read below does.
    EXPECT_TRUE(m_Manager->TagToString(20001).empty());
    EXPECT_EQ(core::string("Untagged"), m_Manager->TagToString(0));

    // Plain writing keeps both; release data leaves both out.
    const dynamic_array<uint8_t> plain = WriteManager();
    int32_t count = 0;
    // The tag array is the first field and starts with its count, so the first four bytes hold the
    // number of tags.
    std::memcpy(&count, plain.data(), sizeof(count));
    EXPECT_EQ(2, count);
    ReleaseWriter release;
    m_Manager->Transfer(release);
    std::memcpy(&count, release.GetBuffer().data(), sizeof(count));
    EXPECT_EQ(0, count);
}

TEST_F(TagManagerTest, SortingLayersKeepTheirOrderAndFindTheDefault)
{
    TagManagerFileV2 file;
    file.AddSortingLayer("Back", 5);
    file.AddSortingLayer("Default", 0);
    file.AddSortingLayer("Front", 9);
    // File order is kept: the IDs stay 5, 0, 9 and are not sorted, which puts the default at index
    // 1.
    ReadStreamed(WriteForm(file));
    ASSERT_EQ(3u, m_Manager->GetSortingLayerCount());
    EXPECT_EQ(5u, m_Manager->GetSortingLayer(0).uniqueID);
    EXPECT_EQ(9u, m_Manager->GetSortingLayer(2).uniqueID);
    EXPECT_EQ(1, m_Manager->GetDefaultSortingLayerIndex());

    TagManagerFileV2 noDefault;
    noDefault.AddSortingLayer("Back", 5);
    // Read into a manager that still holds three layers. A count of 2 shows that the old list is
    // replaced and a default is put in front of Back.
    ReadStreamed(WriteForm(noDefault));
    ASSERT_EQ(2u, m_Manager->GetSortingLayerCount());
    EXPECT_EQ(core::string("Default"), m_Manager->GetSortingLayer(0).name);
    EXPECT_EQ(0u, m_Manager->GetSortingLayer(0).uniqueID);
    EXPECT_FALSE(m_Manager->GetSortingLayer(0).locked);
    EXPECT_EQ(5u, m_Manager->GetSortingLayer(1).uniqueID);
    EXPECT_EQ(0, m_Manager->GetDefaultSortingLayerIndex());
}

TEST_F(TagManagerTest, CorruptDataLeavesTheBuiltInState)
{
    TagManagerFileV2 file;
    file.AddTag("Enemy");
    file.SetLayer(8, "Faces");
    file.AddSortingLayer("Back", 5);
    const dynamic_array<uint8_t> good = WriteForm(file);

    // The int32 value is written over the bytes at offset, then the data is cut to truncateTo
    // bytes, where 0 means no cut. Offset 0 is the tag count and offset 4 the first tag's length.
    // The truncation cases write 1, the count already there, so the cut is their sole change. The
    // 32 layers need at least four bytes each for their lengths, 128 in all, so a cut at 40 falls
    // among them.
    struct Corruption { const char* what; size_t offset; int32_t value; size_t truncateTo; };
    const Corruption kCases[] = {
        {"tag count beyond the data", 0, 0x7ffffff0, 0},
        {"negative tag count", 0, -3, 0},
        {"tag length beyond the data", 4, 0x10000000, 0},
        {"truncated in the layers", 0, 1, 40},
        {"truncated in the sorting layers", 0, 1, good.size() - 2},
    };
    for (const Corruption& c : kCases)
    {
        SCOPED_TRACE(c.what);
        dynamic_array<uint8_t> bytes(good);
        std::memcpy(bytes.data() + c.offset, &c.value, sizeof(c.value));
        if (c.truncateTo != 0)
            bytes.resize_uninitialized(c.truncateTo);
        // Registered before the read, so its absence afterwards shows that a failed read goes back
        // to the built-in state and not to the one before the read.
        m_Manager->RegisterTag(30, core::string("Leftover"));
        ScopedLogCapture capture;
        ReadStreamed(bytes);
        EXPECT_TRUE(capture.Contains("tag manager's data is corrupt"));
        EXPECT_TRUE(m_Manager->TagToString(20000).empty());
        EXPECT_TRUE(m_Manager->TagToString(30).empty());
        EXPECT_TRUE(m_Manager->LayerToString(8).empty());
        EXPECT_EQ(1u, m_Manager->GetSortingLayerCount());
        EXPECT_EQ(2, m_Manager->StringToLayer(core::string("Ignore Raycast")));
    }

    // The checked reader refuses a count the data cannot hold.
    TypeTree tree;
    // The tree describes the intact form, while the bytes will claim 2147483632 tags.
    GenerateTypeTreeTransfer generator(tree);
    generator.TransferRoot(file);
    dynamic_array<uint8_t> bytes(good);
    const int32_t huge = 0x7ffffff0;
    std::memcpy(bytes.data(), &huge, sizeof(huge));
    ScopedLogCapture capture;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    m_Manager->VirtualRedirectTransfer(reader);
    EXPECT_TRUE(capture.Contains("tag manager's data is corrupt"));
    EXPECT_TRUE(m_Manager->LayerToString(8).empty());
}
} // namespace TagManagerTestsFile
