/*
 * Tests how shaders are found by name: through the script mapper's registry, through the table of
 * old names, and through the dependency list a shader carries. A builder installed by the fixture
 * stands in for the real build step and looks up the names listed for a shader in a table.
 * Building one shader can thus build others, which lets the tests form chains and cycles of
 * references. Baked shaders replay their dependency list, while the others record it during the
 * build. The last tests stream the name table itself, without the fixture, and check which names
 * and references survive.
 */
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderNameRegistryTestsFile
{

namespace
{
    // A registry in slot 4 and shaders made by each test; everything is
    // destroyed and the slot emptied afterwards. The runtime-form builder
    // of these tests resolves the shader's references from a table (name ->
    // names it refers to), as a fallback or UsePass would.
    class ShaderNameRegistryTest : public ::testing::Test
    {
    protected:
        // The scratch mapper has to exist before a test makes its first shader, because MakeShader
        // registers through m_Mapper. The table and the build log are static, so they would
        // otherwise carry over from the test before.
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_Scratch.emplace();
            m_Mapper = &m_Scratch->Get();
            s_References.clear();
            s_Builds.clear();
            Shader::SetRuntimeFormBuilder(&BuildFromTable);
        }
        void TearDown() override
        {
            // The builder and the registry go first, so neither is in place while the shaders are
            // destroyed.
            Shader::SetRuntimeFormBuilder(nullptr);
            m_Scratch.reset();
            m_Mapper = nullptr;
            // The fixture owns every shader in this list. A test that destroys one itself has to
            // take it out of the list first, or it would be destroyed twice.
            for (Shader* shader : m_Shaders)
                DestroySingleObject(shader);
        }

        // The shader is put on the list even when it is not registered, so it is still cleaned up.
        // An unregistered shader can be reached only through a dependency list.
        Shader* MakeShader(const char* name, bool registered = true, const char* registeredAs = nullptr)
        {
            Shader* shader = Object::Produce<Shader>();
            shader->SetName(name);
            m_Shaders.push_back(shader);
            if (registered)
                m_Mapper->GetShaders().Add(PPtr<Shader>(shader), core::string(registeredAs != nullptr ? registeredAs : name));
            return shader;
        }

        static ZezadoDad::IntShader* BuildFromTable(Shader& shader)
        {
            // Logged before the references are followed, so the order is that in which builds
            // begin, and a shader built twice would appear twice.
            s_Builds.push_back(shader.GetScriptClassName());
            // A non-baked build records its references afresh.
            if (!shader.IsBaked())
                shader.GetDependencies().clear();
            // The lookup can build the shader it finds, which calls this function again and may
            // add a row to the table while this loop runs. That is allowed because inserting into
            // a std::map leaves existing rows in place. A shader without a row gets an empty one
            // and so has no references.
            for (const std::string& name : s_References[shader.GetScriptClassName()])
                FindZezadoDadShader(core::string_ref(name.c_str()), shader.GetDependencies(), shader.IsBaked());
            // Any non-null form counts as built; nothing is freed without a
            // destroy hook.
            return reinterpret_cast<ZezadoDad::IntShader*>(&s_Builds);
        }

        static std::vector<std::string> DependencyNames(const Shader& shader)
        {
            std::vector<std::string> names;
            // The pointer is followed without a check, so each dependency in the list has to
            // resolve to a live shader.
            for (const PPtr<Shader>& p : shader.GetDependencies())
                names.emplace_back(p->GetScriptClassName());
            return names;
        }

        // Static because the builder is installed as a plain function and has no fixture object to
        // reach.
        static inline std::map<std::string, std::vector<std::string> > s_References;
        static inline std::vector<std::string> s_Builds;
        std::optional<testsupport::ScopedScratchScriptMapper> m_Scratch;
        ScriptMapper* m_Mapper = nullptr;
        std::vector<Shader*> m_Shaders;
    };
}

TEST_F(ShaderNameRegistryTest, OfShadersSharingANameTheLastVisibleOneWins)
{
    // (lower instance ID, higher instance ID) registered under one name.
    auto makePair = [this](const char* name) {
        Shader* x = MakeShader(name);
        Shader* y = MakeShader(name);
        // Which of two new shaders gets the lower instance ID is not assumed; the pair is sorted
        // so that the checks can speak of lower and higher.
        return x->GetInstanceID() < y->GetInstanceID() ? std::make_pair(x, y) : std::make_pair(y, x);
    };
    const Object::HideFlags kHideAndDontSave = Object::HideFlags(61);

    auto skin = makePair("Custom/Skin");
    skin.first->SetHideFlags(kHideAndDontSave);
    EXPECT_EQ(skin.second, m_Mapper->FindShader("Custom/Skin"));

    // When both are hidden and unsaved there is no visible one to prefer, and the lower ID is the
    // answer rather than null.
    auto lips = makePair("Custom/Lips");
    lips.first->SetHideFlags(kHideAndDontSave);
    lips.second->SetHideFlags(kHideAndDontSave);
    EXPECT_EQ(lips.first, m_Mapper->FindShader("Custom/Lips"));

    // The higher one hidden-and-unsaved: the lower one stays the answer.
    auto brows = makePair("Custom/Brows");
    brows.second->SetHideFlags(kHideAndDontSave);
    EXPECT_EQ(brows.first, m_Mapper->FindShader("Custom/Brows"));

    // Hidden but saved is not hide-and-don't-save: the higher one wins.
    auto eyes = makePair("Custom/Eyes");
    eyes.second->SetHideFlags(Object::HideFlags(1));
    EXPECT_EQ(eyes.second, m_Mapper->FindShader("Custom/Eyes"));

    // A shader that is gone is skipped.
    Shader* gone = MakeShader("Custom/Gone");
    // Taken off the fixture's list before it is destroyed, so that TearDown does not destroy it
    // again. Its registry entry is not removed here, so the lookup meets a reference that leads
    // nowhere.
    m_Shaders.pop_back();
    DestroySingleObject(gone);
    EXPECT_EQ(nullptr, m_Mapper->FindShader("Custom/Gone"));
}

TEST_F(ShaderNameRegistryTest, OldNamesMapToCurrentNamesExactly)
{
    Shader* diffuse = MakeShader("Legacy Shaders/Diffuse");
    Shader* skybox = MakeShader("Skybox/6 Sided");
    // No shader is registered as "Diffuse", so the name goes through the table of old names. The
    // match is exact: a leading space is a listed spelling, while a trailing space or a small
    // first letter finds nothing.
    EXPECT_EQ(diffuse, m_Mapper->FindShader("Diffuse"));
    EXPECT_EQ(diffuse, m_Mapper->FindShader(" Diffuse"));
    EXPECT_EQ(nullptr, m_Mapper->FindShader("diffuse"));
    EXPECT_EQ(nullptr, m_Mapper->FindShader("Diffuse "));
    EXPECT_EQ(skybox, m_Mapper->FindShader("RenderFX/Skybox"));
    // A registered old name is found as it is, without mapping.
    Shader* old = MakeShader("Bumped Diffuse");
    MakeShader("Legacy Shaders/Bumped Diffuse");
    EXPECT_EQ(old, m_Mapper->FindShader("Bumped Diffuse"));

    struct Row
    {
        const char* oldName;
        const char* current;
    };
    const Row rows[] = {
        { "Diffuse", "Legacy Shaders/Diffuse" },
        { "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" },
        { "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse" },
        { " Diffuse (fast)", "Legacy Shaders/Diffuse Fast" },
        { "Diffuse Fast", "Legacy Shaders/Diffuse Fast" },
        { "Alpha/Glossy", "Legacy Shaders/Transparent/Specular" },
        { "Transparent/Cutout/Soft Edge Unlit", "Legacy Shaders/Transparent/Cutout/Soft Edge Unlit" },
    };
    for (const Row& row : rows)
    {
        // The pointer is checked with ASSERT before the text is compared, so a missing row ends
        // the test with its old name in the message.
        const char* current = GetNonLegacyShaderName(row.oldName);
        ASSERT_NE(nullptr, current) << row.oldName;
        EXPECT_STREQ(row.current, current);
    }
    // Null means that there is nothing to map, also for a name that is already current. A caller
    // has to keep its own name in that case.
    EXPECT_EQ(nullptr, GetNonLegacyShaderName("Legacy Shaders/Diffuse"));
    EXPECT_EQ(nullptr, GetNonLegacyShaderName("Standard"));
    EXPECT_EQ(nullptr, GetNonLegacyShaderName(""));
}

TEST_F(ShaderNameRegistryTest, RegistryTravelsThroughItsSerializedFormAndIndexIsRebuilt)
{
    Shader* a = MakeShader("Custom/A");
    Shader* b = MakeShader("Custom/B");
    // Two shaders share a name, so the table has to hold three entries for two names after
    // reading, in both directions.
    Shader* b2 = MakeShader("Custom/B");
    m_Mapper->SetPreloadShaders(true);

    StreamedBinaryWrite writer(kNoTransferInstructionFlags);
    writer.TransferRoot(*m_Mapper);
    const std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());
    // Not on the fixture's list, so the test has to destroy it itself further down.
    ScriptMapper* read = Object::Produce<ScriptMapper>();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    // No Rebuild is called here: reading a ScriptMapper has to leave the name index ready for
    // Find.
    reader.TransferRoot(*read);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_TRUE(read->GetPreloadShaders());
    EXPECT_EQ(3u, read->GetShaders().GetObjectToName().size());
    EXPECT_EQ(3u, read->GetShaders().GetNameToObject().size());
    EXPECT_EQ(a, read->GetShaders().Find("Custom/A"));
    // Of the two under one name, the one with the higher instance ID.
    EXPECT_EQ(b->GetInstanceID() > b2->GetInstanceID() ? b : b2, read->GetShaders().Find("Custom/B"));
    DestroySingleObject(read);

    // With the table flag and no preloading only the flag byte follows.
    m_Mapper->SetPreloadShaders(false);
    StreamedBinaryWrite withTable(kNoTransferInstructionFlags);
    withTable.TransferRoot(*m_Mapper);
    StreamedBinaryWrite withoutTable(ScriptMapper::kTransferShaderTableIfPreloading);
    withoutTable.TransferRoot(*m_Mapper);
    EXPECT_LT(withoutTable.GetBuffer().size(), withTable.GetBuffer().size());
    const std::vector<uint8_t> small(withoutTable.GetBuffer().begin(), withoutTable.GetBuffer().end());
    ScriptMapper* untouched = Object::Produce<ScriptMapper>();
    // This entry shows whether reading touches the table: it has to survive, since the data holds
    // no table to replace it with.
    untouched->GetShaders().Add(PPtr<Shader>(a), core::string("Kept"));
    // The reader gets the same flag as the writer, because the flag decides whether a table is
    // expected in the bytes.
    StreamedBinaryRead smallReader(small.data(), small.size(), ScriptMapper::kTransferShaderTableIfPreloading);
    smallReader.TransferRoot(*untouched);
    EXPECT_FALSE(smallReader.HasFailed());
    EXPECT_EQ(a, untouched->GetShaders().Find("Kept"));
    EXPECT_EQ(1u, untouched->GetShaders().GetObjectToName().size());
    DestroySingleObject(untouched);
}

TEST_F(ShaderNameRegistryTest, NonBakedBuildsRecordEachReferenceOnceAndBakedBuildsReplay)
{
    Shader* fallback = MakeShader("Custom/Fallback");
    Shader* used = MakeShader("Legacy Shaders/VertexLit");
    Shader* shader = MakeShader("Custom/Main");
    // Four references give two dependencies: the repeat of Custom/Fallback is recorded once,
    // VertexLit is recorded as the shader with the current name, and Custom/Missing leaves no
    // entry.
    s_References["Custom/Main"] = { "Custom/Fallback", "VertexLit", "Custom/Fallback", "Custom/Missing" };
    shader->CreateFromParsedForm();
    EXPECT_TRUE(shader->IsRuntimeFormCreated());
    EXPECT_EQ((std::vector<std::string>{ "Custom/Fallback", "Legacy Shaders/VertexLit" }), DependencyNames(*shader));
    // Only the main shader was asked to build; the other two were built because its references
    // were looked up.
    EXPECT_TRUE(fallback->IsRuntimeFormCreated());
    EXPECT_TRUE(used->IsRuntimeFormCreated());

    // Baked: the list is replayed, the registry is not asked; a legacy name
    // matches its current name.
    dynamic_array<PPtr<Shader> > baked(kMemTempAlloc);
    baked.push_back(PPtr<Shader>(used));
    EXPECT_EQ(used, FindZezadoDadShader("VertexLit", baked, true));
    EXPECT_EQ(used, FindZezadoDadShader("Legacy Shaders/VertexLit", baked, true));
    // Custom/Fallback is registered, but it is not on the list, so a baked lookup does not find
    // it. The size check after this shows that a baked lookup adds nothing either.
    EXPECT_EQ(nullptr, FindZezadoDadShader("Custom/Fallback", baked, true));
    EXPECT_EQ(1u, baked.size());
    // A dependency that no longer resolves is skipped.
    baked.insert(baked.begin(), PPtr<Shader>::FromInstanceID(123456789));
    EXPECT_EQ(used, FindZezadoDadShader("VertexLit", baked, true));

    // Without a registry nothing is found by name.
    SetManagerPtrInContext(ManagerContext::kScriptMapper, nullptr);
    dynamic_array<PPtr<Shader> > none(kMemTempAlloc);
    EXPECT_EQ(nullptr, FindZezadoDadShader("Custom/Fallback", none, false));
    EXPECT_TRUE(none.empty());
}

TEST_F(ShaderNameRegistryTest, ReferenceCyclesOfAnyLengthAreReportedAndEnd)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::vector<std::string> > references;
        const char* expectedChain;
    };
    // The reported chain holds only the loop. In the last case the build starts at Cycle/A, but D
    // refers back to B, so the chain begins and ends with Cycle/B and leaves out A.
    const Case cases[] = {
        { "self", { { "Cycle/A", { "Cycle/A" } } }, "(Cycle/A -> Cycle/A)" },
        { "two", { { "Cycle/A", { "Cycle/B" } }, { "Cycle/B", { "Cycle/A" } } }, "(Cycle/A -> Cycle/B -> Cycle/A)" },
        { "four", { { "Cycle/A", { "Cycle/B" } }, { "Cycle/B", { "Cycle/C" } }, { "Cycle/C", { "Cycle/D" } }, { "Cycle/D", { "Cycle/B" } } },
          "(Cycle/B -> Cycle/C -> Cycle/D -> Cycle/B)" },
    };
    for (const Case& c : cases)
    {
        // All four shaders are made in every case, so a case that uses fewer simply leaves the
        // rest unbuilt.
        Shader* a = MakeShader("Cycle/A");
        MakeShader("Cycle/B");
        MakeShader("Cycle/C");
        MakeShader("Cycle/D");
        // Set before the build starts, since the builder reads the table while it runs.
        s_References = c.references;
        s_Builds.clear();
        ScopedLogCapture log;
        a->CreateAndPostLoad();
        // A cycle is reported but does not fail the build: the starting shader still ends up with
        // a runtime form.
        EXPECT_TRUE(a->IsRuntimeFormCreated()) << c.what;
        EXPECT_TRUE(log.Contains(c.expectedChain)) << c.what;
        EXPECT_TRUE(log.Contains("forms a cycle")) << c.what;
        // Each shader of the loop was built once.
        EXPECT_LE(s_Builds.size(), 4u) << c.what;
        // The next case uses the same names. Old shaders and registry entries have to go, or a
        // lookup could meet those of the case before. The list is cleared so that TearDown does
        // not destroy them a second time.
        for (Shader* shader : m_Shaders)
            DestroySingleObject(shader);
        m_Shaders.clear();
        m_Mapper->GetShaders() = NameToObjectMap();
    }
}

TEST_F(ShaderNameRegistryTest, BakedReplayOfACycleIsReportedToo)
{
    // Neither shader is registered, so each can be found only through the other's dependency list.
    Shader* a = MakeShader("Cycle/A", false);
    Shader* b = MakeShader("Cycle/B", false);
    a->SetBaked(true);
    b->SetBaked(true);
    a->GetDependencies().push_back(PPtr<Shader>(b));
    b->GetDependencies().push_back(PPtr<Shader>(a));
    s_References = { { "Cycle/A", { "Cycle/B" } }, { "Cycle/B", { "Cycle/A" } } };
    ScopedLogCapture log;
    // Building A replays its reference to B, and building B replays the one to A, which is still
    // being built. The message therefore names B as the shader that refers and A as the one
    // referred to.
    a->CreateAndPostLoad();
    EXPECT_TRUE(log.Contains("Shader 'Cycle/B': reference to shader 'Cycle/A' forms a cycle (Cycle/A -> Cycle/B -> Cycle/A)"));
    EXPECT_TRUE(a->IsRuntimeFormCreated());
    EXPECT_TRUE(b->IsRuntimeFormCreated());
    // The lists of baked shaders are never changed.
    EXPECT_EQ(1u, a->GetDependencies().size());
}

namespace
{
    // A stored name table whose entries carry only the reference.
    struct ReferenceOnly
    {
        PPtr<Shader> first;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(first, "first"); }
        static const char* GetTypeString() { return "pair"; }
    };
    struct StoredReferences
    {
        std::vector<ReferenceOnly> entries;
        template<class T>
        void Transfer(T& transfer) { transfer.TransferSTLStyleArray(entries); }
        static const char* GetTypeString() { return "map"; }
    };
    // Copies the type name and the field name of the real table, so that stored data can be
    // matched to NameToObjectMap although its entries have no names.
    struct StoredTableWithoutNames
    {
        StoredReferences m_ObjectToName;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(m_ObjectToName, "m_ObjectToName"); }
        static const char* GetTypeString() { return "NameToObjectMap"; }
    };
}

TEST(ShaderNameTable, StreamedRoundTripIsExactAndKeepsTheFirstNameOfAReference)
{
    NameToObjectMap table;
    table.Add(PPtr<Shader>::FromInstanceID(6), core::string("Custom/Skin"));
    table.Add(PPtr<Shader>::FromInstanceID(2), core::string("Legacy Shaders/Diffuse"));
    table.Add(PPtr<Shader>::FromInstanceID(4), core::string("Custom/Skin"));
    // Reference 4 already has a name, so this call changes nothing, and the table holds three
    // entries rather than four.
    table.Add(PPtr<Shader>::FromInstanceID(4), core::string("Custom/Other"));
    StreamedBinaryWrite writer(kNoTransferInstructionFlags);
    writer.TransferRoot(table);
    const std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());

    NameToObjectMap back;
    // Present before the read to show that reading replaces the old contents. The count for "Held"
    // below checks that the name index has let go of it too.
    back.Add(PPtr<Shader>::FromInstanceID(99), core::string("Held"));
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    reader.TransferRoot(back);
    // Read directly, the table needs this call to bring its name index in line with the entries
    // just loaded.
    back.Rebuild();
    ASSERT_FALSE(reader.HasFailed());
    ASSERT_EQ(3u, back.GetObjectToName().size());
    EXPECT_EQ(core::string("Custom/Skin"), back.GetObjectToName().at(PPtr<Shader>::FromInstanceID(4)));
    // Both shaders of the shared name are in the index, in instance-ID order.
    auto range = back.GetNameToObject().equal_range(core::string("Custom/Skin"));
    std::vector<int32_t> ids;
    for (auto it = range.first; it != range.second; ++it)
        ids.push_back(it->second.GetInstanceID());
    EXPECT_EQ((std::vector<int32_t>{ 4, 6 }), ids);
    EXPECT_EQ(0u, back.GetNameToObject().count(core::string("Held")));

    StreamedBinaryWrite again(kNoTransferInstructionFlags);
    again.TransferRoot(back);
    // Writing the table that was read gives the same bytes, so neither the order of adding nor the
    // earlier "Held" entry leaves a trace.
    EXPECT_EQ(bytes, std::vector<uint8_t>(again.GetBuffer().begin(), again.GetBuffer().end()));

    // A stored table holding the same reference twice keeps its first name.
    std::vector<uint8_t> twice = { 2, 0, 0, 0 };
    // The bytes are put together by hand because Add never keeps the same reference twice, so a
    // written table could not contain this case.
    for (const char* name : { "First", "Second" })
    {
        const std::vector<uint8_t> entry = { 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        twice.insert(twice.end(), entry.begin(), entry.end());
        twice.push_back(uint8_t(std::strlen(name)));
        twice.insert(twice.end(), { 0, 0, 0 });
        twice.insert(twice.end(), name, name + std::strlen(name));
        // Each name has a four-byte length in front and is filled up with zeros to a multiple of
        // four. With "First" the buffer reaches 4 + 12 + 4 + 5 = 25 bytes and is padded to 28;
        // with "Second" it reaches 50 and is padded to 52.
        while (twice.size() % 4 != 0)
            twice.push_back(0);
    }
    NameToObjectMap duplicate;
    StreamedBinaryRead duplicateReader(twice.data(), twice.size());
    duplicateReader.TransferRoot(duplicate);
    duplicate.Rebuild();
    ASSERT_FALSE(duplicateReader.HasFailed());
    // Two stored entries become one, and the later name does not overwrite the earlier one.
    ASSERT_EQ(1u, duplicate.GetObjectToName().size());
    EXPECT_EQ(core::string("First"), duplicate.GetObjectToName().begin()->second);
}

TEST(ShaderNameTable, CheckedReadOfEntriesWithoutNamesNeverReusesHeldNames)
{
    StoredTableWithoutNames stored;
    stored.m_ObjectToName.entries.push_back({ PPtr<Shader>::FromInstanceID(2) });
    stored.m_ObjectToName.entries.push_back({ PPtr<Shader>::FromInstanceID(4) });
    TypeTree tree;
    // The tree describes the layout of the stored form, and the writer then produces bytes in that
    // same layout. The reader needs both, because it finds fields through the tree.
    GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &stored, sizeof(stored));
    generator.TransferRoot(stored);
    StreamedBinaryWrite writer(kNoTransferInstructionFlags);
    writer.TransferRoot(stored);
    const std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());

    NameToObjectMap table;
    // As many entries are held as are stored. If the reader filled existing entries in place, the
    // missing names would be taken from these two.
    table.Add(PPtr<Shader>::FromInstanceID(10), core::string("Held/A"));
    table.Add(PPtr<Shader>::FromInstanceID(11), core::string("Held/B"));
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(table);
    table.Rebuild();
    EXPECT_FALSE(reader.HasFailed());
    // The held entries are replaced, not kept alongside, so only the two stored references remain.
    ASSERT_EQ(2u, table.GetObjectToName().size());
    for (const auto& entry : table.GetObjectToName())
        EXPECT_TRUE(entry.second.empty()) << entry.first.GetInstanceID() << " took the name " << entry.second.c_str();
    // Both entries have the same key, and the index has to keep each of them.
    EXPECT_EQ(2u, table.GetNameToObject().count(core::string()));
}
} // namespace ShaderNameRegistryTestsFile
