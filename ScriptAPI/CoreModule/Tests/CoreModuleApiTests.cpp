// The core module's script API called the way script code calls it, with
// valid and invalid arguments: per class, a table of calls on null and
// destroyed receivers, then what each call does, the engine's entry points
// into the module, and behaviours of another assembly using the API.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Scripting/ScriptingInvokers.h"

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace CoreModuleApiTestsFile
{

using namespace coremoduletest;

namespace
{
// Plain memory image of a script vector: its address goes into AddStruct and the boxed results of
// calls such as get_position are read back through it. The three floats must therefore keep this
// order and stay free of extra members.
struct Vector3Value
{
    float x, y, z;
};
// The same kind of image for a rotation, with the real part w last, so the identity is {0, 0, 0,
// 1}.
struct QuaternionValue
{
    float x, y, z, w;
};

// One call of a receiver table: the class that declares it, the method,
// its parameter count and the arguments.
struct ReceiverCall
{
    // The class the method is looked up in, which may be a base of the receiver's class: a game
    // object is called through "Object" for get_name, a transform through "Component" for
    // get_gameObject.
    const char* className;
    const char* method;
    // Tells overloads apart: SetParent and Translate are listed once with 1 and once with 2. It
    // has to agree with the number of Add calls in the row's arguments.
    int count;
    // Null for a method without parameters. The test hands it to two calls per row, one on a
    // destroyed and one on a null receiver, so it should give the same arguments on each run.
    CoreModuleTest::Arguments arguments;
};

// Engine objects are made natively and reached from the script side through their wrappers. The
// helpers turn what comes back, a boxed value or a raised exception, into something an expectation
// can compare.
class CoreModuleApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
    }
    // The tests compare its result by address with what script calls return, so they rely on
    // getting the same wrapper again for the same live object.
    static ScriptingObjectPtr Wrap(Object* object) { return Scripting::ScriptingWrapperFor(object); }
    // A wrapper whose engine object has been destroyed.
    ScriptingObjectPtr DestroyedWrapper(GameObject** destroyed = nullptr, bool transform = false)
    {
        // The wrapper has to be fetched while the object is still alive, because destruction cuts
        // the link between the two. With transform set, the wrapper is the one of the Transform
        // component, which goes down with its game object.
        GameObject* go = CreateGameObject("Doomed", "Transform", nullptr);
        ScriptingObjectPtr wrapper = transform ? Wrap(go->QueryComponent<Transform>()) : Wrap(go);
        if (destroyed)
            *destroyed = go;
        // After this call the pointer stored in *destroyed is only an address: the object behind
        // it must not be read any more.
        DestroyObjectHighLevel_Internal(go);
        EXPECT_EQ(nullptr, Scripting::GetCachedPtrFromScriptingWrapper(wrapper)) << "destruction unlinks the wrapper";
        return wrapper;
    }
    // A script boolean is one byte, so it is unboxed as uint8_t and any non-zero value counts as
    // true.
    bool Bool(ScriptingObjectPtr boxed) { return Unboxed<uint8_t>(boxed) != 0; }
    Vector3Value Vector(ScriptingObjectPtr boxed) { return Unboxed<Vector3Value>(boxed); }

    // Checks the exception's class first and then its text. A null message skips the text, while
    // "" demands an empty one, so the two are not interchangeable. These are EXPECT checks, so a
    // mismatch is reported and the calling test carries on with its next row.
    void ExpectRaises(const Outcome& outcome, const char* exceptionClass, const char* message, const char* what)
    {
        EXPECT_EQ(exceptionClass, ClassOf(outcome)) << what << ": " << MessageOf(outcome);
        if (message != nullptr)
        {
            EXPECT_EQ(message, MessageOf(outcome)) << what;
        }
    }
};

// The lambdas of the call tables capture nothing and pass these by address. They live at namespace
// scope so that the address stays valid for as long as the static tables do, and are shared by the
// rows, so no call should change them.
Vector3Value g_One = {1.0f, 2.0f, 3.0f};
QuaternionValue g_Identity = {0.0f, 0.0f, 0.0f, 1.0f};

// Rows for a game object receiver. Some pass a null type to GetComponent and its relatives; the
// expected exception is still the null reference, so the receiver has to be checked before the
// argument is.
const std::vector<ReceiverCall>& GameObjectCalls()
{
    // Built on the first call and kept until the program ends, which is what lets the function
    // return a reference.
    static const std::vector<ReceiverCall> calls = {
        {"Object", "get_name", 0, nullptr},
        {"Object", "set_name", 1, [](ScriptingArguments& a) { a.AddString("renamed"); }},
        {"Object", "set_hideFlags", 1, [](ScriptingArguments& a) { a.AddInt(1); }},
        {"GameObject", "get_transform", 0, nullptr},
        {"GameObject", "get_activeSelf", 0, nullptr},
        {"GameObject", "SetActive", 1, [](ScriptingArguments& a) { a.AddBoolean(false); }},
        {"GameObject", "set_layer", 1, [](ScriptingArguments& a) { a.AddInt(3); }},
        {"GameObject", "GetComponent", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"GameObject", "GetComponentInChildren", 2, [](ScriptingArguments& a) { a.AddObject(nullptr); a.AddBoolean(true); }},
        {"GameObject", "GetComponentInParent", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
    };
    return calls;
}

// Rows for a transform receiver, including what it inherits from Component. A new engine call on
// Transform gets its null and destroyed checks by adding a row here.
const std::vector<ReceiverCall>& TransformCalls()
{
    static const std::vector<ReceiverCall> calls = {
        {"Component", "get_gameObject", 0, nullptr},
        {"Component", "get_transform", 0, nullptr},
        {"Component", "GetComponent", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"Transform", "get_position", 0, nullptr},
        {"Transform", "set_position", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "get_localPosition", 0, nullptr},
        {"Transform", "set_localPosition", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "get_localScale", 0, nullptr},
        {"Transform", "set_localScale", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "get_rotation", 0, nullptr},
        {"Transform", "set_rotation", 1, [](ScriptingArguments& a) { a.AddStruct(&g_Identity); }},
        {"Transform", "get_localRotation", 0, nullptr},
        {"Transform", "set_localRotation", 1, [](ScriptingArguments& a) { a.AddStruct(&g_Identity); }},
        {"Transform", "get_forward", 0, nullptr},
        {"Transform", "get_childCount", 0, nullptr},
        {"Transform", "GetChild", 1, [](ScriptingArguments& a) { a.AddInt(0); }},
        {"Transform", "SetParent", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"Transform", "SetParent", 2, [](ScriptingArguments& a) { a.AddObject(nullptr); a.AddBoolean(false); }},
        {"Transform", "set_parent", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"Transform", "Find", 1, [](ScriptingArguments& a) { a.AddString("child"); }},
        {"Transform", "TransformPoint", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "TransformDirection", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "Translate", 1, [](ScriptingArguments& a) { a.AddStruct(&g_One); }},
        {"Transform", "Translate", 2, [](ScriptingArguments& a) { a.AddStruct(&g_One); a.AddInt(0); }},
    };
    return calls;
}
} // namespace

TEST_F(CoreModuleApiTest, EveryEngineCallOnANullOrDestroyedReceiverRaisesNullReference)
{
    // One flag picks both the table and the kind of dead wrapper, so that the receiver fits the
    // classes named in the rows.
    for (bool transform : {false, true})
    {
        const std::vector<ReceiverCall>& calls = transform ? TransformCalls() : GameObjectCalls();
        // One dead wrapper serves the whole table. That works because each call is expected to
        // raise and leave the wrapper as it was.
        ScriptingObjectPtr dead = DestroyedWrapper(nullptr, transform);
        for (const ReceiverCall& call : calls)
        {
            // Names the row in a failure, for example "Transform.SetParent on null". The parameter
            // count is not part of it, so both overloads of SetParent or Translate print the same
            // text.
            const std::string what = std::string(call.className) + "." + call.method;
            // A destroyed receiver: the engine's null reference, empty message.
            const Outcome destroyed = CallCore(call.className, call.method, call.count, dead, call.arguments);
            ExpectRaises(destroyed, "System.NullReferenceException", "", (what + " on a destroyed object").c_str());
            // A null receiver: the runtime's null reference.
            const Outcome null = CallCore(call.className, call.method, call.count, nullptr, call.arguments);
            ExpectRaises(null, "System.NullReferenceException", nullptr, (what + " on null").c_str());
        }
    }
}

TEST_F(CoreModuleApiTest, DestroyedObjectsCompareEqualToNullAndPrintAsNull)
{
    GameObject* live = Make("Alive");
    ScriptingObjectPtr alive = Wrap(live);
    ScriptingObjectPtr dead = DestroyedWrapper();
    // A second dead object is needed to show that this equality is not transitive: dead equals
    // null and null equals otherDead, yet dead does not equal otherDead, since only the same
    // script object or a null on the other side matches.
    ScriptingObjectPtr otherDead = DestroyedWrapper();
    // The operator is static, so the receiver is null and both operands travel as arguments.
    const auto compare = [&](ScriptingObjectPtr a, ScriptingObjectPtr b) {
        return Bool(CallCore("Object", "op_Equality", 2, nullptr, [&](ScriptingArguments& args) {
                        args.AddObject(a);
                        args.AddObject(b);
                    }).result);
    };
    EXPECT_TRUE(compare(nullptr, nullptr));
    EXPECT_FALSE(compare(alive, nullptr));
    EXPECT_TRUE(compare(dead, nullptr));
    EXPECT_TRUE(compare(nullptr, dead));
    EXPECT_FALSE(compare(dead, otherDead)) << "two different script objects are never equal";
    EXPECT_TRUE(compare(dead, dead));
    const auto isTrue = [&](ScriptingObjectPtr o) {
        return Bool(CallCore("Object", "op_Implicit", 1, nullptr, [&](ScriptingArguments& args) { args.AddObject(o); }).result);
    };
    EXPECT_TRUE(isTrue(alive));
    EXPECT_FALSE(isTrue(dead));
    EXPECT_FALSE(isTrue(nullptr));
    // Equals: null for a destroyed object, never a foreign object.
    EXPECT_TRUE(Bool(CallCore("Object", "Equals", 1, dead, [](ScriptingArguments& a) { a.AddObject(nullptr); }).result));
    // The argument is a string with the same text as the object's name, which shows that Equals
    // does not go by name.
    EXPECT_FALSE(Bool(CallCore("Object", "Equals", 1, alive, [](ScriptingArguments& a) { a.AddString("Alive"); }).result));
    // A destroyed object passes for null, but that must not make it equal to some other object
    // that is not null.
    EXPECT_FALSE(Bool(CallCore("Object", "Equals", 1, dead, [](ScriptingArguments& a) { a.AddString("x"); }).result));

    EXPECT_EQ(live->GetInstanceID(), Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, alive).result));
    // GetInstanceID and ToString answer on a destroyed receiver, with 0 and "null", where the
    // calls listed in GameObjectCalls raise.
    EXPECT_EQ(0, Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, dead).result));
    EXPECT_EQ("null", Text(CallCore("Object", "ToString", 0, dead).result));
    EXPECT_EQ("Alive (ZeltoEngine.GameObject)", Text(CallCore("Object", "ToString", 0, alive).result));
    EXPECT_EQ("Alive", Text(CallCore("Object", "get_name", 0, alive).result));

    // Destroying null or a destroyed object does nothing and raises nothing.
    EXPECT_FALSE(CallCore("Object", "Destroy", 1, nullptr, [](ScriptingArguments& a) { a.AddObject(nullptr); }).Raised());
    EXPECT_FALSE(CallCore("Object", "Destroy", 2, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(dead);
                     a.AddFloat(2.5f);
                 }).Raised());
}

TEST_F(CoreModuleApiTest, GameObjectsAreMadeNamedFoundAndSwitched)
{
    // The constructors make and link an engine game object.
    ScriptingClassPtr gameObjectClass = CoreClass("ZeltoEngine", "GameObject");
    // This only allocates the script object. The engine object comes from the separate ".ctor"
    // call, so the cached pointer is read after that call and not before.
    ScriptingObjectPtr named = scripting_object_new(gameObjectClass);
    ASSERT_FALSE(Call(gameObjectClass, ".ctor", 1, named, [](ScriptingArguments& a) { a.AddString("Made"); }).Raised());
    // The cast gives null both for an unlinked wrapper and for an engine object of another type;
    // the assertion below stops the test before either is dereferenced.
    auto* made = dynamic_cast<GameObject*>(Scripting::GetCachedPtrFromScriptingWrapper(named));
    ASSERT_NE(nullptr, made);
    // The script constructor built this object, not the fixture's Make, so the test has to enter
    // its instance id in m_Created itself.
    m_Created.push_back(made->GetInstanceID());
    EXPECT_STREQ("Made", made->GetName());
    EXPECT_NE(nullptr, made->QueryComponent<Transform>());
    ScriptingObjectPtr unnamed = scripting_object_new(gameObjectClass);
    ASSERT_FALSE(Call(gameObjectClass, ".ctor", 0, unnamed).Raised());
    Object* unnamedNative = Scripting::GetCachedPtrFromScriptingWrapper(unnamed);
    ASSERT_NE(nullptr, unnamedNative);
    m_Created.push_back(unnamedNative->GetInstanceID());
    EXPECT_STREQ("New Game Object", unnamedNative->GetName());

    // The transform, by property and by component query.
    ScriptingObjectPtr transform = CallCore("GameObject", "get_transform", 0, named).result;
    EXPECT_EQ(Wrap(made->QueryComponent<Transform>()), transform);
    EXPECT_EQ(transform, CallCore("GameObject", "GetComponent", 1, named, [&](ScriptingArguments& a) {
                             a.AddObject(TypeObject(CoreClass("ZeltoEngine", "Transform")));
                         }).result);
    EXPECT_EQ(named, CallCore("Component", "get_gameObject", 0, transform).result);

    // Switching: the own flag follows.
    EXPECT_TRUE(Bool(CallCore("GameObject", "get_activeSelf", 0, named).result));
    // The switch is checked natively and through the script getter. The object stays inactive from
    // here on, which the Find call further down depends on: it looks for the name "Made", which
    // does exist, and must still get null.
    CallCore("GameObject", "SetActive", 1, named, [](ScriptingArguments& a) { a.AddBoolean(false); });
    EXPECT_FALSE(made->IsSelfActive());
    EXPECT_FALSE(Bool(CallCore("GameObject", "get_activeSelf", 0, named).result));

    // Renaming; finding answers null for what it cannot find.
    CallCore("Object", "set_name", 1, unnamed, [](ScriptingArguments& a) { a.AddString("Renamed"); });
    EXPECT_STREQ("Renamed", unnamedNative->GetName());
    EXPECT_EQ(nullptr, CallCore("GameObject", "Find", 1, nullptr, [](ScriptingArguments& a) { a.AddString("Made"); }).result)
        << "inactive game objects are not found";
    // Here a null name is simply not found. Transform.Find differs: it raises an
    // ArgumentNullException for one.
    const Outcome nullName = CallCore("GameObject", "Find", 1, nullptr, [](ScriptingArguments& a) { a.AddString(nullptr); });
    EXPECT_FALSE(nullName.Raised());
    EXPECT_EQ(nullptr, nullName.result);

    // Layers: an unknown name is -1, which the engine refuses as a layer.
    EXPECT_EQ(-1, Unboxed<int32_t>(CallCore("LayerMask", "NameToLayer", 1, nullptr, [](ScriptingArguments& a) {
                                       a.AddString("No Such Layer");
                                   }).result));
    CallCore("GameObject", "set_layer", 1, named, [](ScriptingArguments& a) { a.AddInt(-1); });
    // The refused -1 leaves the layer at 0, the value it had before the call.
    EXPECT_EQ(0, made->GetLayer());
    // Primitives: an unknown kind gives null.
    EXPECT_EQ(nullptr, CallCore("GameObject", "CreatePrimitive", 1, nullptr, [](ScriptingArguments& a) { a.AddInt(6); }).result);
}

// The steps build on each other: the parent is moved to (4, 5, 6), the child inherits that, is
// then detached, turned and moved twice. Changing an early position or the order shifts the
// numbers expected later.
TEST_F(CoreModuleApiTest, TransformsMoveParentAndFindChildren)
{
    GameObject* parent = Make("Parent");
    GameObject* child = Make("Child", parent);
    ScriptingObjectPtr parentTransform = Wrap(parent->QueryComponent<Transform>());
    ScriptingObjectPtr childTransform = Wrap(child->QueryComponent<Transform>());

    Vector3Value position = {4.0f, 5.0f, 6.0f};
    CallCore("Transform", "set_position", 1, parentTransform, [&](ScriptingArguments& a) { a.AddStruct(&position); });
    const Vector3Value read = Vector(CallCore("Transform", "get_position", 0, parentTransform).result);
    EXPECT_FLOAT_EQ(4.0f, read.x);
    EXPECT_FLOAT_EQ(6.0f, read.z);
    // The child was given no position of its own, so its world y is the parent's 5 plus a local 0.
    EXPECT_FLOAT_EQ(5.0f, Vector(CallCore("Transform", "get_position", 0, childTransform).result).y) << "the child follows";
    const Vector3Value forward = Vector(CallCore("Transform", "get_forward", 0, parentTransform).result);
    EXPECT_FLOAT_EQ(1.0f, forward.z);

    // Children by index: in range, and out of range on both sides.
    EXPECT_EQ(1, Unboxed<int32_t>(CallCore("Transform", "get_childCount", 0, parentTransform).result));
    EXPECT_EQ(childTransform, CallCore("Transform", "GetChild", 1, parentTransform, [](ScriptingArguments& a) { a.AddInt(0); }).result);
    // With a single child, 0 is the only valid index: -1 lies just below the range, 1 is the first
    // one past it, and 1000 is far outside.
    for (int32_t index : {-1, 1, 1000})
        ExpectRaises(CallCore("Transform", "GetChild", 1, parentTransform, [&](ScriptingArguments& a) { a.AddInt(index); }),
                     "ZeltoEngine.ZeltoException", "Transform child out of bounds", "GetChild");

    // Finding: by name, missing, and a null name refused by the script side.
    EXPECT_EQ(childTransform, CallCore("Transform", "Find", 1, parentTransform, [](ScriptingArguments& a) { a.AddString("Child"); }).result);
    EXPECT_EQ(nullptr, CallCore("Transform", "Find", 1, parentTransform, [](ScriptingArguments& a) { a.AddString("Nobody"); }).result);
    ExpectRaises(CallCore("Transform", "Find", 1, parentTransform, [](ScriptingArguments& a) { a.AddString(nullptr); }),
                 "System.ArgumentNullException", nullptr, "Find(null)");

    // Reparenting to the root keeps the world position.
    CallCore("Transform", "set_parent", 1, childTransform, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    EXPECT_EQ(nullptr, child->QueryComponent<Transform>()->GetParent());
    // Had the local position been kept instead, the child would have dropped to y = 0 on losing
    // its parent.
    EXPECT_FLOAT_EQ(5.0f, Vector(CallCore("Transform", "get_position", 0, childTransform).result).y);

    // Translate: along the own axes by default, along the world's with 0.
    QuaternionValue quarterTurn = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)}; // 90 degrees about y
    // Half of 90 degrees is 45, whose sine and cosine are both sqrt(0.5), hence y and w. This
    // rotation takes the x axis (1, 0, 0) to (0, 0, -1), so a step of 1 along the child's own x
    // lowers its world z by 1.
    CallCore("Transform", "set_rotation", 1, childTransform, [&](ScriptingArguments& a) { a.AddStruct(&quarterTurn); });
    Vector3Value step = {1.0f, 0.0f, 0.0f};
    // Traced through, the child starts at (4, 5, 6), the step along its own axis brings it to (4,
    // 5, 5), and the same step along the world's x brings it to (5, 5, 5). The comparisons allow
    // 1e-5 because the rotation is built from rounded square roots.
    const Vector3Value before = Vector(CallCore("Transform", "get_position", 0, childTransform).result);
    CallCore("Transform", "Translate", 1, childTransform, [&](ScriptingArguments& a) { a.AddStruct(&step); });
    const Vector3Value own = Vector(CallCore("Transform", "get_position", 0, childTransform).result);
    EXPECT_NEAR(before.x, own.x, 1e-5f);
    EXPECT_NEAR(before.z - 1.0f, own.z, 1e-5f) << "own x axis points along world -z";
    CallCore("Transform", "Translate", 2, childTransform, [&](ScriptingArguments& a) {
        a.AddStruct(&step);
        a.AddInt(0);
    });
    EXPECT_NEAR(own.x + 1.0f, Vector(CallCore("Transform", "get_position", 0, childTransform).result).x, 1e-5f);
}

TEST_F(CoreModuleApiTest, ValueServicesAnswerThroughTheEngine)
{
    struct Gamma
    {
        float in;
        float out;
    };
    // One input for each part of the curve: 0.04045 is the end of the sRGB linear segment and
    // gives about 0.00313, 1 maps to itself, and above 1 a plain power of 2.2 is expected, so 2
    // gives about 4.59.
    for (const Gamma& g : {Gamma{0.04045f, 0.04045f / 12.92f}, Gamma{1.0f, 1.0f}, Gamma{2.0f, std::pow(2.0f, 2.2f)}})
        EXPECT_FLOAT_EQ(g.out, Unboxed<float>(CallCore("Mathf", "GammaToLinearSpace", 1, nullptr, [&](ScriptingArguments& a) {
                                                   a.AddFloat(g.in);
                                               }).result))
            << g.in;
    EXPECT_EQ(8, Unboxed<int32_t>(CallCore("Application", "get_platform", 0).result));
    const std::string data = Text(CallCore("Application", "get_dataPath", 0).result);
    // The expected path is composed from the data path the engine just reported, so the check does
    // not depend on where the tests run.
    EXPECT_EQ(data + "/Raw", Text(CallCore("Application", "get_streamingAssetsPath", 0).result));

    Vector3Value zero = {0.0f, 0.0f, 0.0f};
    Vector3Value up = {0.0f, 1.0f, 0.0f};
    // Cleared so that the single warning counted below can only come from this LookRotation call.
    // A zero viewing vector does not raise: it logs one line and yields the identity, whose w is
    // 1.
    m_Log->Clear();
    const QuaternionValue look = Unboxed<QuaternionValue>(CallCore("Quaternion", "LookRotation", 2, nullptr, [&](ScriptingArguments& a) {
                                                             a.AddStruct(&zero);
                                                             a.AddStruct(&up);
                                                         }).result);
    EXPECT_FLOAT_EQ(1.0f, look.w);
    EXPECT_EQ(1, CountLines("Look rotation viewing vector is zero"));
    Vector3Value yaw = {0.0f, 90.0f, 0.0f};
    const QuaternionValue euler = Unboxed<QuaternionValue>(CallCore("Quaternion", "Euler", 1, nullptr, [&](ScriptingArguments& a) {
                                                              a.AddStruct(&yaw);
                                                          }).result);
    // A yaw of 90 degrees has a half angle of 45, so y and w both come out as sqrt(0.5), about
    // 0.7071.
    EXPECT_NEAR(std::sqrt(0.5f), euler.y, 1e-5f);
    EXPECT_NEAR(std::sqrt(0.5f), euler.w, 1e-5f);

    // The player connection has no peer: nothing is connected or sent.
    EXPECT_FALSE(Bool(CallCore("PlayerConnectionInternal", "IsConnected", 0).result));
    EXPECT_FALSE(Bool(CallCore("PlayerConnectionInternal", "TrySendMessage", 3, nullptr, [](ScriptingArguments& a) {
                          a.AddString("id");
                          a.AddObject(nullptr);
                          a.AddInt(0);
                      }).result));
    // An allocator that names no engine heap frees nothing; scheduling
    // batched jobs with none batched does nothing.
    int32_t notFreed = 5;
    // The address is that of a local variable, which no heap handed out, so actually freeing it
    // would damage memory. The value still being 5 afterwards shows that nothing wrote over it
    // either.
    EXPECT_FALSE(Call(CoreClass("Zelto.Collections.LowLevel.Unsafe", "UnsafeUtility"), "Free", 2, nullptr, [&](ScriptingArguments& a) {
                     a.AddIntPtr(&notFreed);
                     a.AddInt(2);
                 }).Raised());
    EXPECT_EQ(5, notFreed);
    EXPECT_FALSE(Call(CoreClass("Zelto.Jobs", "JobHandle"), "ScheduleBatchedJobs", 0).Raised());
    // Capability queries reach the engine: an answer, or its refusal while
    // the graphics capabilities are not in the build.
    const Outcome device = CallCore("SystemInfo", "GetGraphicsDeviceType", 0);
    // Both outcomes are accepted. If the call raises, only the exception's class is checked; if it
    // answers, the device type itself is left unchecked.
    if (device.Raised())
    {
        EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(device));
    }

    // A null type is refused by the engine before it looks anything up.
    ExpectRaises(CallCore("Resources", "Load", 2, nullptr, [](ScriptingArguments& a) {
                     a.AddString("anything");
                     a.AddObject(nullptr);
                 }),
                 "System.ArgumentNullException", nullptr, "Resources.Load");
}

TEST_F(CoreModuleApiTest, CoroutineAndMessageEntryPointsStepAndCallByName)
{
    ScriptingClassPtr setup = CoreClass("ZeltoEngine", "SetupCoroutine");
    // No constructor is run on the ticker. Its limit is written straight into memory, 4 bytes past
    // the object header, so this must be kept in step with the order of the fields in Ticker.
    ScriptingObjectPtr ticker = scripting_object_new(TestClass("Ticker"));
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(ticker) + kScriptingObjectHeaderSize + 4) = 2; // m_Limit
    // The refused call must not advance the ticker, because the three steps below expect the full
    // sequence from its start.
    ExpectRaises(Call(setup, "InvokeMoveNext", 2, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(ticker);
                     a.AddIntPtr(nullptr);
                 }),
                 "System.ArgumentException", nullptr, "InvokeMoveNext with no address");
    std::vector<int> answers;
    for (int step = 0; step < 3; ++step)
    {
        // Starts as neither 0 nor 1, so a call that did not write its answer would show up as 238
        // in the list.
        uint8_t flag = 0xee;
        EXPECT_FALSE(Call(setup, "InvokeMoveNext", 2, nullptr, [&](ScriptingArguments& a) {
                         a.AddObject(ticker);
                         a.AddIntPtr(&flag);
                     }).Raised());
        answers.push_back(flag);
    }
    // With a limit of 2, two steps report that there is more to come and the third reports the
    // end.
    EXPECT_EQ((std::vector<int>{1, 1, 0}), answers);

    // By name, with and without an argument, public or not.
    ScriptingObjectPtr probe = scripting_object_new(TestClass("CoreProbe"));
    // Reads the probe's field 12 bytes past the header anew on each use, so it shows the effect of
    // the latest call. Like the ticker's limit, the offset depends on the field order of the
    // script class.
    const auto received = [&] { return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(probe) + kScriptingObjectHeaderSize + 12); };
    // InvokeMember takes its argument as an object, so the number has to be boxed: an Int32 object
    // is allocated and 7 is written into its payload.
    ScriptingObjectPtr boxedSeven = scripting_object_new(scripting_class_from_name(scripting_get_corlib(), "System", "Int32"));
    *static_cast<int32_t*>(scripting_object_unbox(boxedSeven)) = 7;
    EXPECT_FALSE(Call(setup, "InvokeMember", 3, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(probe);
                     a.AddString("Receive");
                     a.AddObject(boxedSeven);
                 }).Raised());
    EXPECT_EQ(7, received());
    EXPECT_FALSE(Call(setup, "InvokeMember", 3, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(probe);
                     a.AddString("Ping");
                     a.AddObject(nullptr);
                 }).Raised());
    // Ping adds one to the 7 left by Receive, so the two calls have to stay in this order. The
    // null argument stands for a call without parameters.
    EXPECT_EQ(8, received());
    ExpectRaises(Call(setup, "InvokeMember", 3, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(probe);
                     a.AddString("NoSuchMethod");
                     a.AddObject(nullptr);
                 }),
                 "System.MissingMethodException", nullptr, "InvokeMember of a missing method");
}

TEST_F(CoreModuleApiTest, CurvesAndGradientsCompareTheirEngineValues)
{
    ScriptingClassPtr keyClass = CoreClass("ZeltoEngine", "Keyframe");
    const auto keys = [&](std::initializer_list<std::pair<float, float>> points) {
        ScriptingArrayPtr array = scripting_array_new(keyClass, 28, points.size());
        int index = 0;
        for (const auto& [time, value] : points)
        {
            // 28 is the size of one array element in bytes and has to match the size given to
            // scripting_array_new: key 0 starts at byte 0, key 1 at byte 28. Only the first two
            // floats, time and value, are set.
            auto* key = static_cast<float*>(scripting_array_element_ptr(array, index++, 28));
            key[0] = time;
            key[1] = value;
        }
        return array;
    };
    ScriptingClassPtr curveClass = CoreClass("ZeltoEngine", "AnimationCurve");
    const auto curve = [&](ScriptingArrayPtr points) {
        ScriptingObjectPtr made = scripting_object_new(curveClass);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return the curve.
        EXPECT_FALSE(Call(curveClass, ".ctor", 1, made, [&](ScriptingArguments& a) { a.AddArray(points); }).Raised());
        return made;
    };
    ScriptingObjectPtr ordered = curve(keys({{0.0f, 1.0f}, {1.0f, 2.0f}}));
    ScriptingObjectPtr reversed = curve(keys({{1.0f, 2.0f}, {0.0f, 1.0f}}));
    // A null key array is accepted by the constructor and gives a curve that differs from one with
    // keys.
    ScriptingObjectPtr empty = curve(nullptr);
    // Returns the whole outcome and not just the boolean, since the last use below expects an
    // exception in place of an answer.
    const auto equals = [&](ScriptingClassPtr klass, ScriptingObjectPtr a, ScriptingObjectPtr b) {
        return CallMethod(FindMethod(klass, "Equals", 1), a, [&](ScriptingArguments& args) { args.AddObject(b); });
    };
    EXPECT_TRUE(Bool(equals(curveClass, ordered, reversed).result)) << "the engine sorts the keys";
    EXPECT_FALSE(Bool(equals(curveClass, ordered, empty).result));
    EXPECT_FALSE(Bool(equals(curveClass, ordered, nullptr).result));

    ScriptingClassPtr gradientClass = CoreClass("ZeltoEngine", "Gradient");
    ScriptingObjectPtr first = scripting_object_new(gradientClass);
    ScriptingObjectPtr second = scripting_object_new(gradientClass);
    ASSERT_FALSE(Call(gradientClass, ".ctor", 0, first).Raised());
    ASSERT_FALSE(Call(gradientClass, ".ctor", 0, second).Raised());
    // Two separate objects compare equal here, so it is the gradients' contents that count and not
    // their identity.
    EXPECT_TRUE(Bool(equals(gradientClass, first, second).result));
    // A gradient without its engine value is refused by the engine.
    ScriptingObjectPtr hollow = scripting_object_new(gradientClass);
    ExpectRaises(equals(gradientClass, hollow, first), "System.ArgumentNullException", nullptr, "Equals without a value");

    // Collected, they hand their engine values back (the leak checker of
    // the sanitized build sees any that stays).
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
}

TEST_F(CoreModuleApiTest, AnOperationRunsItsCompletionSubscriberOnce)
{
    ScriptingClassPtr completion = TestClass("Completion");
    ScriptingClassPtr operationClass = CoreClass("ZeltoEngine", "AsyncOperation");
    ScriptingObjectPtr operation = scripting_object_new(operationClass);
    // Without a subscriber nothing happens.
    EXPECT_FALSE(CallCore("AsyncOperation", "InvokeCompletionEvent", 0, operation).Raised());
    Call(completion, "Subscribe", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(operation); });
    // Invoked twice while the count below stays at 1: the first run uses up the subscription, and
    // the second, finding no subscriber, passes quietly like the call made before Subscribe.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(CallCore("AsyncOperation", "InvokeCompletionEvent", 0, operation).Raised());
    EXPECT_EQ(1, Unboxed<int32_t>(Call(completion, "Count", 0).result));
}
} // namespace CoreModuleApiTestsFile
