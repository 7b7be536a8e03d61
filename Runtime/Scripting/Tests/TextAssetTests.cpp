/*
 * Checks the exact bytes a text asset serializes to, and that they read back through both the
 * plain streamed reader and the reader guided by a type tree. The helper produces the bytes from a
 * short-lived asset, and the tree is generated from a live one through the same transfer call. The
 * object system has to be initialized before the first asset is produced.
 */
#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TextAssetTestsFile
{

namespace
{
    std::vector<uint8_t> Write(const core::string& text)
    {
        TextAsset* asset = Object::Produce<TextAsset>();
        asset->SetText(text);
        StreamedBinaryWrite writer;
        asset->VirtualRedirectTransfer(writer);
        DestroySingleObject(asset);
        // Copied out because the writer and its buffer end with this call.
        return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }
}

TEST(TextAsset, TheTextIsStoredAsCountBytesAndPaddingAndReadsBackWithEmbeddedNuls)
{
    EnsureObjectSystemInitialized();
    const std::vector<uint8_t> empty = Write(core::string());
    // The empty name's count, then the text's count 0 and no padding.
    EXPECT_EQ((std::vector<uint8_t>{ 0, 0, 0, 0, 0, 0, 0, 0 }), empty);
    const std::vector<uint8_t> five = Write(core::string("hello"));
    // Four zero bytes for the empty name, the count 5 in little-endian order, five characters,
    // then three zeros that bring the text to a multiple of four.
    EXPECT_EQ((std::vector<uint8_t>{ 0, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0 }), five);

    // The length is given both times, since a constructor that looks for the terminator would stop
    // after "a".
    const core::string text(std::string("a\0b\0\0c", 6).c_str(), 6);
    ASSERT_EQ(6u, text.size());
    const std::vector<uint8_t> bytes = Write(text);
    TextAsset* streamed = Object::Produce<TextAsset>();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    streamed->VirtualRedirectTransfer(reader);
    EXPECT_EQ(text, streamed->GetText());

    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    streamed->VirtualRedirectTransfer(generator);
    TypeTreeIterator field = TypeTreeIterator(&tree, 0).FindChild("m_Script");
    ASSERT_FALSE(field.IsNull());
    EXPECT_STREQ("string", field.Type());
    // Beside the alignment bookkeeping of the generator.
    EXPECT_EQ(TextAsset::kScriptMetaFlags, field.GetNode().m_MetaFlag & ~0x8000u);
    TypeTreeIterator array = field.Children();
    ASSERT_FALSE(array.IsNull());
    EXPECT_STREQ("Array", array.Type());
    EXPECT_EQ(1u, array.GetNode().m_MetaFlag & 1u);

    TextAsset* safe = Object::Produce<TextAsset>();
    // Reads the same bytes again, this time finding the fields through the tree generated above.
    SafeBinaryRead safeReader(tree, bytes.data(), bytes.size());
    safe->VirtualRedirectTransfer(safeReader);
    EXPECT_EQ(text, safe->GetText());
    DestroySingleObject(streamed);
    DestroySingleObject(safe);
}
} // namespace TextAssetTestsFile
