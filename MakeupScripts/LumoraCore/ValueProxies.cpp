#include "MakeupScripts/LumoraCore/ValueProxies.h"

namespace lumora
{
using Nexo = LumoraCoreNexo;

void ImageFactory::Construct()
{
    ProxyInit(this, Nexo::new_lmc_ImageFactory(), true);
    Checked();
}
Image* ImageFactory::Create(int32_t width, int32_t height, TrackImageFormat format)
{
    // The native operation is static: no factory object is passed.
    const IntPtr image = Checked(
        Nexo::lmc_ImageFactory_Create(HandleRef{nullptr, IntPtr{}}, width, height, static_cast<int32_t>(format)));
    return ProxyWrap<Image>(image, true);
}

void Vector2::Construct(float x, float y)
{
    ProxyInit(this, Nexo::new_lmc_Vector2(x, y), true);
    Checked();
}
float Vector2::get_x()
{
    return Nexo::lmc_Vector2_x_get(swigCPtr);
}
void Vector2::set_x(float value)
{
    Nexo::lmc_Vector2_x_set(swigCPtr, value);
}
float Vector2::get_y()
{
    return Nexo::lmc_Vector2_y_get(swigCPtr);
}
void Vector2::set_y(float value)
{
    Nexo::lmc_Vector2_y_set(swigCPtr, value);
}

void Vector3::Construct(float x, float y, float z)
{
    ProxyInit(this, Nexo::new_lmc_Vector3(x, y, z), true);
    Checked();
}
float Vector3::get_x()
{
    return Nexo::lmc_Vector3_x_get(swigCPtr);
}
void Vector3::set_x(float value)
{
    Nexo::lmc_Vector3_x_set(swigCPtr, value);
}
float Vector3::get_y()
{
    return Nexo::lmc_Vector3_y_get(swigCPtr);
}
void Vector3::set_y(float value)
{
    Nexo::lmc_Vector3_y_set(swigCPtr, value);
}
float Vector3::get_z()
{
    return Nexo::lmc_Vector3_z_get(swigCPtr);
}
void Vector3::set_z(float value)
{
    Nexo::lmc_Vector3_z_set(swigCPtr, value);
}

namespace
{
template<class H>
void RegisterHandle(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<H>()
        .Field(PELMAR_MEMBER(H, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .template Method<&H::ConstructFromHandle>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        // For derived types only; script code has no other way to make one.
        .template Method<&H::ConstructEmpty>(".ctor", PELMAR_METHOD_ATTR_PRIVATE)
        .template Method<&H::getCPtr>("getCPtr", kStatic)
        .template Method<&H::swigRelease>("swigRelease", kStatic);
}
} // namespace

void RegisterValueProxies(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    RegisterProxy<ImageFactory>(registration)
        .Method<&ImageFactory::Construct>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        .Method<&ImageFactory::Create>("Create", kStatic);
    RegisterProxy<Vector2>(registration)
        .Method<&Vector2::Construct>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        .Property<&Vector2::get_x, &Vector2::set_x>("x")
        .Property<&Vector2::get_y, &Vector2::set_y>("y");
    RegisterProxy<Vector3>(registration)
        .Method<&Vector3::Construct>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        .Property<&Vector3::get_x, &Vector3::set_x>("x")
        .Property<&Vector3::get_y, &Vector3::set_y>("y")
        .Property<&Vector3::get_z, &Vector3::set_z>("z");
    RegisterHandle<SWIGTYPE_p_KalethSDK__FDP>(registration);
    RegisterHandle<SWIGTYPE_p_KalethSDK__FaceData>(registration);
    RegisterHandle<SWIGTYPE_p_std__functionT_lmc__Output_fF_t>(registration);
}
} // namespace lumora
