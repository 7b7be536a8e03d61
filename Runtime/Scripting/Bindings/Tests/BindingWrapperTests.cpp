// The wrappers of objects, components, transforms, behaviours and runtime
// services, called through script call sites with valid and invalid
// arguments: per class, a table of every instance call with a null and a
// destroyed receiver, then what each call does.
#include "Runtime/Scripting/Bindings/Tests/InternalCallTestFixture.h"

#include "Runtime/Scripting/Bindings/Tests/CallSiteRunner.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Transform/Transform.h"

#include <cmath>
#include <functional>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace BindingWrapperTestsFile
{

namespace
{
using Arguments = icalltest::CallArguments;

// One call of a table: the call-site shape, the call-site name and the
// arguments after the receiver.
struct ReceiverCall
{
    const char* shape;
    const char* site;
    // Empty for a call that takes nothing but its receiver; ExpectEveryReceiverChecked tests for
    // that before invoking it.
    Arguments rest;
};

// Drives the wrappers the way script code reaches them: a shape picks the signature, a site names
// the engine call, and a callback pushes the arguments in order. Run hands back the exception, Ok
// demands that there is none, and ExpectEveryReceiverChecked feeds bad receivers to a whole table.
// Game objects from Make are removed at teardown, while assets and loose components are destroyed
// by the tests that produce them.
class BindingWrapperTest : public InternalCallTest
{
protected:
    void SetUp() override
    {
        InternalCallTest::SetUp();
        Behaviour::InitializeClass();
        // One script class serves as the wrapper class of both game objects and components. The
        // tests compare wrapper identity and results, so the wrappers need no classes of their
        // own.
        ScriptingClassPtr wrapperClass = Class("ZeltoEngine", "NamedAsset");
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<GameObject>(), wrapperClass);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Zelto::Component>(), wrapperClass);
    }
    void TearDown() override
    {
        // IDs are resolved again instead of keeping pointers, because tests destroy some of these
        // objects themselves: each "Gone" object of a receiver table is recorded here and already
        // destroyed by now. Such an ID finds nothing and is skipped. This runs before the base
        // teardown, the reverse of the setup order.
        for (int32_t id : m_Created)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        InternalCallTest::TearDown();
    }

    // Makes a game object with a Transform, which the parenting below and many tests use without a
    // null check. Only roots are recorded for TearDown, as a child is destroyed along with its
    // parent.
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = CreateGameObject(name, "Transform", nullptr);
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        else
            m_Created.push_back(go->GetInstanceID());
        return go;
    }
    static ScriptingObjectPtr Wrap(Object* object) { return Scripting::ScriptingWrapperFor(object); }

    // Calls a call-site shape with the call-site name first.
    ScriptingObjectPtr Run(const char* shape, const char* site, const Arguments& arguments, ScriptingExceptionPtr* exception)
    {
        return icalltest::RunCallSite(m_Sites, shape, site, arguments, exception);
    }
    // The same, expecting no exception.
    ScriptingObjectPtr Ok(const char* shape, const char* site, const Arguments& arguments = nullptr)
    {
        ScriptingExceptionPtr exception;
        ScriptingObjectPtr result = Run(shape, site, arguments, &exception);
        // The conditional keeps ClassOf and MessageOf from being asked about a null exception. On
        // failure the message names the call site as well as the exception, since many calls share
        // this one line.
        EXPECT_TRUE(exception.IsNull()) << site << ": " << (exception.IsNull() ? "" : ClassOf(exception) + " " + MessageOf(exception));
        return result;
    }
    template<class T>
    static T Unboxed(ScriptingObjectPtr boxed)
    {
        // The bytes are read as T without a check, so the caller has to name the type the call
        // really returns: int32_t for System.Int32, intptr_t for a returned address. The boxed
        // object must not be null.
        return *static_cast<const T*>(scripting_object_unbox(boxed));
    }
    static std::string Text(ScriptingObjectPtr string)
    {
        // The angle brackets keep a missing string apart from the text "null", which
        // Object::ToString answers for a null object.
        if (string == nullptr)
            return "<null>";
        // Going through c_str() ends the result at the first zero byte, so this helper does not
        // suit texts with embedded zeros; the text asset test measures the string's size instead.
        return scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(string)).c_str();
    }

    // Every call of the table with a null receiver, then with the wrapper
    // of a destroyed object: NullReferenceException with an empty message.
    void ExpectEveryReceiverChecked(const std::vector<ReceiverCall>& calls, const std::function<Object*()>& make)
    {
        for (const ReceiverCall& call : calls)
        {
            // A fresh object per call, because each round destroys the one it was given.
            Object* object = make();
            ScriptingObjectPtr wrapper = Wrap(object);
            // A script behaviour has no wrapper until its script is set:
            // linked by hand, and unlinked by hand after the destruction.
            const bool byHand = wrapper == nullptr;
            if (byHand)
            {
                wrapper = scripting_object_new(Class("ZeltoEngine", "NamedAsset"));
                Scripting::SetCachedPtrOnScriptingWrapper(wrapper, object);
            }
            // A strong handle, so the collector cannot take the wrapper after its native object is
            // gone. The second receiver below has to be a real script object without a native
            // side, not a collected one.
            const uint32_t handle = scripting_gchandle_new(wrapper, false);
            // An attached component is destroyed by way of its game object, which takes its
            // components along. Loose components, script behaviours without a game object and
            // plain assets are destroyed singly.
            if (GameObject* go = dynamic_cast<GameObject*>(object))
                DestroyObjectHighLevel_Internal(go);
            else if (auto* component = dynamic_cast<Zelto::Component*>(object); component && component->GetGameObjectPtr())
                DestroyObjectHighLevel_Internal(component->GetGameObjectPtr());
            else
                DestroySingleObject(object);
            // A link left in place would lead the call to freed memory instead of to a missing
            // object.
            if (byHand)
                Scripting::SetCachedPtrOnScriptingWrapper(wrapper, nullptr);
            // Two different kinds of missing receiver: no script object at all, and a script
            // object whose native pointer is cleared. A wrapper that tests only the script object
            // would pass the first and crash on the second.
            for (ScriptingObjectPtr receiver : {ScriptingObjectPtr(nullptr), wrapper})
            {
                SCOPED_TRACE(std::string(call.site) + (receiver ? " destroyed" : " null"));
                ScriptingExceptionPtr exception;
                Run(call.shape, call.site,
                    [&](ScriptingArguments& arguments) {
                        // The receiver is the first argument of an instance call, so it has to be
                        // pushed before the rest.
                        arguments.AddObject(receiver);
                        if (call.rest)
                            call.rest(arguments);
                    },
                    &exception);
                // Fatal, because the two checks below need an exception to look into.
                ASSERT_FALSE(exception.IsNull());
                EXPECT_EQ(ClassOf(exception), "System.NullReferenceException");
                EXPECT_EQ(MessageOf(exception), "");
            }
            scripting_gchandle_free(handle);
        }
    }

    // Instance IDs of the root game objects TearDown has to destroy. Make adds to it, and so does
    // the test whose game objects are created through a script call.
    std::vector<int32_t> m_Created;
};

// Int, Bool and Address each wrap a single value as a complete argument list, for table rows and
// for static calls. The value is captured by copy, so the list can be run after the helper has
// returned, as a table row is.
Arguments Int(int32_t value)
{
    return [value](ScriptingArguments& a) { a.AddInt(value); };
}
Arguments Bool(bool value)
{
    return [value](ScriptingArguments& a) { a.AddBoolean(value); };
}
// Only the address is captured, not what it points to: the variable has to live until the table
// has run. It serves for values a call reads and for those it writes.
Arguments Address(const void* address)
{
    return [address](ScriptingArguments& a) { a.AddIntPtr(address); };
}

// --- Object ----------------------------------------------------------------

TEST_F(BindingWrapperTest, ObjectCalls)
{
    // Compared with the native class's own answer, since the offset depends on the object layout
    // and a written number would break with any change to it.
    EXPECT_EQ(Unboxed<int32_t>(Ok("NoneToInt", "ZeltoEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()")),
              int32_t(Object::GetOffsetOfInstanceIdMember()));

    TestAsset* asset = Object::Produce<TestAsset>();
    asset->SetName("Gloss");
    ScriptingObjectPtr wrapper = Wrap(asset);
    const char* toString = "ZeltoEngine.Object::ToString(ZeltoEngine.Object)";
    // The expected text is the asset's name followed by its native type in brackets, so a type
    // called T gives "Gloss (ZeltoEngine.T)".
    EXPECT_EQ(Text(Ok("ObjectToString", toString, [&](ScriptingArguments& a) { a.AddObject(wrapper); })),
              std::string("Gloss (ZeltoEngine.") + asset->GetType()->GetName() + ")");
    // Taken without a check: null answers "null".
    EXPECT_EQ(Text(Ok("ObjectToString", toString, [](ScriptingArguments& a) { a.AddObject(nullptr); })), "null");

    Ok("ObjectInt", "ZeltoEngine.Object::set_hideFlags(ZeltoEngine.HideFlags)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddInt(Object::kHideInHierarchy);
    });
    EXPECT_EQ(asset->GetHideFlags(), Object::kHideInHierarchy);

    // Destroy of nothing reaches the destroy operation with instance ID 0
    // and does not crash.
    ScriptingExceptionPtr exception;
    // The exception is caught but not judged, so the test holds whether or not the call raises.
    Run("ObjectFloat", "ZeltoEngine.Object::Destroy(ZeltoEngine.Object,System.Single)",
        [](ScriptingArguments& a) {
            a.AddObject(nullptr);
            a.AddFloat(0.0f);
        },
        &exception);
    // Destroying nothing must not hit some other object: the unrelated asset still has to resolve
    // by its ID.
    EXPECT_NE(Object::IDToPointer(asset->GetInstanceID()), nullptr);
    DestroySingleObject(asset);

    ExpectEveryReceiverChecked({{"ObjectInt", "ZeltoEngine.Object::set_hideFlags(ZeltoEngine.HideFlags)", Int(1)}},
                               [] { return Object::Produce<TestAsset>(); });
}

// --- Component ---------------------------------------------------------------

TEST_F(BindingWrapperTest, ComponentCalls)
{
    GameObject* go = Make("Face");
    Transform* transform = go->QueryComponent<Transform>();
    ScriptingObjectPtr component = Wrap(transform);
    // Builds an argument list holding just the receiver. The inner lambda copies the object
    // pointer, so the list does not depend on this helper's parameter.
    auto receiver = [&](ScriptingObjectPtr object) { return [object](ScriptingArguments& a) { a.AddObject(object); }; };
    // Equality here is identity. Asking for a wrapper again has to give the script object already
    // linked to the native one, not a second object for it.
    EXPECT_EQ(Ok("ObjectToObject", "ZeltoEngine.Component::get_gameObject()", receiver(component)), Wrap(go));
    EXPECT_EQ(Ok("ObjectToObject", "ZeltoEngine.Component::get_transform()", receiver(component)), component);

    // A component attached to no game object.
    Transform* loose = Object::Produce<Transform>();
    ScriptingObjectPtr looseWrapper = Wrap(loose);
    // The two getters differ on a loose component: its game object is simply null, while asking
    // for its transform raises.
    EXPECT_EQ(Ok("ObjectToObject", "ZeltoEngine.Component::get_gameObject()", receiver(looseWrapper)), nullptr);
    ScriptingExceptionPtr exception;
    Run("ObjectToObject", "ZeltoEngine.Component::get_transform()", receiver(looseWrapper), &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "ZeltoEngine.ZeltoException");
    EXPECT_EQ(MessageOf(exception), "The component is not attached to any game object!");
    ScriptingObjectPtr slot = looseWrapper; // overwritten with null
    // The slot starts out holding an object, so finding null in it afterwards shows that the call
    // cleared it, although the missing type makes the same call raise.
    Run("ObjectObjectAddress", "ZeltoEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)",
        [&](ScriptingArguments& a) {
            a.AddObject(looseWrapper);
            a.AddObject(nullptr);
            a.AddIntPtr(&slot);
        },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.NullReferenceException");
    EXPECT_EQ(slot, nullptr);
    DestroySingleObject(loose);

    ExpectEveryReceiverChecked(
        {
            {"ObjectToObject", "ZeltoEngine.Component::get_gameObject()", nullptr},
            {"ObjectToObject", "ZeltoEngine.Component::get_transform()", nullptr},
            {"ObjectObjectAddress", "ZeltoEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)",
             [&](ScriptingArguments& a) {
                 // The type is null and the slot is a real address. The slot is a local of the
                 // test and outlives the table that refers to it.
                 a.AddObject(nullptr);
                 a.AddIntPtr(&slot);
             }},
        },
        [&] { return Make("Gone")->QueryComponent<Transform>(); });
}

// --- GameObject --------------------------------------------------------------

TEST_F(BindingWrapperTest, GameObjectCalls)
{
    GameObject* go = Make("Head");
    ScriptingObjectPtr wrapper = Wrap(go);
    auto self = [&](ScriptingArguments& a) { a.AddObject(wrapper); };
    // A new game object starts out active, which gives the SetActive(false) below something to
    // change.
    EXPECT_TRUE(Unboxed<bool>(Ok("ObjectToBool", "ZeltoEngine.GameObject::get_activeSelf()", self)));
    Ok("ObjectBool", "ZeltoEngine.GameObject::SetActive(System.Boolean)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddBoolean(false);
    });
    // The state is read natively first and then through the script getter, so a setter and a
    // getter that are wrong in the same way cannot hide each other.
    EXPECT_FALSE(go->IsSelfActive());
    EXPECT_FALSE(Unboxed<bool>(Ok("ObjectToBool", "ZeltoEngine.GameObject::get_activeSelf()", self)));
    Ok("ObjectInt", "ZeltoEngine.GameObject::set_layer(System.Int32)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddInt(5);
    });
    EXPECT_EQ(go->GetLayer(), 5u);
    EXPECT_EQ(Ok("ObjectToObject", "ZeltoEngine.GameObject::get_transform()", self), Wrap(go->QueryComponent<Transform>()));

    // Statics: an unknown primitive kind and a name nothing has give null;
    // a null name searches for the empty path.
    EXPECT_EQ(Ok("IntToObject", "ZeltoEngine.GameObject::CreatePrimitive(ZeltoEngine.PrimitiveType)", Int(99)), nullptr);
    // A negative kind tests the lower end of the range, which a signed comparison with the upper
    // end alone would let through.
    EXPECT_EQ(Ok("IntToObject", "ZeltoEngine.GameObject::CreatePrimitive(ZeltoEngine.PrimitiveType)", Int(-1)), nullptr);
    EXPECT_EQ(Ok("StringToObject", "ZeltoEngine.GameObject::Find(System.String)", [](ScriptingArguments& a) { a.AddString("No/Such"); }),
              nullptr);
    EXPECT_EQ(Ok("StringToObject", "ZeltoEngine.GameObject::Find(System.String)", [](ScriptingArguments& a) { a.AddString(nullptr); }),
              nullptr);

    // A query without a type raises into the script; nothing crashes.
    ScriptingExceptionPtr exception;
    Run("ObjectObjectBoolToObject", "ZeltoEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)",
        [&](ScriptingArguments& a) {
            a.AddObject(wrapper);
            a.AddObject(nullptr);
            a.AddBoolean(true);
        },
        &exception);
    // Only the fact that something was raised is asserted; the exception class is left open for
    // this query and for the null type below.
    EXPECT_FALSE(exception.IsNull());
    // The fast path refuses a null type.
    ScriptingObjectPtr slot = wrapper;
    // The slot is a valid address here, which leaves the null type as the only fault in the call.
    Run("ObjectObjectAddress", "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)",
        [&](ScriptingArguments& a) {
            a.AddObject(wrapper);
            a.AddObject(nullptr);
            a.AddIntPtr(&slot);
        },
        &exception);
    EXPECT_FALSE(exception.IsNull());
    // A null result slot is an argument error, not a write through null.
    Run("ObjectObjectAddress", "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)",
        [&](ScriptingArguments& a) {
            a.AddObject(wrapper);
            a.AddObject(nullptr);
            a.AddIntPtr(nullptr);
        },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");

    // Each row is run with a null and with a destroyed receiver. The null types and the shared
    // slot only fill the argument positions; none of these calls should get past its receiver.
    ExpectEveryReceiverChecked(
        {
            {"ObjectToBool", "ZeltoEngine.GameObject::get_activeSelf()", nullptr},
            {"ObjectBool", "ZeltoEngine.GameObject::SetActive(System.Boolean)", Bool(true)},
            {"ObjectInt", "ZeltoEngine.GameObject::set_layer(System.Int32)", Int(3)},
            {"ObjectToObject", "ZeltoEngine.GameObject::get_transform()", nullptr},
            {"ObjectObjectBoolToObject", "ZeltoEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)",
             [](ScriptingArguments& a) {
                 a.AddObject(nullptr);
                 a.AddBoolean(false);
             }},
            {"ObjectObjectToObject", "ZeltoEngine.GameObject::GetComponentInParent(System.Type)",
             [](ScriptingArguments& a) { a.AddObject(nullptr); }},
            {"ObjectObjectAddress", "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)",
             [&](ScriptingArguments& a) {
                 a.AddObject(nullptr);
                 a.AddIntPtr(&slot);
             }},
        },
        [&] { return Make("Gone"); });
}

// --- Transform ---------------------------------------------------------------

TEST_F(BindingWrapperTest, TransformValuesTravelByAddress)
{
    GameObject* go = Make("Root");
    Transform* transform = go->QueryComponent<Transform>();
    ScriptingObjectPtr wrapper = Wrap(transform);
    const Vector3f position(1.0f, 2.0f, 3.0f);
    // The game object has no parent, so its local and world positions are the same. That lets both
    // setters be checked through the one world-position getter.
    for (const char* site : {"ZeltoEngine.Transform::set_localPosition_Injected(ZeltoEngine.Vector3&)",
                             "ZeltoEngine.Transform::set_position_Injected(ZeltoEngine.Vector3&)"})
    {
        SCOPED_TRACE(site);
        Ok("ObjectAddress", site, [&](ScriptingArguments& a) {
            a.AddObject(wrapper);
            // Vector3& parameters cross as plain addresses of native vectors, without boxing. The
            // local therefore only has to live until the call returns.
            a.AddIntPtr(&position);
        });
        // Zeroed anew for each setter, so a getter that writes nothing cannot pass with the value
        // of the previous round.
        Vector3f read(0, 0, 0);
        Ok("ObjectAddress", "ZeltoEngine.Transform::get_position_Injected(ZeltoEngine.Vector3&)", [&](ScriptingArguments& a) {
            a.AddObject(wrapper);
            a.AddIntPtr(&read);
        });
        EXPECT_EQ(read, position);
    }
    const Vector3f scale(2.0f, 2.0f, 2.0f);
    Ok("ObjectAddress", "ZeltoEngine.Transform::set_localScale_Injected(ZeltoEngine.Vector3&)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddIntPtr(&scale);
    });
    Vector3f readScale(0, 0, 0);
    Ok("ObjectAddress", "ZeltoEngine.Transform::get_localScale_Injected(ZeltoEngine.Vector3&)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddIntPtr(&readScale);
    });
    EXPECT_EQ(readScale, scale);
    // A quarter turn about y: half the angle is 45 degrees, whose sine goes into y and whose
    // cosine goes into w, both 0.70710678.
    const Quaternionf rotation(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    Ok("ObjectAddress", "ZeltoEngine.Transform::set_rotation_Injected(ZeltoEngine.Quaternion&)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddIntPtr(&rotation);
    });
    // All zeros is no rotation at all, so an untouched result fails the checks below. The world
    // rotation was set and the local one is read; without a parent they agree.
    Quaternionf readRotation(0, 0, 0, 0);
    Ok("ObjectAddress", "ZeltoEngine.Transform::get_localRotation_Injected(ZeltoEngine.Quaternion&)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddIntPtr(&readRotation);
    });
    // Compared within a tolerance, because rounding may change the last digits on the way in and
    // out.
    EXPECT_NEAR(readRotation.y, rotation.y, 1e-5f);
    EXPECT_NEAR(readRotation.w, rotation.w, 1e-5f);

    // A point one unit along z, turned a quarter about y, scaled by two and
    // moved by the position.
    const Vector3f forward(0.0f, 0.0f, 1.0f);
    Vector3f point(0, 0, 0);
    Ok("ObjectAddressAddress", "ZeltoEngine.Transform::TransformPoint_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)",
       [&](ScriptingArguments& a) {
           a.AddObject(wrapper);
           a.AddIntPtr(&forward);
           a.AddIntPtr(&point);
       });
    // Traced: (0, 0, 1) scaled by two is (0, 0, 2), the quarter turn about y carries +z onto +x
    // and gives (2, 0, 0), and adding the position (1, 2, 3) gives (3, 2, 3). Any other order of
    // these steps gives a different point.
    EXPECT_NEAR(point.x, 3.0f, 1e-4f);
    EXPECT_NEAR(point.y, 2.0f, 1e-4f);
    EXPECT_NEAR(point.z, 3.0f, 1e-4f);
    Vector3f direction(0, 0, 0);
    Ok("ObjectAddressAddress", "ZeltoEngine.Transform::TransformDirection_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)",
       [&](ScriptingArguments& a) {
           a.AddObject(wrapper);
           a.AddIntPtr(&forward);
           a.AddIntPtr(&direction);
       });
    // The same turn takes +z to (1, 0, 0). The position is left out too: with it x would be 2.
    EXPECT_NEAR(direction.x, 1.0f, 1e-4f); // directions ignore scale
    EXPECT_NEAR(direction.z, 0.0f, 1e-4f);
}

TEST_F(BindingWrapperTest, TransformHierarchyCallsCheckIndicesAndReceivers)
{
    GameObject* root = Make("Root");
    // Made as a root and parented through the script call afterwards, so both IDs are recorded.
    // TearDown looks up each one separately, whatever the hierarchy is by then.
    GameObject* child = Make("Child");
    ScriptingObjectPtr rootWrapper = Wrap(root->QueryComponent<Transform>());
    ScriptingObjectPtr childWrapper = Wrap(child->QueryComponent<Transform>());
    const char* setParent = "ZeltoEngine.Transform::SetParent(ZeltoEngine.Transform,System.Boolean)";
    // The child is the receiver and the parent is the argument, so swapping these two lines would
    // hang the root under the child.
    Ok("ObjectObjectBool", setParent, [&](ScriptingArguments& a) {
        a.AddObject(childWrapper);
        a.AddObject(rootWrapper);
        a.AddBoolean(true);
    });
    // Checked natively, so the child count and the index lookups below start from a hierarchy
    // known to be right.
    EXPECT_EQ(child->QueryComponent<Transform>()->GetParent(), root->QueryComponent<Transform>());
    EXPECT_EQ(Unboxed<int32_t>(Ok("ObjectToInt", "ZeltoEngine.Transform::get_childCount()",
                                  [&](ScriptingArguments& a) { a.AddObject(rootWrapper); })),
              1);
    const char* getChild = "ZeltoEngine.Transform::GetChild(System.Int32)";
    EXPECT_EQ(Ok("ObjectIntToObject", getChild,
                 [&](ScriptingArguments& a) {
                     a.AddObject(rootWrapper);
                     a.AddInt(0);
                 }),
              childWrapper);
    // With one child only index 0 is valid. -1 and 1 are the nearest wrong values on either side,
    // and the two extremes show that no sign conversion or addition wraps an index back into
    // range.
    for (int32_t index : {-1, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(index);
        ScriptingExceptionPtr exception;
        Run("ObjectIntToObject", getChild,
            [&](ScriptingArguments& a) {
                a.AddObject(rootWrapper);
                a.AddInt(index);
            },
            &exception);
        ASSERT_FALSE(exception.IsNull());
        EXPECT_EQ(ClassOf(exception), "ZeltoEngine.ZeltoException");
        EXPECT_EQ(MessageOf(exception), "Transform child out of bounds");
    }
    const char* find = "ZeltoEngine.Transform::FindRelativeTransformWithPath(ZeltoEngine.Transform,System.String,System.Boolean)";
    // Runs the search through Ok, so a path that finds nothing has to come back as null without
    // raising. Paths are relative to the root's transform.
    auto findPath = [&](const char* path) {
        return Ok("ObjectStringBoolToObject", find, [&](ScriptingArguments& a) {
            a.AddObject(rootWrapper);
            a.AddString(path);
            a.AddBoolean(false);
        });
    };
    EXPECT_EQ(findPath("Child"), childWrapper);
    EXPECT_EQ(findPath("Nobody"), nullptr);
    // The parent is taken without a check: null means none.
    Ok("ObjectObjectBool", setParent, [&](ScriptingArguments& a) {
        a.AddObject(childWrapper);
        a.AddObject(nullptr);
        a.AddBoolean(false);
    });
    EXPECT_EQ(child->QueryComponent<Transform>()->GetParent(), nullptr);

    // Sevens are not a value these getters would produce for a new transform. The outputs are
    // shared by the rows below, so a call that writes before it has checked its receiver shows up
    // in the comparison after the table.
    Vector3f out(7, 7, 7);
    const Vector3f in(1, 1, 1);
    const Quaternionf quaternion(0, 0, 0, 1);
    Quaternionf quaternionOut(7, 7, 7, 7);
    ExpectEveryReceiverChecked(
        {
            {"ObjectToInt", "ZeltoEngine.Transform::get_childCount()", nullptr},
            {"ObjectObjectBool", setParent,
             [](ScriptingArguments& a) {
                 a.AddObject(nullptr);
                 a.AddBoolean(true);
             }},
            {"ObjectAddressAddress", "ZeltoEngine.Transform::TransformDirection_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)",
             [&](ScriptingArguments& a) {
                 a.AddIntPtr(&in);
                 a.AddIntPtr(&out);
             }},
            {"ObjectAddressAddress", "ZeltoEngine.Transform::TransformPoint_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)",
             [&](ScriptingArguments& a) {
                 a.AddIntPtr(&in);
                 a.AddIntPtr(&out);
             }},
            {"ObjectAddress", "ZeltoEngine.Transform::get_localPosition_Injected(ZeltoEngine.Vector3&)", Address(&out)},
            {"ObjectAddress", "ZeltoEngine.Transform::get_localRotation_Injected(ZeltoEngine.Quaternion&)", Address(&quaternionOut)},
            {"ObjectAddress", "ZeltoEngine.Transform::get_localScale_Injected(ZeltoEngine.Vector3&)", Address(&out)},
            {"ObjectAddress", "ZeltoEngine.Transform::get_position_Injected(ZeltoEngine.Vector3&)", Address(&out)},
            {"ObjectAddress", "ZeltoEngine.Transform::get_rotation_Injected(ZeltoEngine.Quaternion&)", Address(&quaternionOut)},
            {"ObjectAddress", "ZeltoEngine.Transform::set_localPosition_Injected(ZeltoEngine.Vector3&)", Address(&in)},
            {"ObjectAddress", "ZeltoEngine.Transform::set_localRotation_Injected(ZeltoEngine.Quaternion&)", Address(&quaternion)},
            {"ObjectAddress", "ZeltoEngine.Transform::set_localScale_Injected(ZeltoEngine.Vector3&)", Address(&in)},
            {"ObjectAddress", "ZeltoEngine.Transform::set_position_Injected(ZeltoEngine.Vector3&)", Address(&in)},
            {"ObjectAddress", "ZeltoEngine.Transform::set_rotation_Injected(ZeltoEngine.Quaternion&)", Address(&quaternion)},
            {"ObjectStringBoolToObject", find,
             [](ScriptingArguments& a) {
                 a.AddString("Child");
                 a.AddBoolean(false);
             }},
            {"ObjectIntToObject", getChild, Int(0)},
        },
        [&] { return Make("Gone")->QueryComponent<Transform>(); });
    // Out-values are left alone when the receiver is refused.
    EXPECT_EQ(out, Vector3f(7, 7, 7));
    // The quaternion counterpart of the check above; it covers both rotation getters, which were
    // given the same output address.
    EXPECT_EQ(quaternionOut.x, 7.0f);
}

// --- RediZizudezor -----------------------------------------------------------

TEST_F(BindingWrapperTest, BehaviourCalls)
{
    RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
    behaviour->Reset();
    // This behaviour has no script class set, so it has no wrapper of its own. Linking a plain
    // script object through the cached pointer is enough, as the calls find the native object
    // through that pointer.
    ScriptingObjectPtr wrapper = scripting_object_new(Class("ZeltoEngine", "NamedAsset"));
    const uint32_t handle = scripting_gchandle_new(wrapper, false);
    Scripting::SetCachedPtrOnScriptingWrapper(wrapper, behaviour);
    TestAsset* asset = Object::Produce<TestAsset>();

    const char* isBehaviour = "ZeltoEngine.RediZizudezor::IsObjectRediZizudezor(ZeltoEngine.Object)";
    // The script object is of class NamedAsset, so a true answer can only come from the type of
    // the native object behind it.
    EXPECT_TRUE(Unboxed<bool>(Ok("ObjectToBool", isBehaviour, [&](ScriptingArguments& a) { a.AddObject(wrapper); })));
    EXPECT_FALSE(Unboxed<bool>(Ok("ObjectToBool", isBehaviour, [&](ScriptingArguments& a) { a.AddObject(Wrap(asset)); })));

    Ok("ObjectBool", "ZeltoEngine.RediZizudezor::set_useGUILayout(System.Boolean)", [&](ScriptingArguments& a) {
        a.AddObject(wrapper);
        a.AddBoolean(false);
    });
    EXPECT_FALSE(behaviour->GetUseGUILayout());
    EXPECT_FALSE(Unboxed<bool>(Ok("ObjectToBool", "ZeltoEngine.RediZizudezor::get_useGUILayout()",
                                  [&](ScriptingArguments& a) { a.AddObject(wrapper); })));

    // A receiver that is no behaviour is refused like a missing one.
    ScriptingExceptionPtr exception;
    // The receiver is a live object of another native type, so a wrapper that tested only for null
    // would treat an asset's memory as a behaviour.
    Run("ObjectToBool", "ZeltoEngine.RediZizudezor::get_useGUILayout()", [&](ScriptingArguments& a) { a.AddObject(Wrap(asset)); },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.NullReferenceException");

    // Unlinked before the behaviour is destroyed, as the hand-made link would otherwise be left
    // pointing at freed memory.
    Scripting::SetCachedPtrOnScriptingWrapper(wrapper, nullptr);
    scripting_gchandle_free(handle);
    DestroySingleObject(asset);
    DestroySingleObject(behaviour);

    // The method names and times in these rows never take effect: each call has to stop at its
    // receiver, so even the null name for CancelInvoke is not the fault being tested.
    ExpectEveryReceiverChecked(
        {
            {"ObjectToBool", "ZeltoEngine.RediZizudezor::Internal_IsInvokingAll(ZeltoEngine.RediZizudezor)", nullptr},
            {"ObjectStringToBool", "ZeltoEngine.RediZizudezor::IsInvoking(ZeltoEngine.RediZizudezor,System.String)",
             [](ScriptingArguments& a) { a.AddString("Blink"); }},
            {"ObjectToBool", isBehaviour, nullptr},
            {"ObjectToBool", "ZeltoEngine.RediZizudezor::get_useGUILayout()", nullptr},
            {"ObjectBool", "ZeltoEngine.RediZizudezor::set_useGUILayout(System.Boolean)", Bool(true)},
            {"ObjectString", "ZeltoEngine.RediZizudezor::CancelInvoke(ZeltoEngine.RediZizudezor,System.String)",
             [](ScriptingArguments& a) { a.AddString(nullptr); }},
            {"ObjectToNone", "ZeltoEngine.RediZizudezor::Internal_CancelInvokeAll(ZeltoEngine.RediZizudezor)", nullptr},
            {"ObjectStringFloatFloat", "ZeltoEngine.RediZizudezor::InvokeDelayed(ZeltoEngine.RediZizudezor,System.String,System.Single,System.Single)",
             [](ScriptingArguments& a) {
                 a.AddString("Blink");
                 a.AddFloat(1.0f);
                 a.AddFloat(0.0f);
             }},
        },
        [] {
            // These behaviours have neither a game object nor a script class, so
            // ExpectEveryReceiverChecked links their wrapper by hand and destroys them singly.
            RediZizudezor* made = Object::Produce<RediZizudezor>();
            made->Reset();
            return made;
        });
}

// --- Runtime services ----------------------------------------------------------

TEST_F(BindingWrapperTest, GammaToLinearSpaceFollowsEachSegment)
{
    struct Case
    {
        float in;
        float out;
    };
    // The cases sit on the joints of the curve. Up to 0.04045 the value is divided by 12.92,
    // giving about 0.00313 at the joint; 0.5 takes the 2.4 power segment to about 0.214; 1 stays
    // exactly 1; above it the plain 2.2 power applies, so 2 gives about 4.59. Negative input stays
    // on the linear segment, so -1 gives about -0.0774 and never reaches a power, which would
    // yield NaN.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.04045f, 0.04045f / 12.92f}, Case{0.5f, std::pow((0.5f + 0.055f) / 1.055f, 2.4f)},
                          Case{1.0f, 1.0f}, Case{2.0f, std::pow(2.0f, 2.2f)}, Case{-1.0f, -1.0f / 12.92f}})
    {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(Unboxed<float>(Ok("FloatToFloat", "ZeltoEngine.Mathf::GammaToLinearSpace(System.Single)",
                                          [&](ScriptingArguments& a) { a.AddFloat(c.in); })),
                        c.out);
    }
    // NaN fails every ordered comparison, so it must not be caught by a segment that returns a
    // constant. It needs isnan because NaN does not equal itself.
    EXPECT_TRUE(std::isnan(Unboxed<float>(Ok("FloatToFloat", "ZeltoEngine.Mathf::GammaToLinearSpace(System.Single)",
                                             [](ScriptingArguments& a) { a.AddFloat(std::nanf("")); }))));
}

TEST_F(BindingWrapperTest, QuaternionCallsWriteThroughTheOutAddress)
{
    // With a single non-zero angle the order of the axes does not matter. Half of the quarter turn
    // is 45 degrees, so y and w are both expected to be 0.70710678.
    const Vector3f quarterAboutY(0.0f, float(M_PI) / 2.0f, 0.0f);
    Quaternionf result(0, 0, 0, 0);
    Ok("AddressAddress", "ZeltoEngine.Quaternion::Internal_FromEulerRad_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)",
       [&](ScriptingArguments& a) {
           a.AddIntPtr(&quarterAboutY);
           a.AddIntPtr(&result);
       });
    EXPECT_NEAR(result.y, 0.70710678f, 1e-5f);
    EXPECT_NEAR(result.w, 0.70710678f, 1e-5f);

    const char* look = "ZeltoEngine.Quaternion::LookRotation_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)";
    const Vector3f up(0, 1, 0);
    auto lookAt = [&](const Vector3f& forward) {
        // Nines are no valid rotation, so a call that leaves the output untouched cannot pass for
        // one that wrote a result.
        Quaternionf out(9, 9, 9, 9);
        Ok("AddressAddressAddress", look, [&](ScriptingArguments& a) {
            a.AddIntPtr(&forward);
            a.AddIntPtr(&up);
            a.AddIntPtr(&out);
        });
        return out;
    };
    // Zero forward: the identity (and a log line).
    Quaternionf zero = lookAt(Vector3f(0, 0, 0));
    EXPECT_EQ(zero.w, 1.0f);
    EXPECT_EQ(zero.x, 0.0f);
    // Forward along up: no look rotation exists; the from-to rotation of z
    // onto forward is taken instead.
    Quaternionf alongUp = lookAt(Vector3f(0, 5, 0));
    // Judged by what the rotation does rather than by its components. The fallback normalises (0,
    // 5, 0) by its length 5, so the z axis has to land on (0, 1, 0); without the division the
    // length would get into the matrix.
    const Vector3f turned = RotateVectorByQuat(alongUp, Vector3f(0, 0, 1));
    EXPECT_NEAR(turned.y, 1.0f, 1e-4f);
}

TEST_F(BindingWrapperTest, ApplicationLayerAndPlayerConnectionCalls)
{
    // The number is written out here, so a change to the platform constant in the wrapper fails
    // this line.
    EXPECT_EQ(Unboxed<int32_t>(Ok("NoneToInt", "ZeltoEngine.Application::get_platform()")), 8);
    // Only the presence of a string is checked for the three paths, as their text depends on where
    // the tests run.
    EXPECT_NE(Ok("NoneToString", "ZeltoEngine.Application::get_dataPath()"), nullptr);
    EXPECT_NE(Ok("NoneToString", "ZeltoEngine.Application::get_streamingAssetsPath()"), nullptr);
    EXPECT_NE(Ok("NoneToString", "ZeltoEngine.Application::get_persistentDataPath()"), nullptr);
    // Without a tag manager no layer has a name; a null name is no crash.
    for (const char* name : {"Default", static_cast<const char*>(nullptr)})
        EXPECT_EQ(Unboxed<int32_t>(Ok("StringToInt", "ZeltoEngine.LayerMask::NameToLayer(System.String)",
                                      [&](ScriptingArguments& a) { a.AddString(name); })),
                  -1);

    // There is no player connection on this system: the answer is a constant false, and the calls
    // below only have to return without raising.
    EXPECT_FALSE(Unboxed<bool>(Ok("NoneToBool", "ZeltoEngine.PlayerConnectionInternal::IsConnected()")));
    for (const char* site : {"ZeltoEngine.PlayerConnectionInternal::DisconnectAll()", "ZeltoEngine.PlayerConnectionInternal::Initialize()",
                             "ZeltoEngine.PlayerConnectionInternal::PollInternal()"})
        Ok("NoneToNone", site);
    // Each site also gets a null string, which must behave as a missing text and not be read
    // through. The log writer shares the loop because it has the same call shape.
    for (const char* site : {"ZeltoEngine.PlayerConnectionInternal::RegisterInternal(System.String)",
                             "ZeltoEngine.PlayerConnectionInternal::UnregisterInternal(System.String)",
                             "ZeltoEngine.ZeltoLogWriter::WriteStringToZeltoLogImpl(System.String)"})
        for (const char* text : {"id", static_cast<const char*>(nullptr)})
            Ok("StringToNone", site, [&](ScriptingArguments& a) { a.AddString(text); });

    // Internal_Log with no context and a null message, and with a
    // destroyed context: one entry, no instance ID, no crash.
    TestAsset* asset = Object::Produce<TestAsset>();
    ScriptingObjectPtr gone = Wrap(asset);
    // Keeps the script object alive past its native asset, so it can be passed as a context whose
    // native side is gone.
    const uint32_t handle = scripting_gchandle_new(gone, false);
    DestroySingleObject(asset);
    for (ScriptingObjectPtr context : {ScriptingObjectPtr(nullptr), gone})
        Ok("Log", "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)",
           [&](ScriptingArguments& a) {
               a.AddInt(3);
               a.AddInt(1);
               // The two rounds pair a null message with no context, and a real message with the
               // destroyed context, covering both message cases without a further loop.
               a.AddString(context ? "from script" : nullptr);
               a.AddObject(context);
           });
    scripting_gchandle_free(handle);
}

TEST_F(BindingWrapperTest, TextAssetTextKeepsEveryByte)
{
    TextAsset* asset = Object::Produce<TextAsset>();
    core::string bytes(kMemString);
    // The length is given because a plain C string would end at the zero and store one byte
    // instead of three.
    bytes.assign("a\0b", 3);
    asset->SetText(bytes);
    ScriptingObjectPtr wrapper = Wrap(asset);
    ScriptingObjectPtr text = Ok("ObjectToString", "ZeltoEngine.TextAsset::get_text()", [&](ScriptingArguments& a) { a.AddObject(wrapper); });
    ASSERT_NE(text, nullptr);
    // The size is compared rather than the text, since the Text helper would stop at the zero and
    // see only "a". A wrapper that passed a C string on would give 1 here.
    EXPECT_EQ(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(text)).size(), 3u);
    DestroySingleObject(asset);
    ExpectEveryReceiverChecked({{"ObjectToString", "ZeltoEngine.TextAsset::get_text()", nullptr}},
                               [] { return Object::Produce<TextAsset>(); });
}
// --- Handle objects ------------------------------------------------------------

// A script object standing for a handle receiver: its first field is m_Ptr.
ScriptingObjectPtr HandleReceiver(ScriptingClassPtr klass, void* handle)
{
    // The handle is written directly behind the object header, where the first field starts. The
    // class serves only for its layout, so it has to have room for a pointer there; what the field
    // is called does not matter to the calls.
    ScriptingObjectPtr object = scripting_object_new(klass);
    *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + kScriptingObjectHeaderSize) = handle;
    return object;
}

TEST_F(BindingWrapperTest, AnimationCurveHandlesAreCheckedAndCompared)
{
    const char* create = "ZeltoEngine.AnimationCurve::Internal_Create(ZeltoEngine.Keyframe[])";
    // A creation call returns the native address boxed as a native integer, hence the intptr_t.
    // The curve has no script object to own it, so the test has to destroy it.
    auto* curve = reinterpret_cast<AnimationCurve*>(Unboxed<intptr_t>(Ok("ArrayToAddress", create, [](ScriptingArguments& a) {
        a.AddArray(nullptr);
    })));
    ASSERT_NE(curve, nullptr);
    const KeyframeTpl<float> key(1.0f, 10.0f);
    // The key is assigned natively as a range of one element, which makes this curve differ from
    // the empty one below.
    curve->Assign(&key, &key + 1);
    auto* empty = reinterpret_cast<AnimationCurve*>(Unboxed<intptr_t>(Ok("ArrayToAddress", create, [](ScriptingArguments& a) {
        a.AddArray(nullptr);
    })));
    ASSERT_NE(empty, nullptr);
    // A null key array is not an error: it creates a curve without keys.
    EXPECT_EQ(empty->GetKeyCount(), 0);

    const char* equals = "ZeltoEngine.AnimationCurve::Internal_Equals(System.IntPtr)";
    ScriptingClassPtr klass = Class("ZeltoEngine", "NamedAsset");
    // Uses Run because some of the cases are meant to raise. The exception is tested first, so a
    // call that raised counts as not equal and its null result is never unboxed.
    auto equal = [&](ScriptingObjectPtr self, const void* other, ScriptingExceptionPtr* exception) {
        ScriptingObjectPtr result = Run("ObjectAddressToBool", equals,
                                        [&](ScriptingArguments& a) {
                                            a.AddObject(self);
                                            a.AddIntPtr(other);
                                        },
                                        exception);
        return exception->IsNull() && Unboxed<bool>(result);
    };
    ScriptingExceptionPtr exception;
    EXPECT_TRUE(equal(HandleReceiver(klass, curve), curve, &exception));
    EXPECT_FALSE(equal(HandleReceiver(klass, curve), empty, &exception));
    // A null curve on the other side is an ordinary "not equal" and raises nothing, unlike a
    // missing handle in the receiver.
    EXPECT_FALSE(equal(HandleReceiver(klass, curve), nullptr, &exception));
    EXPECT_TRUE(exception.IsNull());
    // No receiver, and a receiver whose handle is zero. Both give ArgumentNullException, where
    // receivers of engine object calls give NullReferenceException, so the two kinds of call must
    // not share one check.
    for (ScriptingObjectPtr self : {ScriptingObjectPtr(nullptr), HandleReceiver(klass, nullptr)})
    {
        equal(self, curve, &exception);
        ASSERT_FALSE(exception.IsNull());
        EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");
    }
    const char* destroy = "ZeltoEngine.AnimationCurve::Internal_Destroy(System.IntPtr)";
    // Pays back the two creations above, as nothing else owns these curves. The null address has
    // to be accepted quietly.
    for (const void* address : {static_cast<const void*>(curve), static_cast<const void*>(empty), static_cast<const void*>(nullptr)})
        Ok("AddressToNone", destroy, Address(address));
}

TEST_F(BindingWrapperTest, GradientCleanupRefusesAMissingHandleAndCannotFreeTwice)
{
    auto* gradient = reinterpret_cast<Gradient*>(Unboxed<intptr_t>(Ok("NoneToAddress", "ZeltoEngine.Gradient::Init()")));
    ASSERT_NE(gradient, nullptr);
    ScriptingObjectPtr self = HandleReceiver(Class("ZeltoEngine", "NamedAsset"), gradient);
    // Done while the gradient still exists: the handle inside the receiver and the address beside
    // it are the same object, so they compare equal.
    EXPECT_TRUE(Unboxed<bool>(Ok("ObjectAddressToBool", "ZeltoEngine.Gradient::Internal_Equals(System.IntPtr)", [&](ScriptingArguments& a) {
        a.AddObject(self);
        a.AddIntPtr(gradient);
    })));
    const char* cleanup = "ZeltoEngine.Gradient::Cleanup()";
    // The first cleanup frees the gradient and must also clear the handle in the script object.
    // That is why the same receiver counts as missing in the loop below, instead of freeing the
    // memory a second time.
    Ok("ObjectToNone", cleanup, [&](ScriptingArguments& a) { a.AddObject(self); });
    for (ScriptingObjectPtr receiver : {self, ScriptingObjectPtr(nullptr)})
    {
        ScriptingExceptionPtr exception;
        Run("ObjectToNone", cleanup, [&](ScriptingArguments& a) { a.AddObject(receiver); }, &exception);
        ASSERT_FALSE(exception.IsNull());
        EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");
    }
    // Nothing has been scheduled by this test; the call takes no arguments and only has to return
    // without raising.
    Ok("NoneToNone", "Zelto.Jobs.JobHandle::ScheduleBatchedJobs()");
}
TEST_F(BindingWrapperTest, CreateGameObjectLinksTheNewScriptObject)
{
    const char* create = "ZeltoEngine.GameObject::Internal_CreateGameObject(ZeltoEngine.GameObject,System.String)";
    for (const char* name : {"Cheek", static_cast<const char*>(nullptr)})
    {
        // The reverse of the usual order: the script object exists first, and the call makes the
        // native object and links it to this one.
        ScriptingObjectPtr self = scripting_object_new(Class("ZeltoEngine", "NamedAsset"));
        const uint32_t handle = scripting_gchandle_new(self, false);
        Ok("ObjectString", create, [&](ScriptingArguments& a) {
            a.AddObject(self);
            a.AddString(name);
        });
        // The link is read back from the script object itself. The dynamic_cast gives null both
        // for a missing link and for a native object that is no game object.
        auto* go = dynamic_cast<GameObject*>(Scripting::GetCachedPtrFromScriptingWrapper(self));
        ASSERT_NE(go, nullptr);
        // Not made by Make, so it has to be recorded by hand for TearDown to destroy it.
        m_Created.push_back(go->GetInstanceID());
        // A null name is replaced by the default "New Game Object"; it neither raises nor leaves
        // the name empty.
        EXPECT_STREQ(go->GetName(), name != nullptr ? name : "New Game Object");
        EXPECT_NE(go->QueryComponent<Transform>(), nullptr);
        scripting_gchandle_free(handle);
    }
    ScriptingExceptionPtr exception;
    // Without a script object there is nothing to link a new game object to, so the call is
    // refused although the name is valid.
    Run("ObjectString", create,
        [](ScriptingArguments& a) {
            a.AddObject(nullptr);
            a.AddString("Lost");
        },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");
}

TEST_F(BindingWrapperTest, FreeReleasesByAllocatorAndLogExceptionRefusesNothing)
{
    const char* free = "Zelto.Collections.LowLevel.Unsafe.UnsafeUtility::Free(System.Void*,Zelto.Collections.Allocator)";
    // Blocks of the two heap allocators are freed (the sanitizer reports a
    // leak otherwise); unknown allocators and null blocks do nothing.
    for (const auto& entry : {std::pair{kMemTempJobAlloc, 3}, std::pair{kMemNativeArray, 4}})
    {
        const auto& label = entry.first;
        const int allocator = entry.second;
        // The label the block is allocated under has to match the number passed to the call: 3
        // frees under kMemTempJobAlloc and 4 under kMemNativeArray. A wrong pairing would hand the
        // block to an allocator that does not own it.
        void* block = malloc_internal(64, 16, label, kAllocateOptionNone, __FILE__, __LINE__);
        Ok("AddressInt", free, [&](ScriptingArguments& a) {
            a.AddIntPtr(block);
            a.AddInt(allocator);
        });
    }
    // -1, 0, 2 and 6 fall to the default of the switch and do nothing, 5 only logs an error, and 3
    // reaches the real free with a null block.
    for (int32_t allocator : {-1, 0, 2, 5, 6, 3})
        Ok("AddressInt", free, [&](ScriptingArguments& a) {
            a.AddIntPtr(nullptr);
            a.AddInt(allocator);
        });

    ScriptingExceptionPtr exception;
    // Both arguments are null, but only the exception is refused; a null context by itself just
    // means an entry without an instance ID.
    Run("ObjectObject", "ZeltoEngine.DebugLogHandler::Internal_LogException(System.Exception,ZeltoEngine.Object)",
        [](ScriptingArguments& a) {
            a.AddObject(nullptr);
            a.AddObject(nullptr);
        },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");
}
TEST_F(BindingWrapperTest, ResourcesLoadRefusesANullTypeAndFindsNothingWithoutAnIndex)
{
    const char* load = "ZeltoEngine.Resources::Load(System.String,System.Type)";
    ScriptingExceptionPtr exception;
    // The path is well formed, so the null type is what gets refused, before any lookup takes
    // place.
    Run("StringObjectToObject", load,
        [](ScriptingArguments& a) {
            a.AddString("Looks/Rose");
            a.AddObject(nullptr);
        },
        &exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.ArgumentNullException");
    // Load takes a System.Type object rather than a class pointer, so the class is converted
    // first. With a type present, a missing asset and a null path both answer null without
    // raising.
    ScriptingObjectPtr type = reinterpret_cast<ScriptingObjectPtr>(scripting_class_get_system_type_object(Class("ZeltoEngine", "NamedAsset")));
    for (const char* path : {"Looks/Rose", static_cast<const char*>(nullptr)})
        EXPECT_EQ(Ok("StringObjectToObject", load,
                     [&](ScriptingArguments& a) {
                         a.AddString(path);
                         a.AddObject(type);
                     }),
                  nullptr);
}
} // namespace
} // namespace BindingWrapperTestsFile
