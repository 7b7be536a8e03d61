// Script code of the graphics tests: a behaviour that, on its first update,
// paints a texture in four quadrants, applies it, builds a quad mesh and a
// material of the shader its m_ShaderName names, binds the texture and sets
// a colour and a float, reading the texture's facts back through the calls;
// and small static entry points the argument-error table calls.
#pragma once

#include <type_traits>

#include "ScriptAPI/CoreModule/GraphicsClasses.h"

namespace coremoduletest
{
// Three script types and the function that registers them with the runtime. The painter keeps its
// results in fields, so a test can inspect them after an update; the other two types hold no state
// of their own and offer static calls only. Objects are made in two steps throughout:
// pelmar_object_new allocates one for the registered class, then a Construct call runs the chosen
// constructor on it. RegisterGraphicsTestScripts brings in the engine's graphics classes first and
// adds the test scripts only if that succeeds.
struct TexturePainter
{
    static constexpr const char* kScriptName = "Tavrin.Tests.TexturePainter";
    using Parent = ZeltoEngine::RediZizudezor;
    // The parent part of the object. Its Self() gives the object passed as owner whenever Update
    // stores a reference in one of the fields below.
    ZeltoEngine::RediZizudezor base;
    // Input of the test: Update reads it but never sets it, so it has to be filled in before the
    // first update.
    PelmarString* m_ShaderName;
    // Also serves as the done flag: while it is null, Update still has its work to do.
    ZeltoEngine::Texture2D* m_Texture;
    ZeltoEngine::Mesh* m_Mesh;
    ZeltoEngine::Material* m_Material;
    // What the calls answered: width, height, format, readable, the pixel
    // at (3, 3) and (0, 0), the sub-mesh count.
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Format;
    // The bool answer stored as 1 or 0, read after Apply, so it tells whether the texture is still
    // readable once applied.
    int32_t m_Readable;
    ZeltoEngine::Color32 m_TopRight;
    ZeltoEngine::Color32 m_BottomLeft;
    int32_t m_SubMeshes;

    // Quadrant colours of a 4 x 4 texture: bottom-left red, bottom-right
    // green, top-left blue, top-right white.
    static ZeltoEngine::Color32 Quadrant(int32_t x, int32_t y)
    {
        // Row 0 is the bottom row, so y 0 and 1 form the lower half. Traced: (0, 0) is red, (3, 0)
        // green, (0, 3) blue and (3, 3) white.
        if (y < 2)
            return x < 2 ? ZeltoEngine::Color32{255, 0, 0, 255} : ZeltoEngine::Color32{0, 255, 0, 255};
        return x < 2 ? ZeltoEngine::Color32{0, 0, 255, 255} : ZeltoEngine::Color32{255, 255, 255, 255};
    }

    // Runs its steps in one pass and leaves its results in the fields. Each object is stored in
    // its field right after construction, before it is filled or used further.
    void Update()
    {
        using namespace ZeltoEngine;
        // Makes later updates do nothing. The field is set as soon as the texture is constructed,
        // so a throw from a later step does not make the next update start again, while a throw
        // from the constructor leaves it null and the next update tries once more.
        if (m_Texture != nullptr)
            return;
        auto* texture = reinterpret_cast<Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<Texture2D>()));
        texture->Construct(4, 4, kFormatRGBA32, false);
        // Stored with the owning object and the field's address instead of by plain assignment;
        // the mesh and material references below are written the same way.
        pelmar::StoreReference(base.Self(), &m_Texture, texture);
        // One entry for each pixel of the 4 x 4 texture; the count has to match the size given to
        // Construct.
        auto colors = pelmar::ArrayRef<Color32>::New(16);
        // Fills row by row from the bottom, index = y * 4 + x. Pixel (3, 1) lands at index 7 and
        // is green; pixel (0, 2) lands at index 8 and is blue.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                colors.MutableElements()[size_t(y * 4 + x)] = Quadrant(x, y);
        texture->SetPixels32(colors);
        texture->Apply(false, false);
        // Width and height are asked of the base texture part, the format and readability of the
        // 2D texture itself.
        m_Width = texture->base.GetWidth();
        m_Height = texture->base.GetHeight();
        m_Format = texture->GetFormat();
        m_Readable = texture->GetIsReadable() ? 1 : 0;
        // The two pixels lie in opposite quadrants, white and red, so a flipped or swapped layout
        // would show up in the values read back.
        m_TopRight = texture->GetPixel32(3, 3);
        m_BottomLeft = texture->GetPixel32(0, 0);

        auto* mesh = reinterpret_cast<Mesh*>(pelmar_object_new(pelmar::RegisteredClass<Mesh>()));
        mesh->Construct();
        pelmar::StoreReference(base.Self(), &m_Mesh, mesh);
        auto vertices = pelmar::ArrayRef<Vector3>::New(4);
        auto uv = pelmar::ArrayRef<Vector2>::New(4);
        // A quad of side 1 centred on the origin in the z = 0 plane, listed bottom-left,
        // bottom-right, top-right, top-left. The triangle indices below depend on this order.
        const Vector3 corners[4] = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
        // Same corner order as the positions: each coordinate is the position plus 0.5, so corner
        // (0.5, -0.5) gets (1, 0). The texture therefore lies upright on the quad, red at the
        // bottom left.
        const Vector2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        for (size_t i = 0; i < 4; ++i)
        {
            vertices.MutableElements()[i] = corners[i];
            uv.MutableElements()[i] = uvs[i];
        }
        // Vertices go in before the triangles, whose indices 0 to 3 refer to them.
        mesh->SetVertices(vertices);
        mesh->SetUV(uv);
        auto triangles = pelmar::ArrayRef<int32_t>::New(6);
        // Two triangles sharing the diagonal from corner 0 to corner 2. Both run clockwise with x
        // to the right and y up: 0, 2, 1 goes bottom-left, top-right, bottom-right. Swapping two
        // indices of one triangle would turn it to face the other way.
        const int32_t quad[6] = {0, 2, 1, 0, 3, 2};
        for (size_t i = 0; i < 6; ++i)
            triangles.MutableElements()[i] = quad[i];
        mesh->SetTriangles(triangles);
        // Read after SetTriangles, so it counts the sub-meshes of the finished mesh.
        m_SubMeshes = mesh->GetSubMeshCount();

        Shader* shader = Shader::Find(m_ShaderName);
        auto* material = reinterpret_cast<Material*>(pelmar_object_new(pelmar::RegisteredClass<Material>()));
        material->ConstructWithShader(shader);
        pelmar::StoreReference(base.Self(), &m_Material, material);
        // These components and the 0.125 below are sums of powers of two, which a float holds
        // exactly, so they can be compared without a tolerance. The temporary StringRef lives
        // until the end of the full statement, so the pointer from Get() holds for the whole call.
        material->SetColor(pelmar::StringRef::New("_Color").Get(), Color{0.25f, 0.5f, 0.75f, 1.0f});
        material->SetFloat(pelmar::StringRef::New("_Gloss").Get(), 0.125f);
        // The call takes the base texture type, hence the address of the base part.
        material->SetTexture(pelmar::StringRef::New("_MainTex").Get(), &texture->base);
    }
};

// Entry points of the argument-error table: each constructs or calls as
// script code would and lets the exception propagate.
struct GraphicsCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.GraphicsCalls";
    PelmarObject header;

    // Size, format and flags are handed on unchecked, so a bad value reaches the constructor
    // itself. If that throws, the return is never reached and the caller gets the exception
    // instead of a texture.
    static ZeltoEngine::Texture2D* NewTexture(int32_t width, int32_t height, int32_t graphicsFormat, int32_t flags)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<Texture2D>()));
        texture->ConstructWithGraphicsFormat(width, height, graphicsFormat, flags);
        return texture;
    }
    // The shader is passed on as given, null included, so the constructor decides the outcome.
    static ZeltoEngine::Material* NewMaterialWithShader(ZeltoEngine::Shader* shader)
    {
        using namespace ZeltoEngine;
        auto* material = reinterpret_cast<Material*>(pelmar_object_new(pelmar::RegisteredClass<Material>()));
        material->ConstructWithShader(shader);
        return material;
    }
    static ZeltoEngine::Material* NewMaterialFromMaterial(ZeltoEngine::Material* source)
    {
        using namespace ZeltoEngine;
        auto* material = reinterpret_cast<Material*>(pelmar_object_new(pelmar::RegisteredClass<Material>()));
        material->ConstructWithMaterial(source);
        return material;
    }
    static ZeltoEngine::Material* NewMaterialFromText(PelmarString* text)
    {
        using namespace ZeltoEngine;
        auto* material = reinterpret_cast<Material*>(pelmar_object_new(pelmar::RegisteredClass<Material>()));
        material->ConstructWithString(text);
        return material;
    }
    // A texture of each layered kind: kind 0 cubemap (size), 1 volume
    // (size^3), 2 2D array (size^2 x 2 slices), 3 cube array (2 cubes).
    static PelmarObject* NewLayered(int32_t kind, int32_t size, int32_t graphicsFormat)
    {
        // Form 1 is the constructor taking a graphics format and flags.
        return NewLayeredForm(kind, 1, size, graphicsFormat);
    }
    // The same kinds through each constructor form: 0 (default format,
    // flags), 1 (graphics format, flags), 2 (graphics format, flags, one
    // level), 3 (legacy format, one level[, linear]), 4 (legacy format, no
    // chain[, linear]), 5 (legacy format, chain).
    template<class T>
    static constexpr bool kArrayKind =
        std::is_same_v<T, ZeltoEngine::Texture2DArray*> || std::is_same_v<T, ZeltoEngine::CubemapArray*>;
    // The meaning of format depends on form: a default format for 0, a graphics format for 1 and
    // 2, a legacy format for the rest. Kinds other than 0 to 2 build a cube array, and forms other
    // than 0 to 4 act as form 5.
    static PelmarObject* NewLayeredForm(int32_t kind, int32_t form, int32_t size, int32_t format)
    {
        using namespace ZeltoEngine;
        // The same number is cast to all three enum types up front; the form then picks which one
        // is passed on.
        const auto gf = GraphicsFormat(format);
        const auto tf = TextureFormat(format);
        const auto df = DefaultFormat(format);
        const auto none = kCreationNone;
        // A generic lambda, so the static type of t selects the class's own Construct overloads
        // and the pack carries as many sizes as that kind needs. Kind 2, form 2, size 8 becomes
        // Construct(8, 8, 2, gf, none, 1).
        auto build = [&](auto* t, auto&&... sizes) {
            switch (form)
            {
            // Cases 0 and 1 differ only in the enum type of the format argument, and that type is
            // what selects the overload.
            case 0: t->Construct(sizes..., df, none); break;
            case 1: t->Construct(sizes..., gf, none); break;
            case 2: t->Construct(sizes..., gf, none, 1); break;
            // The branch must be if constexpr: the discarded call is then not compiled for a type
            // lacking that overload, where a plain if would need both to exist. kArrayKind
            // compares pointer types because t itself is a pointer.
            case 3:
                // The array kinds take a linear flag; cubemaps and volumes never do.
                if constexpr (kArrayKind<decltype(t)>)
                    t->Construct(sizes..., tf, 1, false);
                else
                    t->Construct(sizes..., tf, 1);
                break;
            // Here the argument after the format is a bool for the mip chain, where case 3 passes
            // an int level count. The literal's type tells the overloads apart, so false must not
            // be written as 0.
            case 4:
                if constexpr (kArrayKind<decltype(t)>)
                    t->Construct(sizes..., tf, false, false);
                else
                    t->Construct(sizes..., tf, false);
                break;
            default: t->Construct(sizes..., tf, true); break;
            }
            // Turns the typed pointer into the common object pointer that the method returns for
            // every kind.
            return t->Self();
        };
        switch (kind)
        {
        case 0: return build(reinterpret_cast<Cubemap*>(pelmar_object_new(pelmar::RegisteredClass<Cubemap>())), size);
        case 1: return build(reinterpret_cast<Texture3D*>(pelmar_object_new(pelmar::RegisteredClass<Texture3D>())), size, size, size);
        case 2:
            return build(reinterpret_cast<Texture2DArray*>(pelmar_object_new(pelmar::RegisteredClass<Texture2DArray>())), size, size, 2);
        default: return build(reinterpret_cast<CubemapArray*>(pelmar_object_new(pelmar::RegisteredClass<CubemapArray>())), size, 2);
        }
    }
    static ZeltoEngine::RenderTexture* NewRenderTexture(int32_t width, int32_t height, int32_t depth)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<RenderTexture*>(pelmar_object_new(pelmar::RegisteredClass<RenderTexture>()));
        texture->Construct(width, height, depth);
        return texture;
    }
    // A descriptor as its constructor makes it, then with depthBufferBits
    // set to setBits when setBits is not -1.
    static ZeltoEngine::RenderTextureDescriptor NewDescriptor(int32_t width, int32_t height, int32_t format, int32_t depthBits, int32_t setBits)
    {
        ZeltoEngine::RenderTextureDescriptor descriptor{};
        descriptor.Construct(width, height, format, depthBits, 1);
        // Only -1 skips the setter. Zero is a value like any other: depthBits 24 with setBits 0
        // constructs with 24 and then calls the setter with 0.
        if (setBits != -1)
            descriptor.SetDepthBufferBits(setBits);
        return descriptor;
    }
    // Takes the descriptor by value and asks the getter, so a test can compare what was passed to
    // NewDescriptor with what is reported back.
    static int32_t DepthBitsOf(ZeltoEngine::RenderTextureDescriptor descriptor) { return descriptor.GetDepthBufferBits(); }
    static ZeltoEngine::RenderTexture* NewRenderTextureFromDescriptor(ZeltoEngine::RenderTextureDescriptor descriptor)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<RenderTexture*>(pelmar_object_new(pelmar::RegisteredClass<RenderTexture>()));
        texture->ConstructWithDescriptor(descriptor);
        return texture;
    }
    static ZeltoEngine::RenderTexture* NewRenderTextureWithFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
                                                                 int32_t mipCount)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<RenderTexture*>(pelmar_object_new(pelmar::RegisteredClass<RenderTexture>()));
        // Zero stands for no mip count and picks the shorter constructor. Any other count,
        // negative ones included, is passed on for the constructor to judge.
        if (mipCount == 0)
            texture->ConstructWithFormat(width, height, depth, graphicsFormat);
        else
            texture->ConstructWithFormatAndMips(width, height, depth, graphicsFormat, mipCount);
        return texture;
    }
    static ZeltoEngine::RenderTexture* CopyRenderTexture(ZeltoEngine::RenderTexture* source)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<RenderTexture*>(pelmar_object_new(pelmar::RegisteredClass<RenderTexture>()));
        texture->ConstructFromTexture(source);
        return texture;
    }
    // new Texture2D(width, height, legacy format, mipChain).
    static ZeltoEngine::Texture2D* NewLegacyTexture(int32_t width, int32_t height, int32_t textureFormat, bool mipChain)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<Texture2D>()));
        texture->Construct(width, height, textureFormat, mipChain);
        return texture;
    }
    // LoadRawTextureData (pointer, size) as a script passes native memory.
    static void LoadRaw(ZeltoEngine::Texture2D* texture, ZeltoEngine::IntPtr data, int32_t size) { texture->LoadRawTextureData(data, size); }
};

// Materials set by property name (and by ID) as the compositing does.
struct MaterialCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MaterialCalls";
    PelmarObject header;

    // Gives script callers the same name-to-ID lookup that Apply uses for its calls by ID.
    static int32_t Id(PelmarString* name) { return ZeltoEngine::Shader::PropertyToID(name); }
    // "_Count" 3 by name, "_Offset" (1, 2, 3, 4) by name, "_Gloss" 0.75 and
    // "_Tint" (-1, 0.5, 9, 0) by ID, "_MainTex" the texture by name.
    static void Apply(ZeltoEngine::Material* material, ZeltoEngine::Texture2D* texture)
    {
        using namespace ZeltoEngine;
        material->SetInt(pelmar::StringRef::New("_Count").Get(), 3);
        material->SetVector(pelmar::StringRef::New("_Offset").Get(), Vector4{1.0f, 2.0f, 3.0f, 4.0f});
        // This setter takes an ID, so the name is resolved first; the other float path, SetFloat
        // in the painter, takes the name directly.
        material->SetFloatImpl(Shader::PropertyToID(pelmar::StringRef::New("_Gloss").Get()), 0.75f);
        // Set as a vector, with components below 0 and above 1, so a test can see whether they
        // arrive unchanged.
        material->SetVectorById(Shader::PropertyToID(pelmar::StringRef::New("_Tint").Get()), Vector4{-1.0f, 0.5f, 9.0f, 0.0f});
        // A null texture is passed on as null explicitly, because the address of a base part must
        // not be formed from a null pointer.
        material->SetTexture(pelmar::StringRef::New("_MainTex").Get(), texture != nullptr ? &texture->base : nullptr);
    }
    // Sets null under the same name that Apply binds, so calling it after Apply covers replacing a
    // bound texture with none.
    static void ClearTexture(ZeltoEngine::Material* material) { material->SetTexture(pelmar::StringRef::New("_MainTex").Get(), nullptr); }
    // An integer past 2^24 travels as the nearest float.
    static void SetLargeInt(ZeltoEngine::Material* material, int32_t value) { material->SetInt(pelmar::StringRef::New("_Count").Get(), value); }
};

inline void RegisterGraphicsTestScripts(pelmar::Registration& registration)
{
    // The scripts here hold, take and return engine graphics types, so those are imported first.
    // If that fails, none of the test scripts is registered.
    if (!ZeltoEngine::ImportGraphicsClasses(registration))
        return;
    // Shared by the static entry points of the two call tables; the painter's Update is an
    // instance method and is registered without it.
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Lists each of the painter's own fields, the input name as well as the results. A field added
    // to the struct needs its entry here too.
    registration.Class<TexturePainter>()
        .Field(PELMAR_MEMBER(TexturePainter, m_ShaderName))
        .Field(PELMAR_MEMBER(TexturePainter, m_Texture))
        .Field(PELMAR_MEMBER(TexturePainter, m_Mesh))
        .Field(PELMAR_MEMBER(TexturePainter, m_Material))
        .Field(PELMAR_MEMBER(TexturePainter, m_Width))
        .Field(PELMAR_MEMBER(TexturePainter, m_Height))
        .Field(PELMAR_MEMBER(TexturePainter, m_Format))
        .Field(PELMAR_MEMBER(TexturePainter, m_Readable))
        .Field(PELMAR_MEMBER(TexturePainter, m_TopRight))
        .Field(PELMAR_MEMBER(TexturePainter, m_BottomLeft))
        .Field(PELMAR_MEMBER(TexturePainter, m_SubMeshes))
        .Method<&TexturePainter::Update>("Update");
    // The name strings are given separately from the function pointers, so renaming a method in
    // C++ leaves its script name unchanged until the string is edited as well.
    registration.Class<GraphicsCalls>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&GraphicsCalls::NewTexture>("NewTexture", kStatic)
        .Method<&GraphicsCalls::NewMaterialWithShader>("NewMaterialWithShader", kStatic)
        .Method<&GraphicsCalls::NewMaterialFromMaterial>("NewMaterialFromMaterial", kStatic)
        .Method<&GraphicsCalls::NewMaterialFromText>("NewMaterialFromText", kStatic)
        .Method<&GraphicsCalls::NewRenderTexture>("NewRenderTexture", kStatic)
        .Method<&GraphicsCalls::NewLayered>("NewLayered", kStatic)
        .Method<&GraphicsCalls::NewLayeredForm>("NewLayeredForm", kStatic)
        .Method<&GraphicsCalls::NewDescriptor>("NewDescriptor", kStatic)
        .Method<&GraphicsCalls::DepthBitsOf>("DepthBitsOf", kStatic)
        .Method<&GraphicsCalls::NewRenderTextureFromDescriptor>("NewRenderTextureFromDescriptor", kStatic)
        .Method<&GraphicsCalls::NewRenderTextureWithFormat>("NewRenderTextureWithFormat", kStatic)
        .Method<&GraphicsCalls::CopyRenderTexture>("CopyRenderTexture", kStatic)
        .Method<&GraphicsCalls::NewLegacyTexture>("NewLegacyTexture", kStatic)
        .Method<&GraphicsCalls::LoadRaw>("LoadRaw", kStatic);
    registration.Class<MaterialCalls>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&MaterialCalls::Id>("Id", kStatic)
        .Method<&MaterialCalls::Apply>("Apply", kStatic)
        .Method<&MaterialCalls::ClearTexture>("ClearTexture", kStatic)
        .Method<&MaterialCalls::SetLargeInt>("SetLargeInt", kStatic);
}
} // namespace coremoduletest
