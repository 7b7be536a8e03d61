#include "ScriptAPI/CoreModule/TransformScriptApi.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptDelegate.h"

namespace ZeltoEngine
{
TransformEnumerator* TransformEnumerator::New(Transform* transform)
{
    auto* enumerator = reinterpret_cast<TransformEnumerator*>(pelmar_object_new(pelmar::RegisteredClass<TransformEnumerator>()));
    pelmar::StoreReference(&enumerator->header, &enumerator->outer, transform);
    enumerator->currentIndex = -1;
    return enumerator;
}

bool TransformEnumerator::MoveNext()
{
    const int32_t count = outer->GetChildCount();
    return ++currentIndex < count;
}

PelmarObject* TransformEnumerator::GetCurrent()
{
    Transform* child = outer->GetChild(currentIndex);
    return child ? child->Self() : nullptr;
}

pelmar::IEnumerator* Transform::GetEnumerator()
{
    return reinterpret_cast<pelmar::IEnumerator*>(TransformEnumerator::New(this));
}

void Transform::SetParentProperty(Transform* parent)
{
    if (pelmar_class_is_subclass_of(pelmar_object_get_class(Self()), pelmar::RegisteredClass<RectTransform>(), 0))
        Debug::LogWarningWithContext(reinterpret_cast<PelmarObject*>(pelmar::NewString(kRectTransformParentWarning)),
                                     reinterpret_cast<Object*>(Self()));
    SetParent(parent, true);
}

void RectTransform::SendReapplyDrivenProperties(RectTransform* driven)
{
    pelmar::ActionRef<RectTransform*> handlers = pelmar::Statics<RectTransform>().reapplyDrivenProperties;
    if (!handlers.IsNull())
        handlers.Invoke(driven);
}

void RegisterTransformScriptApi(pelmar::Registration& registration)
{
    constexpr uint32_t kVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<TransformEnumerator>(PELMAR_TYPE_ATTR_SEALED)
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(TransformEnumerator, outer), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(TransformEnumerator, currentIndex), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&TransformEnumerator::MoveNext>("MoveNext", kVirtual)
        .Method<&TransformEnumerator::Reset>("Reset", kVirtual)
        .Property<&TransformEnumerator::GetCurrent>("Current");
    registration.Class<RectTransform>()
        .StaticField(PELMAR_STATIC_MEMBER(RectTransform, reapplyDrivenProperties))
        .Method<&RectTransform::SendReapplyDrivenProperties>("SendReapplyDrivenProperties",
                                                             PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace ZeltoEngine
