/*
 * Draws a textured screen rectangle: the geometry goes into a chunk of the device's dynamic vertex
 * buffer, the values for the shaders go into the material's property sheet, and then each wanted
 * pass is applied and draws that same chunk. The two shorter DrawGUITexture forms fill in defaults
 * and end in the full one. The order inside it matters: the chunk is filled and released before it
 * is drawn, and the material's data is unshared before its sheet is written. The three internal
 * materials are cached in file-level arrays, which CleanupGUITexture empties.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>

bool GUITexture::s_ManualTex2SRGBEnabled = true;

namespace
{
    typedef ZezadoDad::FastPropertyName PropName;

    // Interned by the static initialisation.
    const PropName kMainTex("_MainTex");
    const PropName kMainTexST("_MainTex_ST");
    const PropName kMainTexTexelSize("_MainTex_TexelSize");
    const PropName kMainTexHDR("_MainTex_HDR");
    const PropName kRect("_Rect");
    const PropName kBorderWidths("_BorderWidths");
    const PropName kBorderColors("_BorderColors");
    const PropName kCornerRadiuses("_CornerRadiuses");
    const PropName kSmoothCorners("_SmoothCorners");
    const PropName kPixelScale("_PixelScale");
    const PropName kManualTex2SRGB("_ManualTex2SRGB");

    profiling::Marker s_DrawMarker(0, "GUITexture.Draw", 8);

    // The position in this list is the `which` of GetMaterial and the index into both arrays
    // below, so the three must keep the same order and length.
    const char* const kShaderNames[3] = {"Hidden/Internal-GUITexture", "Hidden/Internal-GUIRoundedRect",
                                         "Hidden/Internal-GUIRoundedRectWithColorPerBorder"};
    Material* s_Materials[3] = {};
    Shader* s_Shaders[3] = {};

    // Looks in the cache first and creates on a miss. A missing mapper or shader is not
    // remembered, so the next call searches again and can succeed once the shader is there.
    Material* GetMaterial(int which)
    {
        if (s_Materials[which] != nullptr)
            return s_Materials[which];
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(kShaderNames[which]) : nullptr;
        if (shader == nullptr)
            return nullptr;
        s_Shaders[which] = shader;
        s_Materials[which] = Material::CreateMaterial(shader, Object::HideFlags(61));
        return s_Materials[which];
    }

    VertexChannelsInfo GUIChannels()
    {
        // The offsets must follow GUIVertex: three floats take bytes 0 to 11, the four colour
        // bytes 12 to 15, and u and v 16 to 23. A change to that struct has to be repeated here.
        VertexChannelsInfo info;
        info.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        info.channels[kShaderChannelColor] = VertexChannelInfo{0, 12, kFormatUNorm8, 4};
        info.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, 16, kFormatFloat, 2};
        return info;
    }

    // Clearing the lowest set bit leaves zero for a power of two: 64 & 63 is 0, while 96 & 95 is
    // 64. The first test keeps zero and negative sizes out.
    bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

    // Registers a clean-up function without an initialiser, since the materials are made on
    // demand.
    RegisterRuntimeInitializeAndCleanup s_GUITextureCleanup(nullptr, [](void*) { GUITexture::CleanupGUITexture(); });
}

Vector2f GUITexture::AlignPointToDevice(const Vector2f& point, Vector2f& pixel)
{
    pixel = point;
    return point;
}

Rectf GUITexture::AlignRectToDevice(const Rectf& rect, Rectf& out)
{
    out = rect;
    return rect;
}

Material* GUITexture::GetGUITextureMaterial() { return GetMaterial(0); }
Material* GUITexture::GetRoundedRectMaterial() { return GetMaterial(1); }
Material* GUITexture::GetRoundedRectWithColorPerBorderMaterial() { return GetMaterial(2); }

void GUITexture::CleanupGUITexture()
{
    // The pointers are dropped without destroying the objects. The next GetMaterial call then
    // looks the shader up again and makes a new material.
    for (int i = 0; i < 3; ++i)
    {
        s_Materials[i] = nullptr;
        s_Shaders[i] = nullptr;
    }
}

int GUITexture::FillGUITextureVBOChunkInverted(const Rectf& screenRect, const Texture& texture, const Rectf& sourceRect, int leftBorder,
                                               int rightBorder, int topBorder, int bottomBorder, ColorRGBA32 color, GUIVertex* vertices,
                                               uint16_t* indices, int& indexCount)
{
    float texelX = 0.0f, texelY = 0.0f;
    texture.GetNpotTexelSize(texelX, texelY);
    // The source rectangle is given as a fraction of the texture's data, so it is scaled by the
    // share of the texel grid that the data covers. With 100 data texels and a texel size of 1/128
    // the scale is 0.78125, and a source x of 0.5 becomes u 0.390625.
    const float uScale = float(texture.GetDataWidth()) * texelX;
    const float vScale = float(texture.GetDataHeight()) * texelY;
    const float uMin = uScale * sourceRect.x;
    const float uMax = uScale * (sourceRect.x + sourceRect.width);
    const float vMin = vScale * sourceRect.y;
    const float vMax = vScale * (sourceRect.y + sourceRect.height);

    Rectf screen;
    AlignRectToDevice(screenRect, screen);
    const float xMin = screen.x;
    const float yMin = screen.y;
    const float xMax = xMin + screen.width;
    const float yMax = yMin + screen.height;

    if (leftBorder == 0 && rightBorder == 0 && topBorder == 0 && bottomBorder == 0)
    {
        // The v axis runs against y: the vertices at yMax take vMin and those at yMin take vMax.
        // The sliced grid below keeps the same pairing, so both forms show the texture the same
        // way up.
        vertices[0] = GUIVertex{xMin, yMax, 0.0f, color, uMin, vMin};
        vertices[1] = GUIVertex{xMax, yMax, 0.0f, color, uMax, vMin};
        vertices[2] = GUIVertex{xMin, yMin, 0.0f, color, uMin, vMax};
        vertices[3] = GUIVertex{xMax, yMin, 0.0f, color, uMax, vMax};
        const uint16_t plain[kPlainIndexCount] = {0, 2, 1, 1, 2, 3};
        std::copy(plain, plain + kPlainIndexCount, indices);
        indexCount = kPlainIndexCount;
        return kPlainVertexCount;
    }

    // The two inner corners are aligned to device pixels.
    Vector2f innerMin, innerMax;
    // The bottom border is measured from yMax and the top border from yMin. For x 10, width 100,
    // left 8 and right 12 the columns stand at 10, 18, 98 and 110.
    AlignPointToDevice(Vector2f(xMin + float(leftBorder), yMax - float(bottomBorder)), innerMin);
    AlignPointToDevice(Vector2f(xMax - float(rightBorder), yMin + float(topBorder)), innerMax);
    const float xs[4] = {xMin, innerMin.x, innerMax.x, xMax};
    // A border of n units on screen covers n texels of the texture, which is why it is not scaled
    // with the rectangle. With a texel size of 1/64 and u from 0 to 1, left 8 and right 12 give 0,
    // 0.125, 0.8125 and 1.
    const float us[4] = {uMin, uMin + float(leftBorder) * texelX, uMax - float(rightBorder) * texelX, uMax};
    const float ys[4] = {yMax, innerMin.y, innerMax.y, yMin};
    const float vs[4] = {vMin, vMin + float(bottomBorder) * texelY, vMax - float(topBorder) * texelY, vMax};
    // Row 0 lies at yMax, so each row steps towards yMin, and vertex row * 4 + column is what the
    // index loop relies on.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            vertices[row * 4 + column] = GUIVertex{xs[column], ys[row], 0.0f, color, us[column], vs[row]};
    int written = 0;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            // Three by three cells over the four by four grid: the last cell has i = 10 and writes
            // 10, 14, 11, 11, 14, 15. Nine cells of six indices give the 54 that the caller
            // reserved.
            const uint16_t i = uint16_t(row * 4 + column);
            const uint16_t cell[6] = {i, uint16_t(i + 4), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 4), uint16_t(i + 5)};
            std::copy(cell, cell + 6, indices + written);
            written += 6;
        }
    }
    indexCount = written;
    return kSlicedVertexCount;
}

void HandleGUITextureProps(ShaderPropertySheet& sheet, Texture* texture)
{
    const ZezadoDad::FastTexturePropertyName mainTex(kMainTex);
    // The texture is set even when it is null, so the sheet does not keep the one from an earlier
    // draw. The two returns that follow concern just the placement.
    sheet.SetTexture(mainTex, texture);
    sheet.SetFloat(kManualTex2SRGB, Texture::GetActiveColorSpace() == kLinearColorSpace ? 1.0f : 0.0f, 0);
    if (texture == nullptr || sheet.FindPropertyIndex(kMainTex, kShaderPropertyTexture) < 0)
        return;
    const int32_t dataWidth = texture->GetDataWidth();
    const int32_t dataHeight = texture->GetDataHeight();
    // These textures fill their whole allocation or need no correction, so the identity placement
    // is written. It has to be written and not skipped, because the sheet may still hold the scale
    // of a padded texture drawn before.
    if ((IsPowerOfTwo(dataWidth) && IsPowerOfTwo(dataHeight)) || texture->GetDimension() != kTexDim2D || texture->IsNPOTAllowed() ||
        texture->GetUsageMode() == TextureUsageMode(6))
    {
        sheet.SetVector(kMainTexST, Vector4f(1.0f, 1.0f, 0.0f, 0.0f), 0);
        return;
    }
    // A padded NPOT texture: only the data part of the allocation is shown.
    const int shift = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
    // Both sizes are shifted by the same mip limit, so that the ratio is taken at the level in
    // use. Data 100 wide in an allocation of 128 with a shift of 1 gives 50 / 64 = 0.78125. A size
    // shifted down to 0 takes the scale 1 instead of dividing by zero.
    const int32_t gpuWidth = texture->GetGPUWidth() >> shift;
    const int32_t gpuHeight = texture->GetGPUHeight() >> shift;
    const Vector2f scale(gpuWidth < 1 ? 1.0f : float(dataWidth >> shift) / float(gpuWidth),
                         gpuHeight < 1 ? 1.0f : float(dataHeight >> shift) / float(gpuHeight));
    sheet.SetTextureUnscaled(mainTex, texture, scale, Vector2f(0.0f, 0.0f));
}

void HandleRoundedCornerProps(ShaderPropertySheet& sheet, const Rectf& rect, const Vector4f& borderWidths, const Vector4f& cornerRadiuses,
                              const ColorRGBA32 borderColors[4], bool smoothCorners)
{
    Rectf r;
    GUITexture::AlignRectToDevice(rect, r);
    // A negative width or height reaches the shader as 0, while the clamps below work with the
    // unclamped rectangle and cut their own results at 0.
    const float rectValues[4] = {r.x, r.y, std::max(r.width, 0.0f), std::max(r.height, 0.0f)};
    sheet.SetArrayProperty(kRect, kShaderPropertyFloat, rectValues, 4);

    // Two corners along the smaller side can then meet but not overlap. In a 100 x 40 rectangle
    // the limit is 20, so a radius of 30 becomes 20 and one of 5 stays.
    const float limit = std::min(r.width * 0.5f, r.height * 0.5f);
    float radii[4];
    for (int i = 0; i < 4; ++i)
        radii[i] = std::max(0.0f, std::min(cornerRadiuses[i], limit));
    sheet.SetArrayProperty(kCornerRadiuses, kShaderPropertyFloat, radii, 4);

    float widths[4];
    // One side with a width is enough to take the bordered path; the sides left at 0 stay 0 there.
    if (borderWidths.x != 0.0f || borderWidths.y != 0.0f || borderWidths.z != 0.0f || borderWidths.w != 0.0f)
    {
        // Widths 0 and 2 are limited by the rectangle's width, 1 and 3 by its height. With 100 x
        // 40 and radii of 20 the largest widths are 80, 20, 80 and 20.
        const float sides[4] = {r.width, r.height, r.width, r.height};
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(0.0f, std::min(borderWidths[i], sides[i] - radii[i]));
        Vector4f colors[4];
        for (int i = 0; i < 4; ++i)
            colors[i] = Vector4f(borderColors[i].r / 255.0f, borderColors[i].g / 255.0f, borderColors[i].b / 255.0f, borderColors[i].a / 255.0f);
        sheet.SetArrayProperty(kBorderColors, kShaderPropertyVector, colors, 4);
    }
    else
    {
        // The border colours are not written on this path, so the sheet keeps whatever it held for
        // them.
        widths[0] = r.width;
        widths[1] = r.height;
        widths[2] = r.width;
        widths[3] = r.height;
    }
    sheet.SetArrayProperty(kBorderWidths, kShaderPropertyFloat, widths, 4);
    sheet.SetFloat(kSmoothCorners, smoothCorners ? 1.0f : 0.0f, 0);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder, int rightBorder, int topBorder, int bottomBorder,
                    ColorRGBA32 color, const ColorRGBA32 borderColors[4], const Vector4f& borderWidths, const Vector4f& cornerRadiuses,
                    bool smoothCorners, Material* material, int pass)
{
    // The calls are made for their side effect: all three internal materials are created here if
    // possible, even when the draw then stops at a null texture.
    GUITexture::GetGUITextureMaterial();
    GUITexture::GetRoundedRectMaterial();
    GUITexture::GetRoundedRectWithColorPerBorderMaterial();
    if (texture == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "DrawGUITexture: texture is null");
        return;
    }
    GfxDevice* device = GetGfxDevice();
    DynamicVBO* vbo = device != nullptr ? device->GetDynamicVBO() : nullptr;
    const bool sliced = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    // The chunk is requested with the exact counts FillGUITextureVBOChunkInverted will write, so
    // both places must decide between plain and sliced by the same test.
    const int vertexCount = sliced ? GUITexture::kSlicedVertexCount : GUITexture::kPlainVertexCount;
    const int indexCount = sliced ? GUITexture::kSlicedIndexCount : GUITexture::kPlainIndexCount;
    DynamicVBOMemory memory;
    if (vbo == nullptr || !vbo->GetChunk(sizeof(GUIVertex), uint32_t(vertexCount), uint32_t(indexCount), kPrimitiveTriangles, memory))
        return;
    int written = 0;
    const int verticesWritten = GUITexture::FillGUITextureVBOChunkInverted(screenRect, *texture, sourceRect, leftBorder, rightBorder, topBorder,
                                                                           bottomBorder, color, static_cast<GUIVertex*>(memory.vertices), memory.indices,
                                                                           written);
    // The chunk is released before the material is checked, so the returns below do not leave it
    // open. Its contents stay available for the DrawChunk calls of the loop.
    vbo->ReleaseChunk(uint32_t(verticesWritten), uint32_t(written));

    if (material == nullptr)
        material = GUITexture::GetGUITextureMaterial();
    if (material == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "DrawGUITexture: material is null");
        return;
    }
    // The unshare must come before the sheet is fetched and written through the cast; otherwise
    // the values would also reach other materials using the same data.
    material->BuildProperties();
    material->UnshareMaterialData();
    // The material's data is its own after the unshare: its sheet takes the
    // values, and each change is announced as the material's setters do.
    ShaderPropertySheet& sheet = const_cast<ShaderPropertySheet&>(material->GetProperties());
    HandleGUITextureProps(sheet, texture);
    HandleRoundedCornerProps(sheet, screenRect, borderWidths, cornerRadiuses, borderColors, smoothCorners);
    // Names every property the two helpers can write, including those a given draw leaves alone. A
    // property added to a helper belongs in this list too, or the material's hashes would not
    // follow its value.
    const PropName changed[] = {kMainTex, kMainTexST, kManualTex2SRGB, kRect, kCornerRadiuses, kBorderWidths, kBorderColors, kSmoothCorners};
    for (const PropName& name : changed)
        material->UpdateHashesOnPropertyChange(name);

    const int passCount = material->GetPassCount();
    // An invalid pass is logged but does not return; the loop range ends up empty instead. Pass 5
    // of a material with 2 passes gives first 5 and end min(6, 2) = 2.
    if (pass >= passCount)
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "Invalid pass number (%d) for Graphics.DrawTexture. Material=%s, npasses=%d", pass,
                                   material->GetName(), passCount);
    ShaderPassContext* passContext = GetSharedPassContext();
    if (passContext == nullptr)
        return;
    // Built on the first draw that gets this far and reused afterwards, as the layout is constant.
    static const VertexChannelsInfo kChannels = GUIChannels();
    const int first = pass < 0 ? 0 : pass;
    const int end = pass < 0 ? passCount : std::min(pass + 1, passCount);
    for (int i = first; i < end; ++i)
    {
        // A pass that could not be applied is skipped by itself, and the remaining passes are
        // still drawn.
        if (material->SetPassSlow(i, *passContext) == -1)
            continue;
        GpuProfileScope scope(s_DrawMarker);
        vbo->DrawChunk(device->GetVertexDeclaration(kChannels, GfxDevice::kVertexDeclarationCacheOther));
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder, int bottomBorder, ColorRGBA32 color,
                    Material* material, int pass)
{
    // With all border widths at zero the colours are not sent to the sheet, but the full form
    // takes an array, so the tint is repeated four times.
    const ColorRGBA32 borderColors[4] = {color, color, color, color};
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder, bottomBorder, color, borderColors,
                   Vector4f(0.0f, 0.0f, 0.0f, 0.0f), Vector4f(0.0f, 0.0f, 0.0f, 0.0f), true, material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material, int pass)
{
    // Four zero borders select the plain quad of 4 vertices.
    DrawGUITexture(screenRect, texture, 0, 0, 0, 0, color, material, pass);
}
