// Classes, fields, methods, types and attributes as registered by the test
// assembly, and the layouts native code relies on.
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <cstddef>
#include <vector>


namespace pelmartest
{
namespace
{
using PelmarMetadataTest = PelmarTest;

// One row of the table in ClassShapes: the answers expected from the class queries for one test
// class. Flags may overlap, as an enum is also a value type and an interface is also abstract.
struct ClassCase
{
    const char* name;
    bool valueType;
    bool isEnum;
    bool isAbstract;
    bool isInterface;
    // Full name, namespace and class joined by a dot, or nullptr when the class must report no
    // parent, as for the interface IShape.
    const char* parent;
};

// Looks each class up by name and compares what the runtime reports with its row. To cover another
// class, add a row. A class that is generic or inflated does not fit the table, since the loop
// expects both to be false.
TEST_F(PelmarMetadataTest, ClassShapes)
{
    const ClassCase cases[] = {
        {"Node", false, false, false, false, "System.Object"},
        {"Leaf", false, false, false, false, "Tavrin.Tests.Node"},
        {"Vector3", true, false, false, false, "System.ValueType"},
        {"Mode", true, true, false, false, "System.Enum"},
        {"AbstractBase", false, false, true, false, "System.Object"},
        {"IShape", false, false, true, true, nullptr},
        {"MarkerAttribute", false, false, false, false, "System.Attribute"},
    };
    for (const ClassCase& c : cases)
    {
        // Adds the class name to failure messages, as the same expectations run for each row.
        SCOPED_TRACE(c.name);
        PelmarClass* klass = TestClass(c.name);
        ASSERT_NE(klass, nullptr);
        EXPECT_STREQ(pelmar_class_get_name(klass), c.name);
        EXPECT_STREQ(pelmar_class_get_namespace(klass), kNamespace);
        EXPECT_EQ(pelmar_class_get_image(klass), m_Image);
        // The queries are compared with zero first, so that a non-zero result matches true
        // whatever its value.
        EXPECT_EQ(pelmar_class_is_valuetype(klass) != 0, c.valueType);
        EXPECT_EQ(pelmar_class_is_enum(klass) != 0, c.isEnum);
        EXPECT_EQ(pelmar_class_is_abstract(klass) != 0, c.isAbstract);
        EXPECT_EQ(pelmar_class_is_interface(klass) != 0, c.isInterface);
        EXPECT_FALSE(pelmar_class_is_generic(klass));
        EXPECT_FALSE(pelmar_class_is_inflated(klass));
        PelmarClass* parent = pelmar_class_get_parent(klass);
        if (!c.parent)
            EXPECT_EQ(parent, nullptr);
        else
        {
            // ASSERT_NE leaves the test here, so the name lookups below never receive a null
            // parent.
            ASSERT_NE(parent, nullptr);
            // The left side is a std::string, so == compares characters and not pointers. For Node
            // it builds "System" + "." + "Object".
            EXPECT_EQ(std::string(pelmar_class_get_namespace(parent)) + "." + pelmar_class_get_name(parent), c.parent);
        }
    }
    // An exact comparison: a further flag on Node would fail it, not only a missing one.
    EXPECT_EQ(pelmar_class_get_flags(TestClass("Node")), PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE);
}

// Reference classes are mirrored by native structs that contain the object header, so sizeof
// matches directly. Vector3 is mirrored without one, so its boxed size adds 16: 16 + 12 = 28,
// while its value size stays 12.
TEST_F(PelmarMetadataTest, InstanceSizesCountTheHeader)
{
    EXPECT_EQ(pelmar_class_instance_size(TestClass("Node")), static_cast<int32_t>(sizeof(Node)));
    EXPECT_EQ(pelmar_class_instance_size(TestClass("Leaf")), static_cast<int32_t>(sizeof(Leaf)));
    EXPECT_EQ(pelmar_class_instance_size(TestClass("Vector3")), 16 + static_cast<int32_t>(sizeof(Vector3)));
    EXPECT_EQ(pelmar_class_value_size(TestClass("Vector3")), static_cast<int32_t>(sizeof(Vector3)));
    // The enum is stored as its 16-bit base type, hence two bytes.
    EXPECT_EQ(pelmar_class_value_size(TestClass("Mode")), 2);
    EXPECT_EQ(pelmar_class_instance_size(CoreClass("System", "Object")), 16);
    // The literal 16 added to value-type sizes and offsets in these tests stands for this header
    // size, so they must change together.
    EXPECT_EQ(sizeof(PelmarObject), 16u);
    EXPECT_EQ(sizeof(PelmarArray), 32u);
}

// One row of the offset table: the field to look up, where it must lie and the type code it must
// report.
struct FieldCase
{
    // The class where the search starts, which may be derived from the one that declares the
    // field.
    const char* className;
    const char* fieldName;
    size_t offset; // as the runtime reports it
    // Code of the field's declared type. An enum field reports PELMAR_TYPE_VALUETYPE, as Node's
    // mode does, and only the enum's own value__ shows the base type PELMAR_TYPE_I2.
    int typeCode;
};

// Native code reads managed objects through structs such as Node and Leaf, so a field that moves
// on one side only would make it read the wrong bytes. Taking the expected values from offsetof
// ties both sides together. The offset of a static field counts from the start of the static
// block, without a header.
TEST_F(PelmarMetadataTest, FieldOffsetsMatchTheNativeLayouts)
{
    const FieldCase cases[] = {
        {"Node", "value", offsetof(Node, value), PELMAR_TYPE_I4},
        {"Node", "next", offsetof(Node, next), PELMAR_TYPE_CLASS},
        {"Node", "name", offsetof(Node, name), PELMAR_TYPE_STRING},
        {"Node", "position", offsetof(Node, position), PELMAR_TYPE_VALUETYPE},
        {"Node", "pose", offsetof(Node, pose), PELMAR_TYPE_VALUETYPE},
        {"Node", "children", offsetof(Node, children), PELMAR_TYPE_GENERICINST},
        {"Node", "mode", offsetof(Node, mode), PELMAR_TYPE_VALUETYPE},
        {"Leaf", "weight", offsetof(Leaf, weight), PELMAR_TYPE_R8},
        // Inherited fields are found through the base class.
        {"Leaf", "next", offsetof(Node, next), PELMAR_TYPE_CLASS},
        // Value-type fields count the header of a boxed value.
        {"Vector3", "x", 16 + offsetof(Vector3, x), PELMAR_TYPE_R4},
        {"Vector3", "z", 16 + offsetof(Vector3, z), PELMAR_TYPE_R4},
        {"Pose", "label", 16 + offsetof(Pose, label), PELMAR_TYPE_STRING},
        {"Pose", "id", 16 + offsetof(Pose, id), PELMAR_TYPE_I4},
        {"Mode", "value__", 16, PELMAR_TYPE_I2},
        {"Node", "s_Constructed", offsetof(NodeStatics, constructed), PELMAR_TYPE_I4},
    };
    for (const FieldCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.className) + "." + c.fieldName);
        PelmarField* field = pelmar_class_get_field_from_name(TestClass(c.className), c.fieldName);
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(pelmar_field_get_name(field), c.fieldName);
        EXPECT_EQ(pelmar_field_get_offset(field), static_cast<int32_t>(c.offset));
        EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(field)), c.typeCode);
    }
    // The search from Leaf yields a field whose parent is Node, the class that declares it, and
    // not the class that was asked.
    PelmarField* next = pelmar_class_get_field_from_name(TestClass("Leaf"), "next");
    EXPECT_EQ(pelmar_field_get_parent(next), TestClass("Node"));
    EXPECT_EQ(pelmar_class_get_field_from_name(TestClass("Node"), "nothing"), nullptr);
    EXPECT_EQ(pelmar_field_get_flags(pelmar_class_get_field_from_name(TestClass("Node"), "mode")),
              static_cast<uint32_t>(PELMAR_FIELD_ATTR_PRIVATE));
}

// Static fields take part in the walk too, here after the instance fields. A field added to Node
// must also be added to the expected list at its place in the order.
TEST_F(PelmarMetadataTest, FieldsIterateInDeclarationOrder)
{
    std::vector<std::string> names;
    // The iterator must start as null. Each call moves it on through its address, and a null field
    // ends the loop.
    void* iter = nullptr;
    while (PelmarField* field = pelmar_class_get_fields(TestClass("Node"), &iter))
        names.push_back(pelmar_field_get_name(field));
    const std::vector<std::string> expected = {"value",    "next", "name",   "position",     "pose",
                                               "children", "mode", "s_Root", "s_Constructed"};
    EXPECT_EQ(names, expected);
}

// Checks the list layout from both sides: the native PelmarList struct and the fields of an
// inflated List`1. The items pointer follows the 16-byte header and takes 8 bytes, so the size
// lies at 24 and the version 4 bytes later at 28.
TEST_F(PelmarMetadataTest, TheCoreListKeepsItsItemsSizeAndVersion)
{
    PelmarClass* list = CoreClass("System.Collections.Generic", "List`1");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(pelmar_class_is_generic(list));
    EXPECT_EQ(offsetof(PelmarList, items), 16u);
    EXPECT_EQ(offsetof(PelmarList, size), 24u);
    EXPECT_EQ(offsetof(PelmarList, version), 28u);

    PelmarType* childrenType = pelmar_field_get_type(pelmar_class_get_field_from_name(TestClass("Node"), "children"));
    PelmarClass* nodeList = pelmar_class_from_type(childrenType);
    ASSERT_NE(nodeList, nullptr);
    // Inflated and generic exclude each other here: the definition List`1 is generic, while the
    // list made from it for Node is inflated only.
    EXPECT_TRUE(pelmar_class_is_inflated(nodeList));
    EXPECT_FALSE(pelmar_class_is_generic(nodeList));
    EXPECT_EQ(pelmar_class_get_generic_definition(nodeList), list);
    EXPECT_STREQ(pelmar_class_get_name(nodeList), "List`1");
    // The inflated class belongs to the image of its definition, although its type argument comes
    // from the test assembly.
    EXPECT_EQ(pelmar_class_get_image(nodeList), pelmar_get_corlib());
    PelmarClass* node = TestClass("Node");
    // Inflating with the same argument again must give the same class, so that classes can be
    // compared by pointer.
    EXPECT_EQ(pelmar_class_inflate(list, &node, 1), nodeList);

    PelmarField* items = pelmar_class_get_field_from_name(nodeList, "_items");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(pelmar_field_get_offset(items), 16);
    EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(items)), PELMAR_TYPE_SZARRAY);
    // The element class is Node, which shows that the type argument has replaced the parameter in
    // the field's type.
    EXPECT_EQ(pelmar_type_get_class_or_element_class(pelmar_field_get_type(items)), node);
    EXPECT_EQ(pelmar_field_get_offset(pelmar_class_get_field_from_name(nodeList, "_size")), 24);
    EXPECT_EQ(pelmar_field_get_offset(pelmar_class_get_field_from_name(nodeList, "_version")), 28);

    // The type name spells out the argument, unlike the class name checked above. The caller owns
    // the returned string and releases it with pelmar_free.
    char* name = pelmar_type_get_name(childrenType);
    EXPECT_STREQ(name, "System.Collections.Generic.List`1<Tavrin.Tests.Node>");
    pelmar_free(name);

    // A list of a value type keeps the same layout: its items are an array.
    PelmarClass* int32 = CoreClass("System", "Int32");
    PelmarClass* intList = pelmar_class_inflate(list, &int32, 1);
    ASSERT_NE(intList, nullptr);
    EXPECT_EQ(pelmar_type_get_class_or_element_class(
                  pelmar_field_get_type(pelmar_class_get_field_from_name(intList, "_items"))),
              int32);
    // Both misuses give null: a missing argument array, and a class that is not a generic
    // definition.
    EXPECT_EQ(pelmar_class_inflate(list, nullptr, 1), nullptr);
    EXPECT_EQ(pelmar_class_inflate(node, &int32, 1), nullptr);
}

// An enum reports its base type and other classes give null. The name table then covers a plain
// class, a core class, an array with its "[]" suffix and a nested type, which is joined to its
// outer class by a slash.
TEST_F(PelmarMetadataTest, EnumBaseTypeAndTypeNames)
{
    PelmarType* base = pelmar_class_enum_basetype(TestClass("Mode"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(pelmar_type_get_type(base), PELMAR_TYPE_I2);
    EXPECT_EQ(pelmar_class_enum_basetype(TestClass("Node")), nullptr);

    struct NameCase
    {
        PelmarType* type;
        const char* name;
    };
    PelmarClass* node = TestClass("Node");
    void* iter = nullptr;
    PelmarClass* entry = pelmar_class_get_nested_types(node, &iter);
    ASSERT_NE(entry, nullptr);
    const NameCase cases[] = {
        {pelmar_class_get_type(node), "Tavrin.Tests.Node"},
        {pelmar_class_get_type(CoreClass("System", "Int32")), "System.Int32"},
        {pelmar_class_get_type(pelmar_array_class_get(node, 1)), "Tavrin.Tests.Node[]"},
        {pelmar_class_get_type(entry), "Tavrin.Tests.Node/Entry"},
    };
    for (const NameCase& c : cases)
    {
        char* name = pelmar_type_get_name(c.type);
        EXPECT_STREQ(name, c.name);
        pelmar_free(name);
    }
    EXPECT_EQ(pelmar_class_get_declaring_type(entry), node);
    // Uses the iterator left by the first call, so it must not be reset in between. Null here
    // shows that Entry is the only nested type.
    EXPECT_EQ(pelmar_class_get_nested_types(node, &iter), nullptr);
}

// The last argument decides whether interfaces count: Square is a subclass of IShape with 1 but
// not with 0. A class counts as a subclass of itself, and a null class gives false.
// pelmar_class_has_parent follows base classes only.
TEST_F(PelmarMetadataTest, SubclassQueriesCountInterfacesOnRequest)
{
    PelmarClass* node = TestClass("Node");
    PelmarClass* leaf = TestClass("Leaf");
    PelmarClass* square = TestClass("Square");
    PelmarClass* shape = TestClass("IShape");
    PelmarClass* object = CoreClass("System", "Object");
    EXPECT_TRUE(pelmar_class_is_subclass_of(leaf, node, 0));
    EXPECT_TRUE(pelmar_class_is_subclass_of(node, node, 0));
    EXPECT_TRUE(pelmar_class_is_subclass_of(leaf, object, 0));
    EXPECT_FALSE(pelmar_class_is_subclass_of(node, leaf, 1));
    EXPECT_FALSE(pelmar_class_is_subclass_of(square, shape, 0));
    EXPECT_TRUE(pelmar_class_is_subclass_of(square, shape, 1));
    EXPECT_FALSE(pelmar_class_is_subclass_of(nullptr, shape, 1));
    EXPECT_TRUE(pelmar_class_has_parent(leaf, node));
    EXPECT_TRUE(pelmar_class_has_parent(node, node));
    EXPECT_FALSE(pelmar_class_has_parent(square, shape));
    void* iter = nullptr;
    EXPECT_EQ(pelmar_class_get_interfaces(square, &iter), shape);
    EXPECT_EQ(pelmar_class_get_interfaces(square, &iter), nullptr);
}

TEST_F(PelmarMetadataTest, MethodsDescribeTheirSignatures)
{
    PelmarMethod* scale = TestMethod("Node", "Scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_STREQ(pelmar_method_get_name(scale), "Scale");
    EXPECT_EQ(pelmar_method_get_class(scale), TestClass("Node"));
    EXPECT_TRUE(pelmar_method_is_instance(scale));
    EXPECT_EQ(pelmar_method_get_param_count(scale), 2);
    EXPECT_EQ(pelmar_class_from_type(pelmar_method_get_param(scale, 0)), TestClass("Vector3"));
    EXPECT_EQ(pelmar_type_get_type(pelmar_method_get_param(scale, 1)), PELMAR_TYPE_R4);
    // Scale has two parameters, so index 2 is just past the end and gives null.
    EXPECT_EQ(pelmar_method_get_param(scale, 2), nullptr);
    EXPECT_EQ(pelmar_class_from_type(pelmar_method_get_return_type(scale)), TestClass("Vector3"));
    EXPECT_FALSE(pelmar_method_is_instance(TestMethod("Node", "Add")));
    // The optional third argument of TestMethod asks for a parameter count: Add is found with 2
    // but not with 3.
    EXPECT_EQ(TestMethod("Node", "Add", 3), nullptr);
    EXPECT_NE(TestMethod("Node", "Add", 2), nullptr);
    EXPECT_EQ(TestMethod("Leaf", "Add"), nullptr); // this class only

    std::vector<std::string> names;
    void* iter = nullptr;
    while (PelmarMethod* method = pelmar_class_get_methods(TestClass("Leaf"), &iter))
        names.push_back(pelmar_method_get_name(method));
    EXPECT_EQ(names, std::vector<std::string>{"Describe"});
    EXPECT_TRUE(pelmar_type_equals(pelmar_method_get_param(TestMethod("Node", "Add"), 0),
                                   pelmar_class_get_type(CoreClass("System", "Int32"))));
}

// Resolves a method against the object's actual class: Describe on a Leaf gives Leaf's override,
// on a Node the method itself.
TEST_F(PelmarMetadataTest, VirtualLookupFindsOverridesAndInterfaceImplementations)
{
    Node* leaf = reinterpret_cast<Node*>(pelmar_object_new(TestClass("Leaf")));
    Node* node = NewNode();
    PelmarMethod* describe = TestMethod("Node", "Describe");
    EXPECT_EQ(pelmar_object_get_virtual_method(&leaf->header, describe), TestMethod("Leaf", "Describe"));
    EXPECT_EQ(pelmar_object_get_virtual_method(&node->header, describe), describe);
    PelmarMethod* add = TestMethod("Node", "Add");
    // Add is static and has no override to find, so the lookup returns it unchanged.
    EXPECT_EQ(pelmar_object_get_virtual_method(&leaf->header, add), add);

    PelmarObject* square = pelmar_object_new(TestClass("Square"));
    PelmarMethod* area = TestMethod("IShape", "Area");
    EXPECT_EQ(pelmar_object_get_virtual_method(square, area), TestMethod("Square", "Area"));
    // Node does not implement IShape, so there is no method to return. A null object gives null as
    // well.
    EXPECT_EQ(pelmar_object_get_virtual_method(&node->header, area), nullptr);
    EXPECT_EQ(pelmar_object_get_virtual_method(nullptr, area), nullptr);
}

TEST_F(PelmarMetadataTest, AttributesOnClassesFieldsAndMethods)
{
    PelmarClass* marker = TestClass("MarkerAttribute");
    PelmarClass* attribute = CoreClass("System", "Attribute");
    PelmarClass* node = TestClass("Node");
    EXPECT_TRUE(pelmar_class_has_attribute(node, marker));
    // The query also accepts a base class of the attribute: MarkerAttribute derives from
    // System.Attribute.
    EXPECT_TRUE(pelmar_class_has_attribute(node, attribute));
    // Leaf derives from Node but does not take over its attribute.
    EXPECT_FALSE(pelmar_class_has_attribute(TestClass("Leaf"), marker));
    EXPECT_TRUE(pelmar_field_has_attribute(pelmar_class_get_field_from_name(node, "name"), marker));
    EXPECT_FALSE(pelmar_field_has_attribute(pelmar_class_get_field_from_name(node, "value"), marker));
    EXPECT_TRUE(pelmar_method_has_attribute(TestMethod("Node", "Describe"), marker));
    EXPECT_FALSE(pelmar_method_has_attribute(TestMethod("Node", "Add"), marker));

    // The caller owns the info and must free it. The weights 3, 5 and 0 differ for class, field
    // and method, so a lookup that returned another target's attribute would show.
    PelmarCustomAttrInfo* info = pelmar_custom_attrs_from_class(node);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(pelmar_custom_attrs_has_attr(info, marker));
    auto* instance = reinterpret_cast<Marker*>(pelmar_custom_attrs_get_attr(info, marker));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->weight, 3);
    PelmarArray* all = pelmar_custom_attrs_construct(info);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(pelmar_array_length(all), 1u);
    pelmar_custom_attrs_free(info);

    PelmarCustomAttrInfo* fieldInfo = pelmar_custom_attrs_from_field(node, pelmar_class_get_field_from_name(node, "name"));
    ASSERT_NE(fieldInfo, nullptr);
    EXPECT_EQ(reinterpret_cast<Marker*>(pelmar_custom_attrs_get_attr(fieldInfo, marker))->weight, 5);
    pelmar_custom_attrs_free(fieldInfo);
    // A class without attributes yields null and not an empty info, so callers must check before
    // use.
    EXPECT_EQ(pelmar_custom_attrs_from_class(TestClass("Leaf")), nullptr);
    PelmarCustomAttrInfo* methodInfo = pelmar_custom_attrs_from_method(TestMethod("Node", "Describe"));
    ASSERT_NE(methodInfo, nullptr);
    EXPECT_EQ(reinterpret_cast<Marker*>(pelmar_custom_attrs_get_attr(methodInfo, marker))->weight, 0);
    pelmar_custom_attrs_free(methodInfo);
    pelmar_custom_attrs_free(nullptr);
}

// The reported offset counts in bytes from the start of the PelmarClass, so native code can read
// the slot directly without a call. The slot must be null before it is first set.
TEST_F(PelmarMetadataTest, UserDataSlotLiesAtTheReportedOffset)
{
    PelmarClass* node = TestClass("Node");
    int marker = 0;
    EXPECT_EQ(pelmar_class_get_userdata(node), nullptr);
    pelmar_class_set_userdata(node, &marker);
    EXPECT_EQ(pelmar_class_get_userdata(node), &marker);
    const int32_t offset = pelmar_class_get_userdata_offset();
    EXPECT_EQ(*reinterpret_cast<void**>(reinterpret_cast<char*>(node) + offset), &marker);
}

// Writes 41 through the field call and reads it back through both the native NodeStatics struct
// and the runtime, which shows that they share one block of memory.
TEST_F(PelmarMetadataTest, StaticFieldsLiveInTheStaticBlock)
{
    PelmarClass* node = TestClass("Node");
    auto* statics = static_cast<NodeStatics*>(pelmar_class_get_static_data(node));
    ASSERT_NE(statics, nullptr);
    PelmarField* counter = pelmar_class_get_field_from_name(node, "s_Constructed");
    EXPECT_TRUE(pelmar_field_get_flags(counter) & PELMAR_FIELD_ATTR_STATIC);
    const int32_t value = 41;
    pelmar_field_static_set_value(counter, &value);
    EXPECT_EQ(statics->constructed, 41);
    int32_t read = 0;
    pelmar_field_static_get_value(counter, &read);
    EXPECT_EQ(read, 41);
    // Leaf has no block of its own, and the query does not fall back to that of its base class
    // Node.
    EXPECT_EQ(pelmar_class_get_static_data(TestClass("Leaf")), nullptr);
}

// A type has one System.Type object, which keeps its identity across repeated requests and a
// collection, so it can be compared by pointer. An object of another class converts to null.
TEST_F(PelmarMetadataTest, SystemTypeObjectsRoundTrip)
{
    PelmarType* type = pelmar_class_get_type(TestClass("Leaf"));
    PelmarObject* typeObject = pelmar_type_get_object(type);
    ASSERT_NE(typeObject, nullptr);
    EXPECT_EQ(pelmar_type_get_object(type), typeObject);
    EXPECT_EQ(pelmar_object_get_class(typeObject), CoreClass("System", "Type"));
    EXPECT_EQ(pelmar_class_from_system_type(typeObject), TestClass("Leaf"));
    EXPECT_EQ(pelmar_class_from_system_type(pelmar_object_new(TestClass("Node"))), nullptr);
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_type_get_object(type), typeObject);
    EXPECT_EQ(pelmar_class_from_system_type(typeObject), TestClass("Leaf"));
}

TEST_F(PelmarMetadataTest, ArrayClassesAndElementSizes)
{
    PelmarClass* node = TestClass("Node");
    PelmarClass* vector = TestClass("Vector3");
    PelmarClass* nodeArray = pelmar_array_class_get(node, 1);
    ASSERT_NE(nodeArray, nullptr);
    EXPECT_EQ(pelmar_array_class_get(node, 1), nodeArray);
    // Only rank 1 is available here; a request for rank 2 gives null.
    EXPECT_EQ(pelmar_array_class_get(node, 2), nullptr);
    EXPECT_STREQ(pelmar_class_get_name(nodeArray), "Node[]");
    EXPECT_EQ(pelmar_class_get_element_class(nodeArray), node);
    EXPECT_EQ(pelmar_type_get_type(pelmar_class_get_type(nodeArray)), PELMAR_TYPE_SZARRAY);
    // Elements of a reference class are stored as pointers, so the slot takes 8 bytes however
    // large a Node is. Value types are stored in place, so a Vector3 takes 12.
    EXPECT_EQ(pelmar_class_array_element_size(nodeArray), 8);
    EXPECT_EQ(pelmar_class_array_element_size(pelmar_array_class_get(vector, 1)), 12);
    // Given a class that is not an array, the call reports the slot that class itself would take.
    EXPECT_EQ(pelmar_class_array_element_size(vector), 12);
    EXPECT_EQ(pelmar_array_element_size(node), 8);
    EXPECT_EQ(pelmar_array_element_size(CoreClass("System", "Byte")), 1);
}

// Registration reports a bad description by returning null. Descriptors start zeroed, so members
// not set below are zero, and those that are reused carry their values from one case to the next.
TEST_F(PelmarMetadataTest, RegistrationRejectsBadDescriptions)
{
    PelmarClassDesc duplicate{};
    duplicate.nameSpace = kNamespace;
    duplicate.name = "Node";
    duplicate.instanceSize = 16;
    EXPECT_EQ(pelmar_register_class(m_Image, &duplicate), nullptr);

    PelmarClassDesc tooSmall{};
    tooSmall.nameSpace = kNamespace;
    tooSmall.name = "TooSmall";
    tooSmall.parent = TestClass("Node");
    // Sixteen bytes hold just the header, which is less than the parent Node needs with its
    // fields.
    tooSmall.instanceSize = 16;
    EXPECT_EQ(pelmar_register_class(m_Image, &tooSmall), nullptr);
    EXPECT_EQ(pelmar_register_class(m_Image, nullptr), nullptr);
    PelmarClassDesc fromValue{};
    fromValue.name = "FromValue";
    fromValue.parent = TestClass("Vector3");
    // Large enough for Vector3's boxed 28 bytes, so size is not the reason for refusal: a value
    // type cannot be a parent.
    fromValue.instanceSize = 32;
    EXPECT_EQ(pelmar_register_class(m_Image, &fromValue), nullptr);

    PelmarClassDesc fresh{};
    fresh.nameSpace = kNamespace;
    fresh.name = "Fresh";
    // Leaves 8 bytes for fields after the 16-byte header, at offsets 16 to 23.
    fresh.instanceSize = 24;
    PelmarClass* klass = pelmar_register_class(m_Image, &fresh);
    ASSERT_NE(klass, nullptr);
    PelmarFieldDesc field{};
    field.name = "outside";
    // An 8-byte integer at 20 would end at 28, past the instance size of 24.
    field.offset = 20;
    field.type.type = PELMAR_TYPE_I8;
    EXPECT_EQ(pelmar_register_field(klass, &field), nullptr);
    field.name = "header";
    // Offset 8 lies inside the object header, which fields may not overlap.
    field.offset = 8;
    EXPECT_EQ(pelmar_register_field(klass, &field), nullptr);
    field.name = "misaligned";
    // A string field holds an 8-byte pointer, and 20 is not a multiple of 8.
    field.offset = 20;
    field.type.type = PELMAR_TYPE_STRING;
    EXPECT_EQ(pelmar_register_field(klass, &field), nullptr);
    field.name = "noClass";
    field.offset = 16;
    // This type code needs a class to go with it, and the descriptor names none.
    field.type.type = PELMAR_TYPE_CLASS;
    EXPECT_EQ(pelmar_register_field(klass, &field), nullptr);
    field.name = "fine";
    // Keeps offset 16 from the case before. The reference ends at 16 + 8 = 24, exactly the
    // instance size, and PELMAR_TYPE_OBJECT needs no class.
    field.type.type = PELMAR_TYPE_OBJECT;
    EXPECT_NE(pelmar_register_field(klass, &field), nullptr);
    PelmarMethodDesc generic{};
    generic.name = "Identity";
    generic.flags = PELMAR_METHOD_ATTR_STATIC;
    generic.returnType.type = PELMAR_TYPE_OBJECT;
    generic.genericParamCount = 1;
    PelmarMethod* definition = pelmar_register_method(klass, &generic);
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(pelmar_method_is_generic(definition));
    EXPECT_FALSE(pelmar_method_is_inflated(definition));
    // With no generic parameters and isInflated set, the same descriptor now describes an inflated
    // method, which is accepted although it reuses the name Identity.
    generic.genericParamCount = 0;
    generic.isInflated = 1;
    EXPECT_TRUE(pelmar_method_is_inflated(pelmar_register_method(klass, &generic)));
    generic.paramCount = 1; // parameters promised but not given
    EXPECT_EQ(pelmar_register_method(klass, &generic), nullptr);
    // Once an instance exists the layout is fixed.
    ASSERT_NE(pelmar_object_new(klass), nullptr);
    field.name = "late";
    field.type.type = PELMAR_TYPE_I4;
    EXPECT_EQ(pelmar_register_field(klass, &field), nullptr);
}
} // namespace
} // namespace pelmartest
