// Registration of the core module's graphics classes (GraphicsClasses.h).
#include "ScriptAPI/CoreModule/GraphicsClasses.h"

namespace ZeltoEngine
{
void RegisterGraphicsClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kValue = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kPrivate = PELMAR_METHOD_ATTR_PRIVATE;
    constexpr uint32_t kSealed = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED;
    registration.Enum<TextureFormat>();
    registration.Enum<GraphicsFormat>();
    registration.Enum<DefaultFormat>();
    registration.Enum<TextureCreationFlags>();
    registration.Class<Rect>(kValue)
        .Field(PELMAR_MEMBER(Rect, m_XMin), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Rect, m_YMin), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Rect, m_Width), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Rect, m_Height), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&Rect::Construct>()
        .Property<&Rect::GetX>("x")
        .Property<&Rect::GetY>("y")
        .Property<&Rect::GetWidth>("width")
        .Property<&Rect::GetHeight>("height")
        .Method<&Rect::Equals>("Equals")
        .Method<&Rect::EqualsObject>("Equals", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Rect::GetHashCode>("GetHashCode", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Rect::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);
    registration.Class<RenderTextureDescriptor>(kValue)
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, width))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, height))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, msaaSamples))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, volumeDepth))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, mipCount))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, _graphicsFormat))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, stencilFormat))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, _depthBufferBits))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, dimension))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, shadowSamplingMode))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, vrUsage))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, _flags))
        .Field(PELMAR_MEMBER(RenderTextureDescriptor, memoryless))
        .Constructor<&RenderTextureDescriptor::Construct>()
        .Property<&RenderTextureDescriptor::GetGraphicsFormat, &RenderTextureDescriptor::SetGraphicsFormat>("graphicsFormat")
        .Property<&RenderTextureDescriptor::GetDepthBufferBits, &RenderTextureDescriptor::SetDepthBufferBits>("depthBufferBits")
        .Property<&RenderTextureDescriptor::GetFlags>("flags")
        .Method<&RenderTextureDescriptor::SetOrClearRenderTextureCreationFlag>("SetOrClearRenderTextureCreationFlag", kPrivate);
    registration.Class<GraphicsFormatUtility>(kSealed)
        .Method<&GraphicsFormatUtility::GetGraphicsFormat>("GetGraphicsFormat", kStatic)
        .Method<&GraphicsFormatUtility::GetGraphicsFormatForRenderTexture>("GetGraphicsFormatForRenderTexture", kStatic)
        .Method<&GraphicsFormatUtility::GetGraphicsFormatForReadWrite>("GetGraphicsFormat", kStatic)
        .Method<&GraphicsFormatUtility::IsCrunchFormat>("IsCrunchFormat", kStatic)
        .Method<&GraphicsFormatUtility::IsSRGBFormat>("IsSRGBFormat", kStatic)
        .Method<&GraphicsFormatUtility::IsCompressedTextureFormat>("IsCompressedTextureFormat", kStatic);
    registration.Class<QualitySettings>(kSealed).Method<&QualitySettings::GetActiveColorSpace>("get_activeColorSpace", kStatic);

    registration.Class<Texture>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Property<&Texture::GetWidth>("width")
        .Property<&Texture::GetHeight>("height")
        .Property<&Texture::GetIsReadable>("isReadable");
    registration.Class<Texture2D>(kSealed)
        .Constructor<static_cast<void (Texture2D::*)(int32_t, int32_t)>(&Texture2D::Construct)>()
        .Constructor<static_cast<void (Texture2D::*)(int32_t, int32_t, int32_t, bool)>(&Texture2D::Construct)>()
        .Constructor<&Texture2D::ConstructFull>()
        .Constructor<&Texture2D::ConstructWithGraphicsFormat>()
        .Property<&Texture2D::GetIsReadable>("isReadable")
        .Property<&Texture2D::GetFormat>("format")
        .Method<&Texture2D::GetWhiteTexture>("get_whiteTexture", kStatic)
        .Method<static_cast<void (Texture2D::*)()>(&Texture2D::Apply)>("Apply")
        .Method<static_cast<void (Texture2D::*)(bool, bool)>(&Texture2D::Apply)>("Apply")
        .Method<static_cast<void (Texture2D::*)(Rect, int32_t, int32_t)>(&Texture2D::ReadPixels)>("ReadPixels")
        .Method<static_cast<void (Texture2D::*)(Rect, int32_t, int32_t, bool)>(&Texture2D::ReadPixels)>("ReadPixels")
        .Method<static_cast<pelmar::ArrayRef<uint8_t> (Texture2D::*)()>(&Texture2D::GetRawTextureData)>("GetRawTextureData")
        .Method<static_cast<int32_t (Texture2D::*)(pelmar::ArrayRef<uint8_t>)>(&Texture2D::GetRawTextureData)>("GetRawTextureData")
        .Method<static_cast<void (Texture2D::*)(pelmar::ArrayRef<uint8_t>)>(&Texture2D::LoadRawTextureData)>("LoadRawTextureData")
        .Method<static_cast<void (Texture2D::*)(IntPtr, int32_t)>(&Texture2D::LoadRawTextureData)>("LoadRawTextureData")
        .Method<static_cast<void (Texture2D::*)(pelmar::ArrayRef<uint8_t>)>(&Texture2D::UploadRawTextureData)>("UploadRawTextureData")
        .Method<static_cast<void (Texture2D::*)(IntPtr, int32_t)>(&Texture2D::UploadRawTextureData)>("UploadRawTextureData")
        .Method<&Texture2D::SetPixels32>("SetPixels32")
        .Method<&Texture2D::GetPixel32>("GetPixel32")
        .Method<&Texture2D::Internal_CreateImpl>("Internal_CreateImpl", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Texture2D::LoadRawTextureDataImpl>("LoadRawTextureDataImpl", kPrivate);
    using DF = DefaultFormat;
    using GF = GraphicsFormat;
    using TF = TextureFormat;
    using Flags = TextureCreationFlags;
    registration.Class<Cubemap>(kSealed)
        .Constructor<static_cast<void (Cubemap::*)(int32_t, DF, Flags)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, GF, Flags)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, GF, Flags, int32_t)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, TF, int32_t)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, TF, int32_t, IntPtr)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, TF, bool, IntPtr)>(&Cubemap::Construct)>()
        .Constructor<static_cast<void (Cubemap::*)(int32_t, TF, bool)>(&Cubemap::Construct)>()
        .Property<&Cubemap::GetIsReadable>("isReadable");
    registration.Class<Texture3D>(kSealed)
        .Constructor<static_cast<void (Texture3D::*)(int32_t, int32_t, int32_t, DF, Flags)>(&Texture3D::Construct)>()
        .Constructor<static_cast<void (Texture3D::*)(int32_t, int32_t, int32_t, GF, Flags)>(&Texture3D::Construct)>()
        .Constructor<static_cast<void (Texture3D::*)(int32_t, int32_t, int32_t, GF, Flags, int32_t)>(&Texture3D::Construct)>()
        .Constructor<static_cast<void (Texture3D::*)(int32_t, int32_t, int32_t, TF, int32_t)>(&Texture3D::Construct)>()
        .Constructor<static_cast<void (Texture3D::*)(int32_t, int32_t, int32_t, TF, bool)>(&Texture3D::Construct)>()
        .Property<&Texture3D::GetIsReadable>("isReadable");
    registration.Class<Texture2DArray>(kSealed)
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, DF, Flags)>(&Texture2DArray::Construct)>()
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, GF, Flags)>(&Texture2DArray::Construct)>()
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, GF, Flags, int32_t)>(&Texture2DArray::Construct)>()
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, TF, int32_t, bool)>(&Texture2DArray::Construct)>()
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, TF, bool, bool)>(&Texture2DArray::Construct)>()
        .Constructor<static_cast<void (Texture2DArray::*)(int32_t, int32_t, int32_t, TF, bool)>(&Texture2DArray::Construct)>()
        .Property<&Texture2DArray::GetIsReadable>("isReadable");
    registration.Class<CubemapArray>(kSealed)
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, DF, Flags)>(&CubemapArray::Construct)>()
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, GF, Flags)>(&CubemapArray::Construct)>()
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, GF, Flags, int32_t)>(&CubemapArray::Construct)>()
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, TF, int32_t, bool)>(&CubemapArray::Construct)>()
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, TF, bool, bool)>(&CubemapArray::Construct)>()
        .Constructor<static_cast<void (CubemapArray::*)(int32_t, int32_t, TF, bool)>(&CubemapArray::Construct)>()
        .Property<&CubemapArray::GetIsReadable>("isReadable");
    registration.Class<RenderTexture>(kSealed)
        .Constructor<&RenderTexture::Construct>()
        .Constructor<&RenderTexture::ConstructWithRenderTextureFormat>()
        .Constructor<&RenderTexture::ConstructWithFormat>()
        .Constructor<&RenderTexture::ConstructWithDescriptor>()
        .Constructor<&RenderTexture::ConstructFromTexture>()
        .Property<&RenderTexture::GetWidth, &RenderTexture::SetWidth>("width")
        .Property<&RenderTexture::GetHeight, &RenderTexture::SetHeight>("height")
        .Property<&RenderTexture::GetDepth, &RenderTexture::SetDepth>("depth")
        .Property<&RenderTexture::GetGraphicsFormat, &RenderTexture::SetGraphicsFormat>("graphicsFormat")
        .Property<&RenderTexture::GetDescriptor, &RenderTexture::SetDescriptor>("descriptor")
        .Method<&RenderTexture::Release>("Release")
        .Method<&RenderTexture::SetSRGBReadWrite>("SetSRGBReadWrite", kPrivate)
        .Method<&RenderTexture::GetCompatibleFormat>("GetCompatibleFormat", kStatic)
        .Method<&RenderTexture::ValidateRenderTextureDesc>("ValidateRenderTextureDesc", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC);

    registration.Class<Shader>(kSealed)
        .Method<&Shader::Find>("Find", kStatic)
        .Method<&Shader::PropertyToID>("PropertyToID", kStatic);
    registration.Class<ComputeShader>(kSealed).Method<&ComputeShader::FindKernel>("FindKernel");
    registration.Class<Material>(PELMAR_TYPE_ATTR_PUBLIC)
        .Constructor<&Material::ConstructWithShader>()
        .Constructor<&Material::ConstructWithMaterial>()
        .Constructor<&Material::ConstructWithString>()
        .Method<&Material::SetShader>("set_shader")
        .Method<&Material::SetFloat>("SetFloat")
        .Method<&Material::SetFloatImpl>("SetFloat")
        .Method<&Material::SetInt>("SetInt")
        .Method<&Material::SetIntById>("SetInt")
        .Method<&Material::SetVector>("SetVector")
        .Method<&Material::SetVectorById>("SetVector")
        .Method<&Material::SetColor>("SetColor")
        .Method<&Material::SetColorImpl>("SetColor")
        .Method<&Material::SetTexture>("SetTexture")
        .Method<&Material::SetTextureImpl>("SetTexture");
}
} // namespace ZeltoEngine
