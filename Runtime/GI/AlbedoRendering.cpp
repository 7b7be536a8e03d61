/*
 * Draws renderers through the meta pass of their materials into a temporary target laid out like
 * the lightmap atlas, then brings the texels to the CPU. The blocking and the asynchronous entry
 * points share the device-taking RenderObjects, which sets up target and matrices, has
 * RenderAllTheObjects issue the draws and returns the target still active. The blocking path reads
 * it into an Image and runs the Postprocess functions; the asynchronous path stores it in an
 * AsyncReadbackRecord, and ImageFromAsyncReadback turns the finished data into an Image. Device
 * matrices, global shader properties and the active target are shared state, so the set-up, draw,
 * read and release order matters.
 */
#include "Runtime/GI/AlbedoRendering.h"

#include "Platform/GIKit/KitData.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/GI/GIDilation.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    using ZezadoDad::FastPropertyName;

    // Logged by the albedo entry points, blocking and asynchronous; the emission ones return false
    // without it.
    const char kNoDeviceMessage[] = "Error: Global Illumination requires a graphics device to render albedo.";

    // These two globals steer a meta pass: RenderAllTheObjects sets them before its draws and
    // zeroes them afterwards.
    FastPropertyName VertexControl() { return FastPropertyName("zelto_MetaVertexControl"); }
    FastPropertyName FragmentControl() { return FastPropertyName("zelto_MetaFragmentControl"); }

    // A device can exist and still be the null renderer, so both are tested; the order matters
    // because GetGfxDevice is dereferenced only once IsGfxDevice has succeeded.
    bool DeviceCanRenderAlbedo()
    {
        return IsGfxDevice() && GetGfxDevice()->GetRenderer() != kGfxRendererNull;
    }

    // Emission gets half floats because its values may exceed 1. Albedo fits 8 bits per channel,
    // sRGB-encoded when the active colour space is 1 (linear), and falls back to the device's
    // default LDR format only when the wanted one cannot be rendered to exactly.
    GraphicsFormat TargetFormat(eRenderTextureType type)
    {
        if (type == kRenderTextureEmissive)
            return kFormatRGBA16_SFloat;
        const GraphicsFormat wanted = GetActiveColorSpace() == 1 ? kFormatRGBA8_SRGB : kFormatRGBA8_UNorm;
        if (IsFormatSupported(wanted, kFormatUsageRender, kFormatSupportExact))
            return wanted;
        return GraphicsFormat(GetGraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatLDR, GraphicsCaps::kDefaultFormatAnyColorSpace));
    }

    // The sub-mesh's triangle edges as lines over a copy of the channels a
    // meta pass reads (positions, normals, colours, the first three UV
    // sets); null when the sub-mesh has no triangles. Hidden, not saved;
    // the caller destroys it.
    Mesh* MakeEdgeMesh(const Mesh& source, int subMesh)
    {
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        source.GetTriangles(triangles, uint32_t(subMesh), true);
        const uint32_t vertexCount = source.GetVertexCount();
        // A mesh without vertices gives null as well, so the caller has to test the result before
        // drawing or destroying it.
        if (triangles.size() < 3 || vertexCount == 0)
            return nullptr;
        dynamic_array<uint32_t> lines(kMemTempAlloc);
        lines.reserve(triangles.size() * 2);
        // Each triangle yields three index pairs, hence the doubled reserve: corners 4, 5, 6
        // become 4-5, 5-6, 6-4, with (e + 1) % 3 closing the loop. Leftover indices that do not
        // fill a triangle are ignored, and an edge shared by two triangles appears twice.
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            for (int e = 0; e < 3; ++e)
            {
                lines.push_back(triangles[t + size_t(e)]);
                lines.push_back(triangles[t + size_t((e + 1) % 3)]);
            }
        Mesh* edges = Object::Produce<Mesh>();
        edges->Reset();
        edges->SetHideFlags(Object::HideFlags(61));
        // All vertices are copied, not only those the sub-mesh uses, so the triangle indices can
        // be reused in the new mesh without remapping.
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        positions.resize_uninitialized(vertexCount);
        source.ExtractVertexArray(positions.data());
        edges->SetVertices(positions.data(), vertexCount);
        const VertexData& vertices = source.GetVertexData();
        // Normals, colours and UV sets are optional: a channel the source lacks stays absent from
        // the edge mesh too.
        if (vertices.HasChannel(kShaderChannelNormal))
        {
            dynamic_array<Vector3f> normals(kMemTempAlloc);
            normals.assign(source.GetNormalBegin(), source.GetNormalBegin() + vertexCount);
            edges->SetNormals(normals.data(), vertexCount);
        }
        if (vertices.HasChannel(kShaderChannelColor))
        {
            dynamic_array<ColorRGBAf> colors(kMemTempAlloc);
            colors.resize_uninitialized(vertexCount);
            source.ExtractColorArray(colors.data());
            edges->SetColors(colors.data(), vertexCount);
        }
        dynamic_array<float> uv(kMemTempAlloc);
        for (int set = 0; set < 3; ++set)
        {
            if (!vertices.HasChannel(kShaderChannelTexCoord0 + set))
                continue;
            // Two floats per vertex are taken from each set, so 100 vertices need 200 floats; the
            // buffer is reused from set to set.
            uv.resize_uninitialized(size_t(vertexCount) * 2);
            source.ExtractUvArray(set, uv.data(), 2);
            edges->SetUv(set, uv.data(), 2, vertexCount);
        }
        // The lines go into sub-mesh 0, which is the index the caller draws.
        edges->SetIndices(lines.data(), uint32_t(lines.size()), 0, kPrimitiveLines);
        return edges;
    }

    // One material slot of a renderer with the sub-mesh it draws. The material may be null, in
    // which case the draw loop falls back to the default material.
    struct DrawItem
    {
        Material* material;
        int subMesh;
    };

    // Issues the draws of one render type into whatever target is active. It first settles on a
    // fallback material, then publishes the globals that meta passes read, then walks the objects
    // and their material slots. When the context, the global sheet or the default material is
    // missing it returns before drawing, and the target keeps its clear colour.
    void RenderAllTheObjects(GfxDevice& device, uint32_t flags, const dynamic_array<AlbedoRendererObject>& objects, eRenderTextureType type)
    {
        ShaderPassContext* context = GetSharedPassContext();
        ShaderPropertySheet* globals = GetSharedGlobalProperties();
        Material* defaultMaterial = Material::GetDefaultMaterial();
        if (context == nullptr || globals == nullptr || defaultMaterial == nullptr)
            return;
        // The default diffuse material replaces the default one when that has no meta pass. The
        // index may still be -1 afterwards; the check inside the draw loop then skips the slots
        // that would have needed it.
        int defaultPass = GetMetaShaderPassIndex(*defaultMaterial);
        if (defaultPass < 0)
        {
            defaultMaterial = Material::GetDefaultDiffuseMaterial();
            if (defaultMaterial == nullptr)
                return;
            defaultPass = GetMetaShaderPassIndex(*defaultMaterial);
        }
        const Shader* defaultShader = defaultMaterial->GetShader();
        const int defaultSubShader =
            defaultShader != nullptr && defaultShader->GetIntShader() != nullptr ? defaultShader->GetIntShader()->GetActiveSubShaderIndex() : 0;

        const bool staticUVs = (flags & kGIRenderStaticLightmapUVs) != 0;
        const bool emission = (flags & (kGIRenderRealtimeEmission | kGIRenderBakedEmission)) != 0;
        // Exactly one of x and y is 1, so a meta pass places vertices by either the static or the
        // realtime UVs. Flags of 9 (albedo 1 plus static UVs 8) give (1, 0, 0, 0); flags of 2 give
        // (0, 1, 0, 0).
        globals->SetVector(VertexControl(), staticUVs ? Vector4f(1, 0, 0, 0) : Vector4f(0, 1, 0, 0), 0);
        // An albedo target switches the albedo output on even without the albedo flag. For an
        // emissive target, flags of 4 give (0, 1, 0, 0).
        globals->SetVector(FragmentControl(),
                           Vector4f((flags & kGIRenderAlbedo) != 0 || type == kRenderTextureAlbedo ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, 0, 0), 0);
        const LightmapSettings* inForce = GetLightmapSettingsPtr();
        const float boost = inForce != nullptr ? inForce->GetGISettings().m_AlbedoBoost : 1.0f;
        // The shader receives the reciprocal: a boost of 2 is passed as 0.5. Absent settings count
        // as a boost of 1, and a boost of 0 is passed as 1 to avoid dividing by zero.
        globals->SetFloat(FastPropertyName("zelto_OneOverOutputBoost"), boost != 0.0f ? 1.0f / boost : 1.0f, 0);
        globals->SetFloat(FastPropertyName("zelto_MaxOutputValue"), 0.97f, 0);
        globals->SetFloat(FastPropertyName("zelto_UseLinearSpace"), GetActiveColorSpace() == 1 ? 1.0f : 0.0f, 0);

        // Lives outside the loop so that its storage is reused from object to object.
        std::vector<DrawItem> items;
        for (const AlbedoRendererObject& object : objects)
        {
            MeshRenderer* renderer = GetRendererFromInstanceId(object.instanceID);
            if (renderer == nullptr)
                continue;   // gone, or not something this build draws
            Mesh* mesh = renderer->GetSharedMesh();
            items.clear();
            const StaticBatchInfo& batch = renderer->GetRendererData().staticBatchInfo;
            // A statically batched renderer owns a run of sub-meshes in a combined mesh, starting
            // at firstSubMesh. Slots beyond the run repeat its last sub-mesh: with firstSubMesh 5
            // and subMeshCount 2, slots 0, 1 and 2 map to 5, 6 and 6. With a count of 0 nothing is
            // clamped and slot i maps to firstSubMesh + i.
            for (int i = 0; i < renderer->GetMaterialCount(); ++i)
            {
                const int local = i >= batch.subMeshCount && batch.subMeshCount != 0 ? batch.subMeshCount - 1 : i;
                items.push_back(DrawItem{renderer->GetMaterial(i), int(batch.firstSubMesh) + local});
            }
            if (mesh == nullptr || items.empty())
                continue;
            const Matrix4x4f world = renderer->GetLocalToWorldMatrix();
            const char* objectName = renderer->GetName()[0] != '\0' ? renderer->GetName() : "N/A";

            BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
            // Both scale-offsets get the same value, so the atlas placement holds whichever UV set
            // the vertex control selected.
            builtins.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), object.lightmapST);
            builtins.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), object.lightmapST);

            for (const DrawItem& item : items)
            {
                Material* material = item.material;
                // `material` remains the slot's own, for the emission flags and the messages,
                // while `drawn` is the one whose pass is set on the device.
                Material* drawn = material;
                int pass = material != nullptr ? GetMetaShaderPassIndex(*material) : -1;
                int subShader = 0;
                if (pass >= 0)
                {
                    const Shader* shader = material->GetShader();
                    subShader = shader != nullptr && shader->GetIntShader() != nullptr ? shader->GetIntShader()->GetActiveSubShaderIndex() : 0;
                }
                else
                {
                    // The default material stands in for one without a meta pass.
                    drawn = defaultMaterial;
                    pass = defaultPass;
                    subShader = defaultSubShader;
                }
                // Only this slot is skipped; the object's other sub-meshes are still tried.
                if (drawn == nullptr || pass < 0)
                {
                    printf_console("GI: material '%s' does not have Meta pass, and could not find default material. Object '%s' will not be "
                                   "affecting GI.\n",
                                   material != nullptr ? material->GetName() : "N/A", objectName);
                    continue;
                }
                if (type == kRenderTextureEmissive)
                {
                    // The material's own GI flags decide, whoever draws it.
                    const uint32_t gi = material != nullptr ? material->GetLightmapFlags() : 0u;
                    // Flag 1 of the material allows realtime emission, 2 allows baked emission,
                    // and 4 vetoes both. A request for realtime emission draws a material with
                    // flags 1 or 3 but skips 2 and 5. A null material counts as 0 and is skipped,
                    // leaving its texels at the clear colour.
                    const bool realtime = (flags & kGIRenderRealtimeEmission) != 0 && (gi & 1u) != 0 && (gi & 4u) == 0;
                    const bool baked = (flags & kGIRenderBakedEmission) != 0 && (gi & 2u) != 0 && (gi & 4u) == 0;
                    if (!realtime && !baked)
                        continue;
                }
                // The result is the set of vertex inputs the pass wants, handed to both draws
                // below; -1 means the pass could not be set.
                const int channels = drawn->SetPassSlow(pass, *context, subShader);
                if (channels == -1)
                {
                    // The name reported is that of the material being drawn, which may be the
                    // default one rather than the slot's own.
                    const core::string message = Format("GI: Setting up material '%s' failed. Does your shader have compilation errors? Object '%s' "
                                                        "will not be affecting GI.",
                                                        drawn->GetName(), objectName);
                    DebugStringToFile(message.c_str(), __FILE__, __LINE__, 0, kError, renderer->GetInstanceID());
                    continue;
                }
                // The object's properties with its place in the atlas: the
                // scale-offsets as per-draw values, as the render loops hand
                // lightmap scale-offsets to every pass.
                ShaderPropertySheet perDraw(kMemTempAlloc);
                // The renderer's own properties go in first, so that the atlas placement written
                // after them wins should they contain the same names.
                if (const ShaderPropertySheet* custom = renderer->GetCustomProperties())
                    perDraw.CopyFrom(*custom);
                perDraw.SetVector(BuiltinVectorName(kBuiltinVecLightmapST), object.lightmapST, 0);
                perDraw.SetVector(BuiltinVectorName(kBuiltinVecDynamicLightmapST), object.lightmapST, 0);
                device.SetShaderPropertiesCopied(perDraw);
                device.SetWorldMatrix(world);
                Mesh* additional = renderer->GetAdditionalVertexStreams();
                DrawUtil::DrawMeshRaw(VertexInputMasks(channels), *mesh, item.subMesh, additional);
                // Triangles thinner than a texel: their edges as lines.
                const int clamped = std::min(item.subMesh, int(mesh->GetSubMeshCount()) - 1);
                // An index past the end is clamped to the last sub-mesh, and a mesh without
                // sub-meshes gives -1 and gets no edges. Other topologies are left out because
                // MakeEdgeMesh works on triangles.
                if (clamped >= 0 && mesh->GetSubMesh(uint32_t(clamped)).topology == kPrimitiveTriangles)
                    if (Mesh* edges = MakeEdgeMesh(*mesh, clamped))
                    {
                        // The pass, properties and world matrix set for the filled draw still
                        // apply, so the lines shade and place themselves exactly as the triangles
                        // do.
                        DrawUtil::DrawMeshRaw(VertexInputMasks(channels), *edges, 0, nullptr);
                        // A new edge mesh is made for each slot drawn, so it is destroyed here
                        // before the next one.
                        DestroySingleObject(edges);
                    }
            }
        }
        // Global properties outlive this call, so both controls return to zero. The skips above
        // only continue the loops, so this is reached whenever the controls were set.
        globals->SetVector(VertexControl(), Vector4f(0, 0, 0, 0), 0);
        globals->SetVector(FragmentControl(), Vector4f(0, 0, 0, 0), 0);
    }
}

// The readbacks are deleted before the targets they read from go back to the pool, where another
// user could pick them up.
AsyncReadbackRecord::~AsyncReadbackRecord()
{
    ZELTO_DELETE(albedo, kMemGI);
    ZELTO_DELETE(emissive, kMemGI);
    ReleaseTargets();
}

// Looping over the addresses of the members lets each slot be cleared in the record itself, so a
// repeated call, or the destructor after one, does not release a target twice.
void AsyncReadbackRecord::ReleaseTargets()
{
    for (RenderTexture** t : {&target, &emissiveTarget})
    {
        if (*t != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(*t);
        *t = nullptr;
    }
}

bool AsyncReadbackRowsAreTopFirst() { return !GetGraphicsCaps().usesOpenGLTextureCoords; }

// The output is sized before the data is checked: a readback with no data, or with fewer than
// rowBytes * height bytes, leaves an image of the requested size with the contents SetImage gave
// it.
void ImageFromAsyncReadback(const AsyncGPUReadbackBuffer& readback, int width, int height, GraphicsFormat format, Image& out)
{
    out.SetImage(width, height, format, false);
    // Source rows are taken as tightly packed, while destination rows go through GetRowPtr and may
    // have another stride. A 4 x 2 RGBA8 target has 16 bytes per row and needs 32 in total.
    const size_t rowBytes = size_t(width) * GetBlockSize(format);
    const uint8_t* rows = static_cast<const uint8_t*>(readback.GetData());
    if (rows == nullptr || readback.GetCapacity() < rowBytes * size_t(height) || out.GetImageData() == nullptr)
        return;
    const bool flip = AsyncReadbackRowsAreTopFirst();
    // When flipping a height of 4, output row 0 comes from source row 3 and output row 3 from
    // source row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.GetRowPtr(y), rows + size_t(flip ? height - 1 - y : y) * rowBytes, rowBytes);
}

Object* GetObjectFromInstanceId(int32_t instanceID) { return instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr; }

MeshRenderer* GetRendererFromInstanceId(int32_t instanceID)
{
    Object* object = GetObjectFromInstanceId(instanceID);
    // The exact type comparison is what makes the static_cast valid. Callers must expect null, as
    // RenderAllTheObjects does by skipping the object.
    return object != nullptr && object->GetType() == TypeOf<MeshRenderer>() ? static_cast<MeshRenderer*>(object) : nullptr;
}

int GetMetaShaderPassIndex(const ZezadoDad::SubShader& subShader)
{
    // Searching from the end makes the highest index win: with meta passes at 1 and 3 the result
    // is 3. Null passes are stepped over, and a sub-shader without passes falls straight through
    // to -1.
    for (int i = subShader.GetPassCount() - 1; i >= 0; --i)
        if (subShader.GetPass(i) != nullptr && subShader.GetPass(i)->GetLightMode() == kPassMeta)
            return i;
    return -1;
}

ZezadoDad::Pass* GetMetaShaderPass(Material& material, int& outIndex)
{
    // Set before the early return below, so the caller sees -1 whenever no pass is returned.
    outIndex = -1;
    const Shader* shader = material.GetShader();
    const ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return nullptr;
    // Brings the active index into range: with two sub-shaders, 5 becomes 1 and -1 becomes 0.
    // std::clamp needs an upper bound not below the lower one, which the zero-count check above
    // guarantees.
    const int active = std::clamp(runtime->GetActiveSubShaderIndex(), 0, runtime->GetSubShaderCount() - 1);
    const ZezadoDad::SubShader& sub = runtime->GetSubShader(active);
    outIndex = GetMetaShaderPassIndex(sub);
    return outIndex >= 0 ? sub.GetPass(outIndex) : nullptr;
}

int GetMetaShaderPassIndex(Material& material)
{
    int index = -1;
    GetMetaShaderPass(material, index);
    return index;
}

// Leaves the target active so that the caller can read it straight away; the caller then owes its
// release to the buffer manager, and EndFrame if `beganFrame` is true.
RenderTexture* RenderObjects(GfxDevice& device, eRenderTextureType type, int width, int height, const dynamic_array<AlbedoRendererObject>& objects,
                             uint32_t renderFlags, bool& beganFrame)
{
    beganFrame = false;
    const GraphicsFormat format = TargetFormat(type);
    // Obtained before any frame is begun or device state changed, so failing here leaves nothing
    // to undo.
    RenderTexture* target = GetRenderBufferManager().GetTempBuffer(width, height, kDepthFormatNone, format, kFormatNone);
    if (target == nullptr)
        return nullptr;
    if (!device.IsInsideFrame())
    {
        device.BeginFrame();
        beganFrame = true;
    }
    const bool previousSRGB = device.GetSRGBWrite();
    // Has the device encode the shader's output on write when the target is sRGB, and write it
    // unchanged otherwise.
    device.SetSRGBWrite(IsSRGBFormat(format));
    RenderTexture::SetActive(target);
    // Alpha marks coverage: albedo starts at 0 so that texels no draw reached can be told apart
    // when dilating, whereas emission starts opaque black and counts as covered everywhere.
    device.Clear(kGfxClearAll, type == kRenderTextureEmissive ? ColorRGBAf(0, 0, 0, 1) : ColorRGBAf(0, 0, 0, 0), 1.0f, 0);

    // Saved before anything is overwritten; the world matrix is among them because each draw
    // replaces it with the object's own.
    const Matrix4x4f view = device.GetViewMatrix(), world = device.GetWorldMatrix(), projection = device.GetProjectionMatrix();
    const bool inverted = device.GetInvertProjectionMatrix();
    Matrix4x4f ortho;
    // Maps the unit UV square onto the whole target: u = 0.25 lands at -0.5 in clip space and u =
    // 0.5 at the centre.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device.SetInvertProjectionMatrix(false);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);

    RenderAllTheObjects(device, renderFlags, objects, type);

    device.SetSRGBWrite(previousSRGB);
    device.SetInvertProjectionMatrix(inverted);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    return target;
}

bool RenderObjects(eRenderTextureType type, const dynamic_array<AlbedoRendererObject>& objects, uint32_t renderFlags, Image& image)
{
    // The image must already be allocated, because its dimensions decide the size of the target.
    if (!IsGfxDevice() || image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return false;
    GfxDevice& device = *GetGfxDevice();
    bool began = false;
    RenderTexture* target = RenderObjects(device, type, image.GetWidth(), image.GetHeight(), objects, renderFlags, began);
    if (target == nullptr)
        return false;
    // The active target's rows come bottom first: row 0 at v = 0.
    ImageReference reference(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), image.GetFormat(), image.GetImageData());
    // Reads from the active target, so it has to come before the release and the deactivation
    // below.
    const bool read = device.ReadbackImage(reference, 0, 0, image.GetWidth(), image.GetHeight(), 0, 0);
    GetRenderBufferManager().ReleaseTempBuffer(target);
    // A frame that was already open when the call came in is left for its owner to end.
    if (began)
        device.EndFrame();
    RenderTexture::SetActive(nullptr);
    return read;
}

bool RenderObjectsAsync(eRenderTextureType type, int width, int height, const dynamic_array<AlbedoRendererObject>& objects, uint32_t renderFlags,
                        AsyncReadbackRecord& record)
{
    // Each type has its own buffer and target slot, so albedo and emission can be in flight from
    // one record at the same time.
    AsyncGPUReadbackBuffer* readback = type == kRenderTextureAlbedo ? record.albedo : record.emissive;
    if (!IsGfxDevice() || readback == nullptr)
        return false;
    GfxDevice& device = *GetGfxDevice();
    bool began = false;
    RenderTexture* target = RenderObjects(device, type, width, height, objects, renderFlags, began);
    if (target == nullptr)
        return false;
    RenderTexture*& slot = type == kRenderTextureAlbedo ? record.target : record.emissiveTarget;
    // A target left by an earlier request of this type is given back first; overwriting the slot
    // would lose the only pointer the record has to it.
    if (slot != nullptr)
        GetRenderBufferManager().ReleaseTempBuffer(slot);
    // Stored before the request is made, so the record owns the target even when the request is
    // refused and ReleaseTargets still gives it back.
    slot = target;
    const int32_t status = readback->Request(target, 0);
    if (began)
        device.EndFrame();
    RenderTexture::SetActive(nullptr);
    return status != kGfxAsyncReadbackFailed;
}

void PostprocessAlbedo(const Image& image, ColorRGBA32* outPixels, int downsampleCount, int dilationPasses, bool postprocess,
                       const ChartMask* chartMask)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    if (outPixels == nullptr || image.GetImageData() == nullptr || w <= 0 || h <= 0)
        return;
    // Tightly packed RGBA8 rows.
    std::vector<ColorRGBA32> texels(size_t(w) * size_t(h));
    // Copied row by row because the image's row stride may differ from w * 4 bytes; the image must
    // hold four bytes per texel.
    for (int y = 0; y < h; ++y)
        std::memcpy(&texels[size_t(y) * size_t(w)], image.GetRowPtr(y), size_t(w) * 4);
    // Without post-processing, w * h texels are written, so `outPixels` must hold the full-size
    // image: 64 x 32 takes 2048 texels, or 8192 bytes.
    if (postprocess)
        DilateAndDownsample(texels.data(), w, h, downsampleCount, dilationPasses, outPixels, chartMask);
    else
        std::memcpy(outPixels, texels.data(), texels.size() * 4);
}

void PostprocessEmissive(const Image& image, uint16_t* outPixels, int downsampleCount, int dilationPasses, bool postprocess,
                         const ChartMask* chartMask)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    if (outPixels == nullptr || image.GetImageData() == nullptr || w <= 0 || h <= 0)
        return;
    // Rows go straight to the output without a staging copy. `outPixels` counts halves, four per
    // texel, while memcpy counts bytes, eight per texel: at a width of 16, row 1 starts at element
    // 64 and takes 128 bytes.
    if (!postprocess)
    {
        for (int y = 0; y < h; ++y)
            std::memcpy(outPixels + size_t(y) * size_t(w) * 4, image.GetRowPtr(y), size_t(w) * 8);
        return;
    }
    // Tightly packed half-float RGBA rows, through the same dilation and
    // downsampling as the albedo (emission targets are cleared covered, so
    // only the reductions change them).
    std::vector<GIHalfPixel> texels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&texels[size_t(y) * size_t(w)], image.GetRowPtr(y), size_t(w) * sizeof(GIHalfPixel));
    // Views every four consecutive halves of the output as one GIHalfPixel, matching the layout
    // the unprocessed path writes.
    DilateAndDownsampleFP16(texels.data(), w, h, downsampleCount, dilationPasses, reinterpret_cast<GIHalfPixel*>(outPixels), chartMask);
}

// Only the albedo type is rendered here; emission bits in `renderFlags` merely reach the meta pass
// through its fragment control. The device is checked before the arguments, so its absence is
// logged even when the size is invalid. On failure `outPixels` is left untouched.
bool RenderAlbedoAndEmissive(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, ColorRGBA32* outPixels,
                             int downsampleCount, int dilationPasses, uint32_t renderFlags, bool postprocess, const ChartMask* chartMask)
{
    if (!DeviceCanRenderAlbedo())
    {
        ErrorString(kNoDeviceMessage);
        return false;
    }
    if (width <= 0 || height <= 0 || outPixels == nullptr)
        return false;
    Image image(width, height, kFormatRGBA8_UNorm, kMemTempAlloc);
    if (!RenderObjects(kRenderTextureAlbedo, objects, renderFlags, image))
        return false;
    PostprocessAlbedo(image, outPixels, downsampleCount, dilationPasses, postprocess, chartMask);
    return true;
}

// Works like the albedo version but with a half-float image, and a missing device gives false
// without a message.
bool RenderEmissive(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, uint16_t* outPixels, int downsampleCount,
                    int dilationPasses, uint32_t renderFlags, bool postprocess, const ChartMask* chartMask)
{
    if (!IsGfxDevice() || width <= 0 || height <= 0 || outPixels == nullptr)
        return false;
    Image image(width, height, kFormatRGBA16_SFloat, kMemTempAlloc);
    if (!RenderObjects(kRenderTextureEmissive, objects, renderFlags, image))
        return false;
    PostprocessEmissive(image, outPixels, downsampleCount, dilationPasses, postprocess, chartMask);
    return true;
}

// Only starts the work: true means the readback was requested, not that pixels have arrived.
// `record.albedo` must be set beforehand, or the call returns false without rendering.
bool RenderAlbedoAsync(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, AsyncReadbackRecord& record, uint32_t renderFlags)
{
    if (!DeviceCanRenderAlbedo())
    {
        ErrorString(kNoDeviceMessage);
        return false;
    }
    return RenderObjectsAsync(kRenderTextureAlbedo, width, height, objects, renderFlags, record);
}

// May follow RenderAlbedoAsync on the same record, since it touches only the emissive buffer and
// target; `record.emissive` must be set beforehand.
bool RenderEmissiveAsync(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, AsyncReadbackRecord& record,
                         uint32_t renderFlags)
{
    return RenderObjectsAsync(kRenderTextureEmissive, width, height, objects, renderFlags, record);
}
