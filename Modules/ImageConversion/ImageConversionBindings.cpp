// The script entry of LoadImage.
#include "Modules/ImageConversion/ImageConversion.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// Unwraps the script objects and forwards to the binding. A null texture raises an argument
// exception, because the binding takes a reference.
ScriptingBool ImageConversion_CUSTOM_LoadImage(ScriptingBackendNativeObjectPtrOpaque* tex, ScriptingBackendNativeArrayPtrOpaque* data,
                                               ScriptingBool markNonReadable)
{
    Texture2D* texture = Marshalling::NativeOf<Texture2D>(Marshalling::ToObject(tex));
    if (texture == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("tex"));
    ScriptingArrayPtr array = Marshalling::ToArray(data);
    const uint32_t count = array != nullptr ? scripting_array_length(array) : 0;
    // A null array and an empty one both become a null pointer with count 0. That is no exception:
    // the load puts the error image in the texture and returns false.
    const uint8_t* bytes = count != 0 ? static_cast<const uint8_t*>(scripting_array_element_ptr(array, 0, 1)) : nullptr;
    return ImageConversionBindings::LoadImage(*texture, bytes, count, markNonReadable != 0);
}
