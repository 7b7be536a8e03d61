// The script-cache tests' script assembly.
#include "Runtime/Mono/Tests/ScriptCacheTestTypes.h"

using namespace scriptcachetest;

// C linkage and default visibility keep this symbol findable by its exact name in the built
// library, even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // The coroutine methods below return IEnumerator, a corlib class, so it is imported from there
    // and not declared as a class of this image.
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    // Registration runs from base to derived: a class with a Parent comes after that parent. Keep
    // a new class below the one it derives from.
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr)).Method<&ZeltoObject::Update>("Update");
    registration.Class<RediZizudezor>();
    registration.Class<ScriptableObject>();
    registration.Class<RenderTexture>();
    registration.Class<BaseBehaviour>()
        .Method<&BaseBehaviour::Update>("Update")
        .Method<&BaseBehaviour::Awake>("Awake");
    // Awake is left out here on purpose of the inheritance case: it is registered on BaseBehaviour
    // alone, so finding it for Player means going up to the parent.
    registration.Class<Player>()
        .Method<&Player::Update>("Update")
        .Method<&Player::Start>("Start")
        .Method<&Player::OnRenderImage>("OnRenderImage")
        .Method<&Player::OnAudioFilterRead>("OnAudioFilterRead")
        .Method<&Player::OnMessage84337>("OnMessage84337")
        .Method<&Player::OnMessage361180>("OnMessage361180")
        .Method<&Player::OnDisable>("OnDisable")
        .Method<&Player::OnCacheTestPlain>("OnCacheTestPlain")
        .Method<&Player::OnCacheTestValue>("OnCacheTestValue");
    registration.Class<BadMethods>()
        .Method<&BadMethods::Update>("Update")
        .Method<&BadMethods::LateUpdate>("LateUpdate")
        .Method<&BadMethods::Main>("Main")
        .Method<&BadMethods::OnRenderImage>("OnRenderImage")
        .Method<&BadMethods::OnAudioFilterRead>("OnAudioFilterRead")
        .Method<&BadMethods::OnCacheTestPlain>("OnCacheTestPlain")
        .Method<&BadMethods::OnCacheTestValue>("OnCacheTestValue")
        .Method<&BadMethods::OnCacheTestTwo>("OnCacheTestTwo");
    // The abstract flag exists only in this argument. The C++ struct has no pure virtual method,
    // so dropping the flag would turn it into an ordinary behaviour.
    registration.Class<AbstractBehaviour>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Method<&AbstractBehaviour::Update>("Update");
    registration.Class<Settings>().Method<&Settings::OnValidate>("OnValidate");
    registration.Class<Plain>().Method<&Plain::Update>("Update");
    return registration.Result();
}
