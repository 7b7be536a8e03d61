/*
 * Tests class registration, numbering and lookup, mostly on registries of the tests' own.
 * GoldenRegistry turns the rows of kClassList into registration records, registers them along with
 * twelve non-object types and then has everything numbered, after which the tests query the
 * result. A class's descendants fill the runtime indices right after its own, so a start and a
 * count describe a whole subtree. Callbacks report to one log shared by the process, which has to
 * be cleared before each phase. The last test uses the engine's registry instead.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TypeManagerTestsFile
{

namespace
{
    // Attribute kinds of this test's own class tree, so its numbering never
    // touches the engine's attribute sets.
    struct GoldenNoReferences {};
    struct GoldenManagedHost {};
    struct GoldenNoReleaseDependencies {};

    // The callbacks are plain function pointers and carry no data, so they need one place they can
    // all reach. The static keeps its entries from test to test.
    std::vector<int>& CallbackLog()
    {
        static std::vector<int> s_Log;
        return s_Log;
    }
    // Each N makes a separate function, which is how a callback without arguments knows what to
    // log.
    template<int N> void Record() { CallbackLog().push_back(N); }

    struct ClassRow
    {
        int32_t id;
        const char* qualifiedName;
        // Qualified name of the base, or "none" for a root.
        const char* base;
        // Searched letter by letter: A for abstract, S for sealed.
        const char* flags;
        const char* callbacks;
        // One whole code, R, M or GR, each standing for one of the attribute arrays below. Empty
        // means no attributes.
        const char* attributes;
    };

    // The build's class list.
    const ClassRow kClassList[] = {
        {0, "Object", "none", "A", "", ""},
        {1, "GameObject", "EditorExtension", "", "IC", ""},
        {2, "Zelto::Component", "EditorExtension", "", "", ""},
        {3, "LevelGameManager", "GameManager", "A", "", ""},
        {4, "Transform", "Zelto::Component", "", "IC", ""},
        {5, "TimeManager", "GlobalGameManager", "", "", ""},
        {6, "GlobalGameManager", "GameManager", "A", "", ""},
        {8, "Behaviour", "Zelto::Component", "A", "IC", ""},
        {9, "GameManager", "Object", "A", "", ""},
        {13, "InputManager", "GlobalGameManager", "", "IC", ""},
        {18, "EditorExtension", "Object", "A", "", ""},
        {20, "Camera", "Behaviour", "S", "IC", ""},
        {21, "Material", "NamedObject", "", "IC", ""},
        {23, "MeshRenderer", "Renderer", "S", "I", ""},
        {25, "Renderer", "Zelto::Component", "A", "IPC", ""},
        {27, "Texture", "NamedObject", "A", "IC", "R"},
        {28, "Texture2D", "Texture", "", "IC", "GR"},
        {30, "GraphicsSettings", "GlobalGameManager", "", "IC", ""},
        {33, "MeshFilter", "Zelto::Component", "", "IC", ""},
        {43, "Mesh", "NamedObject", "", "", "GR"},
        {47, "QualitySettings", "GlobalGameManager", "", "IC", ""},
        {48, "Shader", "NamedObject", "", "", ""},
        {49, "TextAsset", "NamedObject", "", "", ""},
        {72, "ComputeShader", "NamedObject", "", "", ""},
        {78, "TagManager", "GlobalGameManager", "S", "", "R"},
        {84, "RenderTexture", "Texture", "", "", "R"},
        {89, "Cubemap", "Texture2D", "", "", "R"},
        {94, "ScriptMapper", "GlobalGameManager", "", "", ""},
        {98, "DelayedCallManager", "GlobalGameManager", "", "", ""},
        {104, "RenderSettings", "LevelGameManager", "", "IPC", ""},
        {108, "Light", "Behaviour", "S", "IC", ""},
        {114, "RediZizudezor", "Behaviour", "S", "IC", "M"},
        {115, "MonoScript", "TextAsset", "", "", "R"},
        {116, "MonoManager", "GlobalGameManager", "", "", ""},
        {117, "Texture3D", "Texture", "", "", "R"},
        {129, "PlayerSettings", "GlobalGameManager", "", "IPC", ""},
        {130, "NamedObject", "EditorExtension", "A", "", ""},
        {141, "BuildSettings", "GlobalGameManager", "", "", ""},
        {147, "ResourceManager", "GlobalGameManager", "", "", "R"},
        {150, "PreloadData", "NamedObject", "", "", "R"},
        {157, "LightmapSettings", "LevelGameManager", "", "", ""},
        {187, "Texture2DArray", "Texture", "", "", "R"},
        {188, "CubemapArray", "Texture", "", "", "R"},
        {213, "Sprite", "NamedObject", "", "", ""},
        {215, "ReflectionProbe", "Behaviour", "S", "IC", ""},
        {224, "UI::RectTransform", "Transform", "S", "IC", ""},
        {300, "RuntimeInitializeOnLoadManager", "GlobalGameManager", "", "IC", ""},
        {1480428607, "LowerResBlitTexture", "Texture", "", "", "R"},
    };
    constexpr size_t kClassCount = sizeof(kClassList) / sizeof(kClassList[0]);

    // The attribute's type is all that is recorded; there is no data with it, hence the null
    // pointer.
    const ConstVariantRef kAttrR[] = {{TypeOf<GoldenNoReferences>(), nullptr}};
    const ConstVariantRef kAttrM[] = {{TypeOf<GoldenManagedHost>(), nullptr}};
    const ConstVariantRef kAttrGR[] = {{TypeOf<GoldenNoReleaseDependencies>(), nullptr}, {TypeOf<GoldenNoReferences>(), nullptr}};

    // The class list registered into a registry of its own, with its own
    // records and table.
    class GoldenRegistry
    {
    public:
        GoldenRegistry() : m_Manager(m_Table, kMemBaseObject)
        {
            for (size_t i = 0; i < kClassCount; ++i)
            {
                const ClassRow& row = kClassList[i];
                const char* name = row.qualifiedName;
                const char* ns = "";
                // "Zelto::Component" splits into namespace "Zelto", the 5 characters before the
                // colons, and class name "Component". The namespace is copied to m_Namespaces
                // because the description takes a bare pointer, which must outlast this loop; the
                // class name can point into the table's literal.
                if (const char* colon = std::strstr(name, "::"))
                {
                    m_Namespaces[i] = std::string(name, colon - name);
                    ns = m_Namespaces[i].c_str();
                    name = colon + 2;
                }
                TypeRegistrationDesc desc;
                // Find returns the address of a slot in m_Records, filled or not, so a base may
                // come later in the table: GameObject is the second row and its base
                // EditorExtension the eleventh.
                desc.base = std::strcmp(row.base, "none") == 0 ? nullptr : Find(row.base);
                desc.className = name;
                desc.classNamespace = ns;
                desc.module = "Core";
                desc.persistentTypeID = row.id;
                desc.size = 8;
                desc.isAbstract = std::strchr(row.flags, 'A') != nullptr;
                desc.isSealed = std::strchr(row.flags, 'S') != nullptr;
                // The whole code is compared, because GR contains R and a search for the letter
                // would match both.
                if (std::strcmp(row.attributes, "R") == 0) { desc.attributes = kAttrR; desc.attributeCount = 1; }
                if (std::strcmp(row.attributes, "M") == 0) { desc.attributes = kAttrM; desc.attributeCount = 1; }
                if (std::strcmp(row.attributes, "GR") == 0) { desc.attributes = kAttrGR; desc.attributeCount = 2; }
                desc.type = &m_Records[i];
                // Callbacks of three classes record their ID.
                if (row.id == 1) { desc.initializeCallback = &Record<1>; desc.cleanupCallback = &Record<-1>; }
                // The number tells class and phase: 25 for initialize, 1025 for post-initialize,
                // -25 for cleanup.
                if (row.id == 25) { desc.initializeCallback = &Record<25>; desc.postInitializeCallback = &Record<1025>; desc.cleanupCallback = &Record<-25>; }
                if (row.id == 300) { desc.initializeCallback = &Record<300>; desc.cleanupCallback = &Record<-300>; }
                m_Manager.RegisterType(desc);
            }
            static const char* const kBuiltins[] = {"int", "bool", "float", "MonoObject", "Collision", "Vector3f",
                                                    "RootMotionData", "Collision2D", "AudioMixerLiveUpdateFloat",
                                                    "AudioMixerLiveUpdateBool", "Polygon2D", "void"};
            // IDs run from 100000 for int to 100011 for void. These types are given no base, so
            // each becomes a root of its own.
            for (int i = 0; i < 12; ++i)
                m_Manager.RegisterNonObjectType(100000 + i, &m_Builtins[i], kBuiltins[i], "");
            // Numbering needs the complete tree, so it comes after the last registration.
            m_Manager.InitializeAllTypes();
        }

        // Registration goes in table order, so a base is always found before
        // the classes that need it except where the table lists it later:
        // those are looked up lazily by qualified name.
        const RTTI* Find(const char* qualifiedName)
        {
            for (size_t i = 0; i < kClassCount; ++i)
                if (std::strcmp(kClassList[i].qualifiedName, qualifiedName) == 0)
                    return &m_Records[i];
            return nullptr;
        }
        // The name must be in kClassList: Find gives null for others, and this dereferences the
        // result. The cast holds because each record is a Zelto::Type.
        const Zelto::Type& Get(const char* qualifiedName) { return *static_cast<const Zelto::Type*>(Find(qualifiedName)); }
        TypeManager& Manager() { return m_Manager; }

    private:
        // Table and records are declared before m_Manager, so they exist when it is constructed
        // and are destroyed after it.
        RTTI::RuntimeTypeArray m_Table;
        Zelto::Type m_Records[kClassCount];
        Zelto::Type m_Builtins[12];
        std::string m_Namespaces[kClassCount];
        TypeManager m_Manager;
    };
}

TEST(TypeManagerTests, ClassListIsNumberedDepthFirstWithSiblingsInNameOrder)
{
    GoldenRegistry golden;
    struct Expected { const char* name; uint32_t index; uint32_t descendants; };
    // The descendants number counts the class itself. Behaviour has index 3 and count 5, itself
    // and four children at 4 to 7, so its next sibling starts at 8. Siblings are ordered by class
    // name without the namespace, which puts Zelto::Component ahead of GameObject.
    const Expected kExpected[] = {
        {"Object", 0, 48}, {"EditorExtension", 1, 30}, {"Zelto::Component", 2, 11}, {"Behaviour", 3, 5},
        {"Camera", 4, 1}, {"Light", 5, 1}, {"RediZizudezor", 6, 1}, {"ReflectionProbe", 7, 1},
        {"GameObject", 13, 1}, {"NamedObject", 14, 17}, {"GameManager", 31, 17}, {"GlobalGameManager", 32, 13},
        {"TagManager", 43, 1}, {"LevelGameManager", 45, 3}, {"RenderSettings", 47, 1},
    };
    for (const Expected& e : kExpected)
    {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.index, golden.Get(e.name).GetRuntimeTypeIndex());
        EXPECT_EQ(e.descendants, golden.Get(e.name).GetDescendantCount());
    }
    // Classes fill 0..47; the twelve non-object types are roots after them.
    EXPECT_EQ(60u, golden.Manager().GetTypeCount());
    for (uint32_t i = 0; i < 60; ++i)
    {
        const RTTI* type = golden.Manager().RuntimeTypeIndexToRTTI(i);
        ASSERT_NE(nullptr, type) << i;
        EXPECT_EQ(i, type->runtimeTypeIndex);
        if (i >= 48)
        {
            EXPECT_EQ(nullptr, type->base);
            EXPECT_EQ(1u, type->descendantCount);
        }
    }

    // Every class's range holds exactly its descendants, and a class's
    // children follow one another in strcmp order of name.
    for (size_t i = 0; i < kClassCount; ++i)
    {
        const Zelto::Type& type = golden.Get(kClassList[i].qualifiedName);
        for (size_t j = 0; j < kClassCount; ++j)
        {
            const Zelto::Type& other = golden.Get(kClassList[j].qualifiedName);
            bool isDescendant = false;
            // Walking the base chain gives the answer independently of the numbering, and
            // IsDerivedFrom is compared with it for each of the 48 x 48 pairs.
            for (const RTTI* t = &other; t != nullptr; t = t->base)
                isDescendant |= t == &type;
            EXPECT_EQ(isDescendant, other.IsDerivedFrom(&type)) << other.GetName() << " / " << type.GetName();
        }
        const Zelto::Type* previous = nullptr;
        // The first child sits right after its parent, and adding a child's count skips its
        // subtree and lands on the next sibling. Under Zelto::Component, index 2 and count 11, the
        // steps are 3, 3 + 5 = 8, 8 + 1 = 9 and 9 + 2 = 11, and 11 + 2 = 13 ends the loop. A class
        // without children has count 1, so the body does not run.
        for (uint32_t child = type.GetRuntimeTypeIndex() + 1; child < type.GetRuntimeTypeIndex() + type.GetDescendantCount();)
        {
            const Zelto::Type* c = static_cast<const Zelto::Type*>(golden.Manager().RuntimeTypeIndexToRTTI(child));
            ASSERT_EQ(&type, c->GetBaseClass());
            if (previous != nullptr)
            {
                EXPECT_LT(std::strcmp(previous->GetName(), c->GetName()), 0);
            }
            previous = c;
            child += c->GetDescendantCount();
        }
    }
}

TEST(TypeManagerTests, DerivationIsOneRangeTest)
{
    GoldenRegistry golden;
    const Zelto::Type& component = golden.Get("Zelto::Component");
    // The range of Zelto::Component starts at 2 and is 11 long. Camera is 4, and 4 - 2 = 2 lies
    // inside; GameObject is 13, and 13 - 2 = 11 is just outside.
    EXPECT_TRUE(golden.Get("Camera").IsDerivedFrom(&component));
    EXPECT_FALSE(golden.Get("GameObject").IsDerivedFrom(&component));
    // A number below the base's wraps to a large unsigned value.
    EXPECT_FALSE(golden.Get("EditorExtension").IsDerivedFrom(&component));
    // A class counts as derived from itself, but a null base gives false.
    EXPECT_TRUE(component.IsDerivedFrom(&component));
    EXPECT_FALSE(component.IsDerivedFrom(nullptr));
    EXPECT_TRUE(golden.Get("Cubemap").IsDerivedFrom(&golden.Get("Texture")));
    // An unnumbered record derives from nothing and nothing derives from it.
    Zelto::Type unregistered;
    EXPECT_FALSE(unregistered.IsDerivedFrom(&golden.Get("Object")));
    EXPECT_FALSE(golden.Get("Object").IsDerivedFrom(&unregistered));
}

TEST(TypeManagerTests, FindAllDerivedClassesListsTheRangeInIndexOrder)
{
    GoldenRegistry golden;
    dynamic_array<const Zelto::Type*> all(kMemBaseObject);
    // Passing false keeps abstract classes in, so Texture itself is listed. Cubemap stands between
    // Texture2D and Texture2DArray because it derives from Texture2D, and a subtree comes before
    // the next sibling.
    golden.Manager().FindAllRTTIDerivedTypes(&golden.Get("Texture"), all, false);
    const char* const kAll[] = {"Texture", "CubemapArray", "LowerResBlitTexture", "RenderTexture", "Texture2D", "Cubemap",
                                "Texture2DArray", "Texture3D"};
    ASSERT_EQ(8u, all.size());
    for (size_t i = 0; i < 8; ++i)
        EXPECT_STREQ(kAll[i], all[i]->GetName());

    dynamic_array<const Zelto::Type*> concrete(kMemBaseObject);
    concrete.push_back(nullptr);  // appended to, not replaced
    golden.Manager().FindAllRTTIDerivedTypes(&golden.Get("Texture"), concrete, true);
    // One null that was there already plus seven concrete classes; Texture is abstract and left
    // out, so CubemapArray comes first.
    ASSERT_EQ(8u, concrete.size());
    EXPECT_EQ(nullptr, concrete[0]);
    EXPECT_STREQ("CubemapArray", concrete[1]->GetName());
}

TEST(TypeManagerTests, NameLookupIsCaseSensitiveUnlessAsked)
{
    GoldenRegistry golden;
    EXPECT_EQ(nullptr, golden.Manager().ClassNameToRTTI("component"));
    // The name is matched without its namespace, and true makes the match ignore case.
    EXPECT_EQ(golden.Find("Zelto::Component"), golden.Manager().ClassNameToRTTI("component", true));
    EXPECT_EQ(golden.Find("UI::RectTransform"), golden.Manager().ClassNameToRTTI("RectTransform"));
    EXPECT_STREQ("UI", golden.Get("UI::RectTransform").GetNamespace());
    EXPECT_EQ(nullptr, golden.Manager().ClassNameToRTTI("NoSuchClass", true));
    EXPECT_EQ(nullptr, golden.Manager().ClassNameToRTTI(nullptr));
    EXPECT_EQ(golden.Find("TagManager"), golden.Manager().PersistentTypeIDToRTTI(78));
    // No class has ID 77, and the neighbouring 78 must not be returned for it.
    EXPECT_EQ(nullptr, golden.Manager().PersistentTypeIDToRTTI(77));
}

TEST(TypeManagerTests, AttributesAreSetOnlyForTheDeclaringClass)
{
    GoldenRegistry golden;
    // Texture and Texture2D each declare the attribute in the list, through R and GR, so the
    // second result is not a sign of inheritance.
    EXPECT_TRUE(HasAttribute<GoldenNoReferences>(&golden.Get("Texture")));
    EXPECT_TRUE(HasAttribute<GoldenNoReferences>(&golden.Get("Texture2D")));
    EXPECT_TRUE(HasAttribute<GoldenNoReferences>(&golden.Get("TagManager")));
    // Material derives from NamedObject like Texture but declares nothing;
    // Cubemap's base declares the attribute, Camera's does not.
    EXPECT_FALSE(HasAttribute<GoldenNoReferences>(&golden.Get("Material")));
    EXPECT_FALSE(HasAttribute<GoldenNoReferences>(&golden.Get("NamedObject")));
    EXPECT_TRUE(HasAttribute<GoldenManagedHost>(&golden.Get("RediZizudezor")));
    // The attribute reaches neither the base nor a sibling of the class that declares it.
    EXPECT_FALSE(HasAttribute<GoldenManagedHost>(&golden.Get("Behaviour")));
    EXPECT_FALSE(HasAttribute<GoldenManagedHost>(&golden.Get("Camera")));
    EXPECT_FALSE(HasAttribute<GoldenNoReferences>(nullptr));
}

TEST(TypeManagerTests, CallbacksRunInPersistentTypeIDOrderAndCleanupInReverse)
{
    GoldenRegistry golden;
    // The log outlives each registry, so it is emptied before each phase to hold that phase's
    // calls alone.
    CallbackLog().clear();
    golden.Manager().CallInitializeTypes();
    // By runtime index Renderer, at 9, would run before GameObject, at 13; 1 ahead of 25 fits the
    // order of persistent IDs.
    EXPECT_EQ((std::vector<int>{1, 25, 300}), CallbackLog());
    CallbackLog().clear();
    golden.Manager().CallPostInitializeTypes();
    EXPECT_EQ((std::vector<int>{1025}), CallbackLog());
    CallbackLog().clear();
    golden.Manager().CleanupAllTypes();
    EXPECT_EQ((std::vector<int>{-300, -25, -1}), CallbackLog());
}

TEST(TypeManagerTests, StubsAreStablePerIDAcrossThreads)
{
    GoldenRegistry golden;
    // No class is registered under 4242, so the registry supplies a record for it. The second call
    // must return that same record and not a new one.
    const RTTI* first = golden.Manager().GetDeserializationRTTIStubForPersistentTypeID(4242);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, golden.Manager().GetDeserializationRTTIStubForPersistentTypeID(4242));
    EXPECT_STREQ("[UNREGISTERED]", first->className);
    EXPECT_EQ(4242, first->persistentTypeID);
    // Size -1 and a null factory mark a record that no object can be created from.
    EXPECT_EQ(-1, first->size);
    EXPECT_EQ(nullptr, first->factory);
    EXPECT_NE(first, golden.Manager().GetDeserializationRTTIStubForPersistentTypeID(4243));

    // Racing first requests still agree on one record.
    const RTTI* seen[4] = {};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&golden, &seen, t] { seen[t] = golden.Manager().GetDeserializationRTTIStubForPersistentTypeID(5000); });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(seen[0], seen[t]);
}

TEST(TypeManagerTests, ADuplicatePersistentTypeIDIsFatal)
{
    RTTI::RuntimeTypeArray table;
    TypeManager manager(table, kMemBaseObject);
    Zelto::Type a, b;
    TypeRegistrationDesc desc;
    desc.className = "First";
    desc.persistentTypeID = 7;
    desc.type = &a;
    manager.RegisterType(desc);
    // The description is reused with ID 7 left in it; just the name and the record change.
    desc.className = "Second";
    desc.type = &b;
    // With true, the fatal error is counted as a trap and the test goes on, so the registry can be
    // examined afterwards.
    ScopedLogCapture capture(true);
    manager.RegisterType(desc);
    EXPECT_EQ(1, capture.GetTrapCount());
    EXPECT_TRUE(capture.Contains("ClassID 7 (Second) conflicts with that of another class (First). Please resolve the conflict."));
    // The first class keeps the ID.
    EXPECT_EQ(&a, manager.PersistentTypeIDToRTTI(7));
}

TEST(TypeManagerTests, EngineClassesAreRegisteredThroughTheClassList)
{
    // From here on the process-wide registry is used, which also holds the test classes of
    // ObjectTestSupport.
    EnsureObjectSystemInitialized();
    const Zelto::Type* object = Zelto::Type::FindTypeByPersistentTypeID(0);
    ASSERT_EQ(TypeOf<Object>(), object);
    EXPECT_EQ(0u, object->GetRuntimeTypeIndex());
    EXPECT_TRUE(object->IsAbstract());
    EXPECT_STREQ("Core", object->GetModule());

    const Zelto::Type* tagManager = Zelto::Type::FindTypeByName("TagManager");
    ASSERT_EQ(TypeOf<TagManager>(), tagManager);
    EXPECT_EQ(78, tagManager->GetPersistentTypeID());
    EXPECT_TRUE(tagManager->IsSealed());
    EXPECT_FALSE(tagManager->IsAbstract());
    EXPECT_NE(nullptr, tagManager->GetFactory());
    EXPECT_EQ(TypeOf<GlobalGameManager>(), tagManager->GetBaseClass());
    EXPECT_TRUE(tagManager->IsDerivedFrom<GameManager>());
    EXPECT_FALSE(tagManager->IsDerivedFrom<EditorExtension>());
    EXPECT_TRUE(HasAttribute<HasNoReferencesAttribute>(tagManager));
    EXPECT_FALSE(HasAttribute<HasNoReferencesAttribute>(TypeOf<GlobalGameManager>()));
    // Attributes are not inherited.
    EXPECT_TRUE(HasAttribute<HasNoReferencesAttribute>(TypeOf<TestAsset>()));
    EXPECT_FALSE(HasAttribute<HasNoReferencesAttribute>(TypeOf<TestDerivedAsset>()));
    // GameManager is abstract, and an abstract class gets no factory.
    EXPECT_EQ(nullptr, TypeOf<GameManager>()->GetFactory());
    // The same number GoldenRegistry gives void, the twelfth entry of a list that starts at
    // 100000.
    EXPECT_EQ(100011, Zelto::Type::FindTypeByName("void")->GetPersistentTypeID());
    EXPECT_EQ(TypeOf<EditorExtension>(), Zelto::Type::FindTypeByPersistentTypeID(18));
    EXPECT_EQ(TypeOf<NamedObject>(), Zelto::Type::FindTypeByName("namedobject", Zelto::Type::kCaseInsensitive));
    EXPECT_EQ(Zelto::Type::GetDeserializationStubForPersistentTypeID(123456),
              Zelto::Type::GetDeserializationStubForPersistentTypeID(123456));
}
} // namespace TypeManagerTestsFile
