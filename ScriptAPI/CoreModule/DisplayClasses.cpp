// The core module's display, screen and resolution classes
// (DisplayClasses.h).
#include "ScriptAPI/CoreModule/DisplayClasses.h"

namespace ZeltoEngine
{
namespace
{
PelmarClass* RegisterDisplaysUpdatedDelegate(PelmarImage* image, PelmarClass* display)
{
    PelmarClassDesc desc{};
    desc.nameSpace = "";
    desc.name = DisplaysUpdatedDelegate::kNestedName;
    desc.parent = pelmar::CoreClass("System", "MulticastDelegate");
    desc.declaringType = display;
    desc.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    desc.instanceSize = sizeof(pelmar::PelmarDelegate);
    return pelmar_register_class(image, &desc);
}
} // namespace

Display* Display::New(IntPtr handle)
{
    auto* display = reinterpret_cast<Display*>(pelmar_object_new(pelmar::RegisteredClass<Display>()));
    if (display == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    display->ConstructWithHandle(handle);
    return display;
}

void Display::RecreateDisplayList(pelmar::ArrayRef<IntPtr> handles)
{
    if (handles.IsNull())
        pelmar::ThrowNullReference();
    const size_t count = handles.Length();
    if (count == 0)
        return;
    // The new array is the list at once; its elements follow.
    auto displays = pelmar::ArrayRef<Display*>::New(count);
    pelmar::StoreReference(nullptr, &Fields().displays, displays.Get());
    for (size_t i = 0; i < count; ++i)
        displays.Set(i, New(handles[i]));
    pelmar::StoreReference(nullptr, &Fields()._mainDisplay, displays[0]);
}

void Display::FireDisplaysUpdated()
{
    pelmar::PelmarDelegate* callbacks = __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&Fields().onDisplaysUpdated), __ATOMIC_ACQUIRE);
    if (callbacks != nullptr)
        DisplaysUpdatedDelegate(callbacks).Invoke();
}

void Display::InitializeStatics()
{
    auto displays = pelmar::ArrayRef<Display*>::New(1);
    displays.Set(0, New(IntPtr{}));
    pelmar::StoreReference(nullptr, &Fields().displays, displays.Get());
    pelmar::StoreReference(nullptr, &Fields()._mainDisplay, displays[0]);
}

void RegisterDisplayClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Found by name by the engine at start-up; not for script code.
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    auto display = registration.Class<Display>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Check(display.Get() != nullptr && RegisterDisplaysUpdatedDelegate(registration.Image(), display.Get()) != nullptr,
                       "ZeltoEngine.Display/DisplaysUpdatedDelegate", "the delegate type cannot be registered");
    display.Field(PELMAR_MEMBER(Display, nativeDisplay), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Display, displays))
        .StaticField(PELMAR_STATIC_MEMBER(Display, _mainDisplay), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Display, onDisplaysUpdated))
        .Constructor<&Display::Construct>()
        .Constructor<&Display::ConstructWithHandle>()
        .Property<&Display::GetMain>("main", kStatic)
        .Method<&Display::AddOnDisplaysUpdated>("add_onDisplaysUpdated", kStatic)
        .Method<&Display::RemoveOnDisplaysUpdated>("remove_onDisplaysUpdated", kStatic)
        .Method<&Display::RecreateDisplayList>("RecreateDisplayList", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&Display::FireDisplaysUpdated>("FireDisplaysUpdated", kEngineEntry, {RequiredByNativeCodeUse(false, false)});
    registration.Class<Screen>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Property<&Screen::GetWidth>("width", kStatic)
        .Property<&Screen::GetHeight>("height", kStatic);
    registration.Class<Resolution>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Resolution, m_Width), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Resolution, m_Height), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Resolution, m_RefreshRate), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&Resolution::GetWidth, &Resolution::SetWidth>("width")
        .Property<&Resolution::GetHeight, &Resolution::SetHeight>("height")
        .Property<&Resolution::GetRefreshRate, &Resolution::SetRefreshRate>("refreshRate")
        .Method<&Resolution::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);
}
} // namespace ZeltoEngine
