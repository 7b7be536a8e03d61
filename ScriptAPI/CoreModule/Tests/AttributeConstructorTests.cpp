// The marker constructors as the script runtime builds them from metadata:
// a table of constructor forms and what each leaves in the marker (names,
// defaults, flags), the fields the engine reads by name from
// RequireComponent, and the value-type copy check the core class table
// requires.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/ScriptAttributes.h"

#include <string>
#include <utility>

namespace AttributeConstructorTestsFile
{
using coremoduletest::CoreModuleTest;

// Both helpers return a value, so they report a raised exception with EXPECT, which records the
// failure and lets the test go on; a fatal ASSERT needs a void function.
class AttributeConstructorTest : public CoreModuleTest
{
protected:
    // A marker of the class made with the constructor of that many
    // arguments (the first overload of that count).
    ScriptingObjectPtr Make(ScriptingClassPtr klass, int count, const Arguments& arguments)
    {
        // Allocation and construction are separate steps: the object exists first and the
        // constructor is then called on it like any other method. It is returned even when the
        // constructor raised.
        ScriptingObjectPtr attribute = scripting_object_new(klass);
        const Outcome made = Call(klass, ".ctor", count, attribute, arguments);
        EXPECT_FALSE(made.Raised()) << scripting_class_get_name(klass) << ": " << MessageOf(made);
        return attribute;
    }
    // A property's value as text: strings as they are ("(null)" for null),
    // bools as true/false, numbers in decimal.
    std::string Read(ScriptingClassPtr klass, ScriptingObjectPtr attribute, const char* getter, char kind)
    {
        const Outcome read = Call(klass, getter, 0, attribute);
        EXPECT_FALSE(read.Raised()) << getter;
        // Turning each kind into text lets one table hold strings, flags and numbers. A script
        // boolean is unboxed as one byte, and a kind other than 'b' or 'i' is read as a string.
        switch (kind)
        {
            case 'b': return Unboxed<uint8_t>(read.result) != 0 ? "true" : "false";
            case 'i': return std::to_string(Unboxed<int32_t>(read.result));
            default: return Text(read.result);
        }
    }
};

// Builds one marker per constructor form, then reads the properties back through their getters,
// including ones the constructor was not given, so that a value stored in the wrong field shows up
// too.
TEST_F(AttributeConstructorTest, EachConstructorFormFillsExactlyItsFields)
{
    ScriptingClassPtr method = CoreClass("ZeltoEngine.Bindings", "NativeMethodAttribute");
    ScriptingClassPtr freeFunction = CoreClass("ZeltoEngine.Bindings", "FreeFunctionAttribute");
    ScriptingClassPtr type = CoreClass("ZeltoEngine.Bindings", "NativeTypeAttribute");
    ScriptingClassPtr accessor = CoreClass("ZeltoEngine.Bindings", "StaticAccessorAttribute");
    ScriptingClassPtr onLoad = CoreClass("ZeltoEngine", "RuntimeInitializeOnLoadMethodAttribute");
    // Stops here if a class was not found, since the steps below create objects from all five.
    ASSERT_TRUE(method && freeFunction && type && accessor && onLoad);

    ScriptingObjectPtr bare = Make(method, 0, nullptr);
    // The second argument is the thread-safe flag: the rows expect get_IsThreadSafe to be true
    // while get_ThrowsException and get_HasExplicitThis stay false. get_IsFreeFunction is true
    // without being passed.
    ScriptingObjectPtr cleanup = Make(freeFunction, 2, [](ScriptingArguments& a) {
        a.AddString("Coroutine::CleanupCoroutineGC");
        a.AddBoolean(true);
    });
    // Make picks a constructor by argument count alone. Here the overload is chosen by its String
    // parameter, so a different one-argument form cannot be called by mistake.
    ScriptingObjectPtr spriteFrame = scripting_object_new(type);
    ASSERT_FALSE(CallMethod(FindOverload(type, ".ctor", "String"), spriteFrame,
                            [](ScriptingArguments& a) { a.AddString("Runtime/Graphics/SpriteFrame"); }).Raised());
    // In this form the string is the struct name, not the header: the rows expect options 1, a
    // null header and "ScriptingSpriteBone", whereas the one-string form above fills the header
    // and leaves options at 0.
    ScriptingObjectPtr spriteBone = Make(type, 2, [](ScriptingArguments& a) {
        a.AddInt(1);
        a.AddString("ScriptingSpriteBone");
    });
    // The one-string form is again chosen by parameter type. It sets the name and leaves get_Type
    // at 0; the two-argument form below passes 2 and must read back 2.
    ScriptingObjectPtr renderSettings = scripting_object_new(accessor);
    ASSERT_FALSE(CallMethod(FindOverload(accessor, ".ctor", "String"), renderSettings,
                            [](ScriptingArguments& a) { a.AddString("GetRenderSettings()"); }).Raised());
    ScriptingObjectPtr scoped = Make(accessor, 2, [](ScriptingArguments& a) {
        a.AddString("UnsafeUtility");
        a.AddInt(2);
    });
    // Made without an argument, the marker must report load type 0; the next one passes 1 and must
    // report 1.
    ScriptingObjectPtr defaultLoad = Make(onLoad, 0, nullptr);
    ScriptingObjectPtr beforeScene = Make(onLoad, 1, [](ScriptingArguments& a) { a.AddInt(1); });

    struct Row
    {
        ScriptingClassPtr klass;
        ScriptingObjectPtr attribute;
        const char* getter;
        char kind; // 's' text, 'b' bool, 'i' number
        const char* expected;
    };
    // Each row is one getter on one marker. The "(null)" entries check that a string the
    // constructor did not receive stays null and does not become empty.
    const Row rows[] = {
        {method, bare, "get_Name", 's', "(null)"},
        {method, bare, "get_IsFreeFunction", 'b', "false"},
        {method, cleanup, "get_Name", 's', "Coroutine::CleanupCoroutineGC"},
        {method, cleanup, "get_IsFreeFunction", 'b', "true"},
        {method, cleanup, "get_IsThreadSafe", 'b', "true"},
        {method, cleanup, "get_ThrowsException", 'b', "false"},
        {method, cleanup, "get_HasExplicitThis", 'b', "false"},
        {type, spriteFrame, "get_CodegenOptions", 'i', "0"},
        {type, spriteFrame, "get_Header", 's', "Runtime/Graphics/SpriteFrame"},
        {type, spriteBone, "get_CodegenOptions", 'i', "1"},
        {type, spriteBone, "get_Header", 's', "(null)"},
        {type, spriteBone, "get_IntermediateScriptingStructName", 's', "ScriptingSpriteBone"},
        {accessor, renderSettings, "get_Type", 'i', "0"},
        {accessor, renderSettings, "get_Name", 's', "GetRenderSettings()"},
        {accessor, scoped, "get_Type", 'i', "2"},
        {onLoad, defaultLoad, "get_loadType", 'i', "0"},
        {onLoad, beforeScene, "get_loadType", 'i', "1"},
    };
    // Expected text is compared with a std::string, so the contents count, not the pointers. The
    // class and getter in the message identify the failing row.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, Read(row.klass, row.attribute, row.getter, row.kind))
            << scripting_class_get_name(row.klass) << "." << row.getter;
}

// Checks the one-argument constructor by looking at the raw fields, because their names are what
// native code depends on.
TEST_F(AttributeConstructorTest, RequireComponentFillsTheFirstTypeOnly)
{
    ScriptingClassPtr require = CoreClass("ZeltoEngine", "RequireComponent");
    ScriptingObjectPtr transformType = TypeObject(CoreClass("ZeltoEngine", "Transform"));
    ScriptingObjectPtr marker = Make(require, 1, [&](ScriptingArguments& a) { a.AddObject(transformType); });
    // The engine reads the three fields by name.
    const auto field = [&](const char* name) {
        // Starts as null so that a missing field has a defined result. The check below is then
        // needed: a renamed m_Type1 would otherwise read as null and satisfy its expectation.
        ScriptingObjectPtr value = nullptr;
        PelmarField* found = pelmar_class_get_field_from_name(reinterpret_cast<PelmarClass*>(require), name);
        EXPECT_NE(nullptr, found) << name;
        if (found != nullptr)
            std::memcpy(&value, reinterpret_cast<const char*>(marker) + pelmar_field_get_offset(found), sizeof(value));
        return value;
    };
    // Compares object identity: the field must hold the very type object that was passed in.
    EXPECT_EQ(transformType, field("m_Type0"));
    EXPECT_EQ(nullptr, field("m_Type1"));
    EXPECT_EQ(nullptr, field("m_Type2"));
    // A null type is stored as it is, without an error.
    Make(require, 1, [](ScriptingArguments& a) { a.AddObject(nullptr); });
}

TEST_F(AttributeConstructorTest, ManagedCodeCopiesValueTypes)
{
    const Outcome working = CallCore("ScriptingUtility", "IsManagedCodeWorking", 0);
    ASSERT_FALSE(working.Raised());
    // A null result has no value to unbox, so the test ends here before the read below.
    ASSERT_NE(nullptr, working.result) << "the check answers a value, not nothing";
    EXPECT_TRUE(Unboxed<uint8_t>(working.result) != 0);
}

// The markers without fields: where each may be placed, the binding
// vocabulary visible to the other modules, the thread-safe log calls, and
// the core module marked as one of the engine's modules.
TEST_F(AttributeConstructorTest, BindingMarkersCarryTheirUsageAndVisibility)
{
    // This test uses the runtime's own lookup functions, since it needs the attributes attached to
    // classes, methods and the assembly, not instances it builds itself.
    PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    ASSERT_NE(nullptr, assembly);
    PelmarImage* core = pelmar_assembly_get_image(assembly);
    auto find = [&](const char* fullName) {
        const std::string name(fullName);
        // Splits at the last dot, because namespaces contain dots too:
        // "ZeltoEngine.Bindings.NotNullAttribute" gives "ZeltoEngine.Bindings" and
        // "NotNullAttribute".
        const size_t dot = name.rfind('.');
        return pelmar_class_from_name(core, name.substr(0, dot).c_str(), name.substr(dot + 1).c_str());
    };
    // Takes over the attribute info and frees it, so every call needs a newly fetched one. Null
    // info, meaning no attributes, gives null just as a missing attribute does.
    auto attribute = [](PelmarCustomAttrInfo* info, PelmarClass* klass) {
        PelmarObject* found = info != nullptr ? pelmar_custom_attrs_get_attr(info, klass) : nullptr;
        if (info != nullptr)
            pelmar_custom_attrs_free(info);
        return found;
    };
    PelmarClass* usage = pelmar_class_from_name(pelmar_get_corlib(), "System", "AttributeUsageAttribute");
    PelmarClass* visible = find("ZeltoEngine.Bindings.VisibleToOtherModulesAttribute");
    ASSERT_TRUE(usage && visible);
    using namespace pelmar;
    // The expected usage rule of one marker. Whether it may be repeated has no column, as the loop
    // expects false for every row.
    struct Marker
    {
        const char* name;
        int32_t validOn;
        bool inherited;
    };
    // The target masks are compared for equality, so an additional permitted target fails as much
    // as a missing one. Only the first marker is expected not to be inherited.
    const Marker markers[] = {
        {"ZeltoEngine.Bindings.VisibleToOtherModulesAttribute",
         kAttributeTargetsClass | kAttributeTargetsStruct | kAttributeTargetsEnum | kAttributeTargetsConstructor |
             kAttributeTargetsMethod | kAttributeTargetsProperty | kAttributeTargetsField | kAttributeTargetsInterface |
             kAttributeTargetsDelegate,
         false},
        {"ZeltoEngine.Bindings.ThreadAndSerializationSafeAttribute", kAttributeTargetsMethod, true},
        {"ZeltoEngine.Bindings.WritableAttribute", kAttributeTargetsParameter, true},
        {"ZeltoEngine.Bindings.NotNullAttribute", kAttributeTargetsParameter, true},
        {"ZeltoEngine.ZeltoEngineModuleAssembly", kAttributeTargetsAssembly, true}};
    for (const Marker& marker : markers)
    {
        PelmarClass* klass = find(marker.name);
        ASSERT_NE(nullptr, klass) << marker.name;
        EXPECT_TRUE(pelmar_class_is_subclass_of(klass, pelmar_class_from_name(pelmar_get_corlib(), "System", "Attribute"), 0));
        // The attribute object is viewed through a native struct, so its fields are read directly
        // without calling script getters.
        auto* rule = reinterpret_cast<PelmarAttributeUsage*>(attribute(pelmar_custom_attrs_from_class(klass), usage));
        ASSERT_NE(nullptr, rule) << marker.name;
        EXPECT_EQ(marker.validOn, rule->validOn) << marker.name;
        EXPECT_FALSE(rule->allowMultiple) << marker.name;
        EXPECT_EQ(marker.inherited, rule->inherited) << marker.name;
    }
    // These must carry the visibility marker themselves, and the marker's own class is among them.
    for (const char* binding :
         {"ZeltoEngine.Bindings.NativeHeaderAttribute", "ZeltoEngine.Bindings.NativeMethodAttribute",
          "ZeltoEngine.Bindings.FreeFunctionAttribute", "ZeltoEngine.Bindings.StaticAccessorAttribute",
          "ZeltoEngine.Scripting.RequiredByNativeCodeAttribute", "ZeltoEngine.Bindings.NotNullAttribute",
          "ZeltoEngine.Bindings.VisibleToOtherModulesAttribute", "ZeltoEngine.ZeltoEngineModuleAssembly"})
        EXPECT_NE(nullptr, attribute(pelmar_custom_attrs_from_class(find(binding)), visible)) << binding;

    PelmarClass* threadSafe = find("ZeltoEngine.Bindings.ThreadAndSerializationSafeAttribute");
    const std::pair<const char*, const char*> logCalls[] = {{"ZeltoEngine.DebugLogHandler", "Internal_Log"},
                                                            {"ZeltoEngine.DebugLogHandler", "Internal_LogException"},
                                                            {"ZeltoEngine.ZeltoLogWriter", "WriteStringToZeltoLogImpl"}};
    for (const auto& [owner, method] : logCalls)
    {
        // The table gives no parameter counts, so -1 is passed in place of one and the method is
        // looked up by name.
        PelmarMethod* call = pelmar_class_get_method_from_name(find(owner), method, -1);
        ASSERT_NE(nullptr, call) << method;
        EXPECT_NE(nullptr, attribute(pelmar_custom_attrs_from_method(call), threadSafe)) << method;
    }
    EXPECT_NE(nullptr, attribute(pelmar_custom_attrs_from_assembly(assembly), find("ZeltoEngine.ZeltoEngineModuleAssembly")));
    // The expectation is on the attribute info itself: the core library must yield none at all,
    // which is stricter than merely lacking the module marker.
    EXPECT_EQ(nullptr, pelmar_custom_attrs_from_assembly(pelmar_domain_assembly_open(pelmar_domain_get(), "mscorlib.dll")))
        << "the core library is no engine module";
}
} // namespace AttributeConstructorTestsFile
