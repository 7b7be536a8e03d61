// The replay of a rendering command buffer: every command of the stream
// against the pass context, the node queue and the graphics device, the
// async-compute checks, and the restore of the device state the buffer
// changed (unless the caller keeps it).
//
// The stream is walked once to check it before anything runs: a command
// that runs past the end (a truncated or damaged stream) refuses the whole
// buffer with an error, so no half of a command is ever read. Indices into
// the buffer's arrays are checked where they are used; an index out of
// range finds nothing, and the command does what it does for a missing
// object.
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"

#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Batching/InstancingProps.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <cstdio>

namespace
{
    // Shorthand for the integer-indexed property name that commands store as a 32-bit id. A
    // PropName built from that id refers to the property without any string lookup, and
    // ReleaseTemporaryRT compares names through the index alone.
    typedef ZezadoDad::FastPropertyName PropName;

    // The name is a function-local static, so it is built on the first call and not during static
    // initialisation, where the order between source files is not defined. Later calls return the
    // same object.
    const PropName& MainTexName()
    {
        static const PropName name("_MainTex");
        return name;
    }

    // What the replay saved of the device and what the buffer changed.
    struct SavedDeviceState
    {
        // The values down to setStencilState are filled by SaveDeviceState before the first
        // command runs. They are a plain copy: nothing here owns a texture or a surface.
        float depthBias = 0.0f;
        float slopeBias = 0.0f;
        bool scissorEnabled = false;
        RectInt scissor;
        Matrix4x4f view;
        Matrix4x4f world;
        Matrix4x4f projection;
        RenderSurfaceHandle colors[8];
        RenderSurfaceHandle depth;
        int colorCount = 0;
        // Kept beside the surface handles because RenderTexture::SetActive takes both when the
        // targets are put back. A null entry is valid and goes with a target that has no render
        // texture.
        RenderTexture* textures[8] = {};
        int cubeFace = -1;
        bool setStencilState = true;

        // From here on the fields are written by the command handlers during the replay and tell
        // RestoreDeviceState which parts were really touched. A new command that binds targets or
        // changes the scissor must set its flag, or the change stays in place after the buffer.
        bool targetsChanged = false;
        bool scissorTouched = false;
        // Doubles as the flag for "shadow sampling was changed": null means that no command did so
        // and that the filter value below means nothing.
        Texture* shadowSamplingTexture = nullptr;
        int32_t shadowSamplingFilter = 0;
    };

    // What the command handlers are given: references to objects that outlive the one
    // ExecuteCommandBufferWithState call that builds it. It owns nothing. Handlers that record a
    // change in `saved` take it as a non-const reference, the others as const; const does not
    // protect the referenced objects, so GetTemporaryRT can still add to the state's texture list
    // through a const Replay.
    struct Replay
    {
        // The struct is filled by aggregate initialisation in ExecuteCommandBufferWithState, so
        // the order of these members has to match the order of the values there.
        const RenderingCommandBuffer& buffer;
        RenderingCommandBufferState& state;
        ShaderPassContext& passContext;
        // May be null for a buffer without node resolve infos. ResolvedNode tests for it, and the
        // draws that need a node reach the queue only after that test has passed.
        RenderNodeQueue* nodes;
        GfxDevice& device;
        SavedDeviceState& saved;
        const char* label;

        // The pass context exposes its property sheet through a const pointer, while the
        // global-value commands have to write to it, hence the cast. The result can be null; a
        // caller has to test it and drop the write in that case.
        ShaderPropertySheet* Globals() const { return const_cast<ShaderPropertySheet*>(passContext.properties); }
        const char* Name() const { return buffer.GetName().c_str(); }
    };

    // Declared apart from its definition because GCC does not accept the attribute on a function
    // definition. It makes the compiler check the arguments from the third on against the format
    // string, which is the second parameter.
    void Log(LogMessageFlags flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Log(LogMessageFlags flags, const char* format, ...)
    {
        // vsnprintf cuts a longer message to 1023 characters and a terminating zero, so a long
        // name shortens the message but cannot write past the array.
        char message[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        LogRepeatingStringWithFlags(message, flags);
    }

    // ---- draws --------------------------------------------------------------------------

    // The pieces every draw command shares: the material, its data and the
    // pass range. False (nothing to draw) for a missing material data or an
    // invalid pass.
    struct DrawSetup
    {
        // Valid only after PrepareDraw returned true. On false some members may already be filled,
        // so a caller must return without reading them.
        Shader* shader = nullptr;
        SharedMaterialData* data = nullptr;
        ZezadoDad::SubShader* subShader = nullptr;
        int subShaderIndex = 0;
        // The passes to draw are the half-open range from first to end; the draw loops run while p
        // is below end.
        int first = 0;
        int end = 0;
    };

    // Turns a material index and a pass number into the pass range that the draw functions loop
    // over. The index reads two parallel arrays of the state, materialData and shaders; only the
    // first one is checked for size, so both must have the same length. A missing material, shader
    // tree or sub-shader ends the draw silently, while a bad pass number logs an error naming the
    // command.
    bool PrepareDraw(const Replay& replay, int32_t materialIndex, int32_t pass, const char* commandName, DrawSetup& out)
    {
        if (materialIndex < 0 || size_t(materialIndex) >= replay.state.materialData.size())
            return false;
        out.data = replay.state.materialData[size_t(materialIndex)];
        out.shader = replay.state.shaders[size_t(materialIndex)];
        ZezadoDad::IntShader* tree = out.shader != nullptr ? out.shader->GetIntShader() : nullptr;
        if (out.data == nullptr || tree == nullptr || tree->GetSubShaderCount() == 0)
            return false;
        // An active index outside the list falls back to sub-shader 0. That entry exists, because
        // a tree without sub-shaders has already been refused above.
        out.subShaderIndex = tree->GetActiveSubShaderIndex();
        if (out.subShaderIndex < 0 || out.subShaderIndex >= tree->GetSubShaderCount())
            out.subShaderIndex = 0;
        out.subShader = &tree->GetSubShader(out.subShaderIndex);
        const int count = out.subShader->GetPassCount();
        // -1 asks for all passes. With three passes, -1 gives the range 0 to 3, pass 1 gives 1 to
        // 2, and pass 3 is refused with the error below.
        if (pass == -1)
        {
            out.first = 0;
            out.end = count;
            return true;
        }
        if (pass < 0 || pass >= count)
        {
            Log(kScriptingError, "RenderingCommandBuffer: invalid pass index %i in %s", int(pass), commandName);
            return false;
        }
        out.first = pass;
        out.end = pass + 1;
        return true;
    }

    // Applies one pass with the material's state key and properties. The result is the mask of
    // vertex inputs the pass needs, or -1 when it could not be applied, which callers take as
    // "skip this pass and go on with the next". DrawMeshInstancedFromBlock makes the same call
    // itself because it also needs the pass's programs, which are passed as null here.
    int ApplyPass(const Replay& replay, const DrawSetup& setup, int pass)
    {
        return setup.subShader->GetPass(pass)->ApplyPass(&replay.device, setup.data->stateKey, &setup.data->properties, replay.passContext, setup.shader,
                                                         setup.subShaderIndex, pass, nullptr, nullptr, nullptr);
    }

    // Pairs the material data's keywords with the shader recorded in that same data, which is the
    // form ApplyKeywords takes them in.
    MaterialKeywordState KeywordsOf(const DrawSetup& setup)
    {
        MaterialKeywordState keywords;
        keywords.shader = setup.data->shader;
        keywords.keywords = setup.data->keywords;
        return keywords;
    }

    // Follows two indices: the command's resolve index selects an entry of nodeIndices, and that
    // entry is the position in the node queue. With nodeIndices holding 5, unresolved, 9, resolve
    // index 2 gives node 9 and index 1 gives null. The queue position is handed out as well
    // because a draw callback takes the queue and the position, not the node. It means something
    // only when the result is not null.
    const RenderNode* ResolvedNode(const Replay& replay, int32_t resolveIndex, uint32_t& nodeIndex)
    {
        if (resolveIndex < 0 || size_t(resolveIndex) >= replay.state.nodeIndices.size() || replay.nodes == nullptr)
            return nullptr;
        nodeIndex = replay.state.nodeIndices[size_t(resolveIndex)];
        if (nodeIndex == RenderingCommandBuffer::kUnresolvedNode || nodeIndex >= replay.nodes->GetNodeCount())
            return nullptr;
        return &replay.nodes->GetNode(nodeIndex);
    }

    // Sends the command's own property block to the device. It is called after the pass has been
    // applied, so the block's values follow the material's. An index without a sheet, such as the
    // -1 used for renderer draws, leaves the device's properties as they are.
    void SetDrawProperties(const Replay& replay, int32_t sheetIndex)
    {
        if (const ShaderPropertySheet* sheet = replay.buffer.GetPropertySheet(sheetIndex))
            replay.device.SetShaderPropertiesShared(*sheet);
    }

    void DrawRendererOrMesh(const Replay& replay, const RenderCommandView& command)
    {
        // Both commands share one path, but a mesh draw carries its 64-byte matrix in front, which
        // moves the common fields. Material, sub-mesh and pass are at 0, 4 and 6 for a renderer
        // and at 64, 68 and 70 for a mesh.
        const bool isMesh = command.id == kRenderCommandDrawMesh;
        const uint32_t base = isMesh ? 64u : 0u;
        const int32_t materialIndex = command.Read<int32_t>(base + 0);
        const int16_t subMesh = command.Read<int16_t>(base + 4);
        const int16_t pass = command.Read<int16_t>(base + 6);
        const int32_t sheetIndex = isMesh ? command.Read<int32_t>(72) : -1;
        // This offset does not follow from the base: a mesh draw has its property sheet index at
        // 72 in between, so its node index sits at 76 and not at 64 + 8.
        const int32_t resolveIndex = command.Read<int32_t>(isMesh ? 76 : 8);
        uint32_t nodeIndex = 0;
        const RenderNode* node = ResolvedNode(replay, resolveIndex, nodeIndex);
        DrawSetup setup;
        // PrepareDraw comes last in the condition, so a draw whose node is missing ends without
        // also logging an invalid pass.
        if (node == nullptr || node->drawCallback == nullptr || !PrepareDraw(replay, materialIndex, pass, RenderCommandTypeHelpers::GetName(command.id), setup))
            return;
        int subMeshIndex = subMesh;
        if (isMesh)
        {
            // The mesh node's own matrix is not used: the command carries the transform, and its
            // type is worked out from the matrix at replay.
            const Matrix4x4f matrix = command.Read<Matrix4x4f>(0);
            SetupObjectMatrix(matrix, int(ComputeTransformType(matrix, 1e-5f)));
        }
        else
        {
            SetupObjectMatrix(node->localToWorld, int(node->transformType));
            // A statically batched renderer owns a run of sub-meshes inside a combined mesh. The
            // requested index is first limited to the run and then moved to its start: with three
            // sub-meshes starting at 10, request 5 becomes 2 and then 12. The limit has to come
            // before the shift. A count of 0 means no limit, and the start is still added.
            const int count = int(node->staticBatchInfo.subMeshCount);
            if (count != 0 && subMeshIndex > count - 1)
                subMeshIndex = count - 1;
            subMeshIndex += int(node->staticBatchInfo.firstSubMesh);
        }
        // A named local, so it lives until the function returns and spans every pass of the loop.
        // Written as an unnamed temporary it would be destroyed before the first pass was applied.
        ApplyKeywords keywords(setup.shader, KeywordsOf(setup), replay.passContext);
        for (int p = setup.first; p < setup.end; ++p)
        {
            const int mask = ApplyPass(replay, setup, p);
            if (mask == -1)
                continue;
            SetDrawProperties(replay, sheetIndex);
            // The mask from ApplyPass tells the callback which vertex inputs the pass just applied
            // reads, so it must not be reused for another pass.
            node->drawCallback(*replay.nodes, nodeIndex, VertexInputMasks(mask), subMeshIndex);
        }
    }

    void DrawProcedural(const Replay& replay, const RenderCommandView& command)
    {
        // Ids 3 and 5 carry the index buffer in front of the rest.
        const bool indexed = command.id == kRenderCommandDrawProceduralIndexed || command.id == kRenderCommandDrawProceduralIndexedIndirect;
        // The two flags are independent and give four kinds of draw. Both come from the command
        // id, and the fields behind the optional index buffer are laid out alike in all four.
        const bool indirect = command.id == kRenderCommandDrawProceduralIndirect || command.id == kRenderCommandDrawProceduralIndexedIndirect;
        // The index buffer reference takes 8 bytes, so everything behind it shifts by 8: the
        // matrix is at 0 or 8, the material at 64 or 72, the sheet at 84 or 92.
        const uint32_t base = indexed ? 8u : 0u;
        GfxBuffer* indexBuffer = indexed ? static_cast<GfxBuffer*>(replay.buffer.GetNativeObject(command.Read<uint64_t>(0), kNativeIndexBuffer)) : nullptr;
        const Matrix4x4f matrix = command.Read<Matrix4x4f>(base);
        const int32_t materialIndex = command.Read<int32_t>(base + 64);
        const int32_t pass = command.Read<int32_t>(base + 68);
        const GfxPrimitiveType topology = GfxPrimitiveType(command.Read<int32_t>(base + 72));
        // The meaning of these two depends on the command. An indirect draw reads them as the
        // argument buffer's id and the offset into it; a direct draw passes them on as two counts.
        const uint32_t a = command.Read<uint32_t>(base + 76);
        const uint32_t b = command.Read<uint32_t>(base + 80);
        const int32_t sheetIndex = command.Read<int32_t>(base + 84);
        DrawSetup setup;
        if (!PrepareDraw(replay, materialIndex, pass, RenderCommandTypeHelpers::GetName(command.id), setup))
            return;
        // Without this test an indexed indirect draw whose index buffer is not found would fall
        // through to the non-indexed indirect call below, which would read the argument buffer as
        // the arguments of another kind of draw.
        if (command.id == kRenderCommandDrawProceduralIndexedIndirect && indexBuffer == nullptr)
            return;
        SetupObjectMatrix(matrix, 1);
        ApplyKeywords keywords(setup.shader, KeywordsOf(setup), replay.passContext);
        for (int p = setup.first; p < setup.end; ++p)
        {
            if (ApplyPass(replay, setup, p) == -1)
                continue;
            SetDrawProperties(replay, sheetIndex);
            // The buffer pointer is tested here and not the `indexed` flag. A direct indexed draw
            // whose buffer was not found therefore goes on to the non-indexed call at the end,
            // with the same two values.
            if (indirect && indexBuffer != nullptr)
                replay.device.DrawIndexedNullGeometryIndirect(topology, indexBuffer, ComputeBufferID(a), b);
            else if (indirect)
                replay.device.DrawNullGeometryIndirect(topology, ComputeBufferID(a), b);
            else if (indexBuffer != nullptr)
                replay.device.DrawIndexedNullGeometry(topology, indexBuffer, int(a), int(b), 0);
            else
                replay.device.DrawNullGeometry(topology, int(a), int(b));
        }
    }

    void DrawMeshInstancedFromBuffers(const Replay& replay, const RenderCommandView& command)
    {
        // The two commands differ from byte 8 on. The procedural one has the instance count at 8,
        // the sheet at 12 and the node at 16. The indirect one has the argument buffer at 8, its
        // offset at 12, the sheet at 16 and the node at 20. Fields that a command does not have
        // are set to 0 here and not read from the stream.
        const int32_t materialIndex = command.Read<int32_t>(0);
        const int16_t subMesh = command.Read<int16_t>(4);
        const int16_t pass = command.Read<int16_t>(6);
        const bool procedural = command.id == kRenderCommandDrawMeshInstancedProcedural;
        const uint32_t instanceCount = procedural ? command.Read<uint32_t>(8) : 0;
        const ComputeBufferID arguments = procedural ? 0 : command.Read<uint32_t>(8);
        const uint32_t argumentsOffset = procedural ? 0 : command.Read<uint32_t>(12);
        const int32_t sheetIndex = command.Read<int32_t>(procedural ? 12 : 16);
        const int32_t resolveIndex = command.Read<int32_t>(procedural ? 16 : 20);
        uint32_t nodeIndex = 0;
        const RenderNode* node = ResolvedNode(replay, resolveIndex, nodeIndex);
        DrawSetup setup;
        // The comparison of the callback is a type check: customData is an untyped pointer, and
        // the cast below holds only for nodes that the raw mesh path made. A node of any other
        // kind ends the command.
        if (node == nullptr || node->customData == nullptr || node->drawCallback != &DrawUtil::DrawMeshRawFromNodeQueue ||
            !PrepareDraw(replay, materialIndex, pass, RenderCommandTypeHelpers::GetName(command.id), setup))
            return;
        // Borrowed from the node, which stays in the queue for the length of the draw. Nothing
        // here may free it.
        const MeshRenderingData& mesh = *static_cast<const MeshRenderingData*>(node->customData);
        ApplyKeywords keywords(setup.shader, KeywordsOf(setup), replay.passContext);
        replay.passContext.keywords.Enable(26);
        for (int p = setup.first; p < setup.end; ++p)
        {
            const int mask = ApplyPass(replay, setup, p);
            if (mask == -1)
                continue;
            SetDrawProperties(replay, sheetIndex);
            VertexDeclaration* declaration = nullptr;
            MeshBuffers buffers;
            DrawBuffersRange range;
            // The mesh picks its vertex declaration and buffers for the inputs this pass asked
            // for, so this has to run again for each pass. A failure skips the pass and leaves the
            // others to be drawn.
            if (!mesh.PrepareDraw(replay.device, VertexInputMasks(mask), declaration, buffers, range, subMesh))
                continue;
            if (procedural)
            {
                // The mesh filled the range for an ordinary draw; only the instance count is
                // replaced. In the indirect branch the counts come from the argument buffer, and
                // the range is used just for its topology.
                range.instanceCount = instanceCount;
                replay.device.DrawBuffers(buffers.indexBuffer, mesh.indexSize, buffers.vertexBuffers, mesh.strides, buffers.vertexBufferCount, &range, 1,
                                          declaration);
            }
            else
            {
                replay.device.DrawBuffersIndirect(buffers.indexBuffer, mesh.indexSize, buffers.vertexBuffers, mesh.strides, buffers.vertexBufferCount,
                                                  declaration, range.topology, arguments, argumentsOffset);
            }
        }
    }

    // The instance count of a property block: its longest per-instance array.
    uint32_t InstanceCountOf(const ShaderPropertySheet& sheet)
    {
        // Starts at 1, so a block without arrays still draws one instance. Arrays of 1, 50 and 30
        // entries give 50. The loop runs over the property types from float to matrix and relies
        // on their enumerators being consecutive.
        uint32_t count = 1;
        for (int type = kShaderPropertyFloat; type <= kShaderPropertyMatrix; ++type)
            for (int i = sheet.GetTypeBegin(type); i < sheet.GetTypeEnd(type); ++i)
                count = std::max(count, ShaderPropertySheet::GetDescArraySize(sheet.GetDesc(i)));
        return count;
    }

    // Instances described by the command's property block, drawn through
    // the instancing batcher built from each applied pass's programs.
    void DrawMeshInstancedFromBlock(const Replay& replay, const RenderCommandView& command)
    {
        const int32_t materialIndex = command.Read<int32_t>(0);
        const int16_t subMesh = command.Read<int16_t>(4);
        const int16_t pass = command.Read<int16_t>(6);
        // Unlike in the other draws the sheet is required: both the instance count and the
        // per-instance values come from it, so a missing one ends the command below.
        const ShaderPropertySheet* sheet = replay.buffer.GetPropertySheet(command.Read<int32_t>(8));
        uint32_t nodeIndex = 0;
        const RenderNode* node = ResolvedNode(replay, command.Read<int32_t>(12), nodeIndex);
        DrawSetup setup;
        if (sheet == nullptr || node == nullptr || node->customData == nullptr || node->drawCallback != &DrawUtil::DrawMeshRawFromNodeQueue ||
            !PrepareDraw(replay, materialIndex, pass, RenderCommandTypeHelpers::GetName(command.id), setup))
            return;
        const MeshRenderingData& mesh = *static_cast<const MeshRenderingData*>(node->customData);
        // The order matters: the instancing keyword is cleared, the material's keywords are
        // applied, and only then is instancing switched on. Switching it on last means that the
        // keyword change made by ApplyKeywords cannot come after it.
        Instancing::SetKeyword(replay.passContext.keywords, Instancing::kKeywordNone);
        ApplyKeywords keywords(setup.shader, KeywordsOf(setup), replay.passContext);
        Instancing::SetKeyword(replay.passContext.keywords, Instancing::kKeywordInstancing);
        // Taken once before the loop, as the block does not change between the passes.
        const uint32_t instances = InstanceCountOf(*sheet);
        for (int p = setup.first; p < setup.end; ++p)
        {
            // Made anew for each pass and filled by ApplyPass. The programs it reports are what
            // the batcher reads the instancing layout from, which is why this function does not
            // use the ApplyPass helper.
            SubPrograms programs;
            const int mask = setup.subShader->GetPass(p)->ApplyPass(&replay.device, setup.data->stateKey, &setup.data->properties, replay.passContext,
                                                                    setup.shader, setup.subShaderIndex, p, nullptr, &programs, nullptr);
            if (mask == -1)
                continue;
            // One entry for each shader stage, null for a stage the pass has no program for. The
            // array and the programs behind it are used by BuildFrom just below.
            const GpuProgramParameters* stages[kShaderTypeCount] = {};
            for (int t = 0; t < kShaderTypeCount; ++t)
                stages[t] = programs.programs[t] != nullptr ? &programs.programs[t]->GetParams() : nullptr;
            // A batcher describes the layout of one pass's programs. Carrying it over to the next
            // pass would pack the instances for the wrong layout.
            InstancingBatcher batcher;
            batcher.Reset();
            batcher.BuildFrom(stages, kShaderTypeCount);
            // A pass whose programs give the batcher nothing to instance with is skipped, and no
            // plain draw takes its place.
            if (!batcher.CanDraw())
                continue;
            MeshBuffers buffers;
            InstancingBatcher::MeshDraw draw;
            if (!mesh.PrepareDraw(replay.device, VertexInputMasks(mask), draw.declaration, buffers, draw.range, subMesh))
                continue;
            // The draw description keeps a pointer to the local buffers, so they have to stay
            // alive until RenderInstances returns.
            draw.buffers = &buffers;
            const Instancing::DrawAPIArgs arguments(sheet, nullptr, nullptr, nullptr, -1, -1, nullptr);
            batcher.RenderInstances(replay.device, *sheet, arguments, draw, instances);
        }
        // The `continue` statements in the loop all end up here. A `return` added inside the loop
        // would skip this and leave the instancing keyword set for the commands that follow.
        Instancing::SetKeyword(replay.passContext.keywords, Instancing::kKeywordNone);
    }

    // ---- targets ---------------------------------------------------------------------------

    void ApplyDontCare(uint8_t& action, uint8_t fromStream, uint8_t dontCare)
    {
        // Only the don't-care values are taken from the stream.
        if (fromStream == dontCare)
            action = dontCare;
    }

    void SetRenderTarget(Replay& replay, const RenderCommandView& command)
    {
        // True with a null texture is a valid answer and stands for the back buffer, so only the
        // return value decides whether to go on. When the target cannot be resolved the current
        // targets stay bound, and later draws go to them.
        RenderTexture* texture = nullptr;
        if (!replay.state.GetAndCheckRT(command.Read<int32_t>(0), command.Read<int32_t>(4), command.Read<int32_t>(8), "SetRenderTarget", texture))
            return;
        // The surface has to exist before the setup is built from the texture, because the setup
        // carries surface handles.
        RenderTexture::EnsureRenderTextureIsCreated(texture);
        GfxRenderTargetSetup setup =
            RenderTexture::MakeRenderTargetSetup(texture, command.Read<int32_t>(12), command.Read<int32_t>(16), command.Read<int32_t>(20), 0);
        // Colour and depth each have a load and a store byte, at 24 to 27. A load value of 2 or a
        // store value of 3 replaces the action the setup came with; any other value, for example a
        // load of 1, leaves it.
        ApplyDontCare(setup.colorLoadAction[0], command.Read<uint8_t>(24), 2);
        ApplyDontCare(setup.colorStoreAction[0], command.Read<uint8_t>(25), 3);
        ApplyDontCare(setup.depthLoadAction, command.Read<uint8_t>(26), 2);
        ApplyDontCare(setup.depthStoreAction, command.Read<uint8_t>(27), 3);
        RenderTexture* textures[1] = {texture};
        RenderTexture::SetActive(setup, textures, 0);
        // Set only after the targets were really bound. The early return above leaves the flag
        // alone, so a failed command does not cause a rebind at the end.
        replay.saved.targetsChanged = true;
    }

    void SetRTBuffers(Replay& replay, const RenderCommandView& command)
    {
        // The block has room for eight colour targets whatever the count is, so the offsets of the
        // later fields are fixed. A count outside 1 to 8 is refused before it is used as a loop
        // limit, as it would run past the arrays here and into other fields.
        const int32_t count = command.Read<int32_t>(0);
        if (count < 1 || count > 8)
            return;
        RenderSurfaceHandle colors[8];
        RenderTexture* textures[8] = {};
        for (int i = 0; i < count; ++i)
        {
            // Index, type and name are stored as three separate arrays starting at 4, 36 and 68.
            // For target 2 they are read at 12, 44 and 76.
            RenderTexture* texture = nullptr;
            // All or nothing: one target that cannot be resolved returns before SetActive, so the
            // old targets stay bound as a whole. Textures created for earlier entries remain
            // created.
            if (!replay.state.GetAndCheckRT(command.Read<int32_t>(4 + 4 * i), command.Read<int32_t>(36 + 4 * i), command.Read<int32_t>(68 + 4 * i),
                                            "SetRenderTarget color buffer", texture))
                return;
            RenderTexture::EnsureRenderTextureIsCreated(texture);
            textures[i] = texture;
            // A null texture stands for the back buffer, whose surface comes from the device. The
            // texture array keeps the null, so SetActive receives handle and texture in matching
            // places.
            colors[i] = texture != nullptr ? texture->GetColorSurfaceHandle() : replay.device.GetBackBufferColorSurface();
        }
        RenderTexture* depthTexture = nullptr;
        if (!replay.state.GetAndCheckRT(command.Read<int32_t>(100), command.Read<int32_t>(104), command.Read<int32_t>(108), "SetRenderTarget depth buffer",
                                        depthTexture))
            return;
        RenderTexture::EnsureRenderTextureIsCreated(depthTexture);
        const RenderSurfaceHandle depth = depthTexture != nullptr ? depthTexture->GetDepthSurfaceHandle() : replay.device.GetBackBufferDepthSurface();
        GfxRenderTargetSetup setup = RenderTexture::MakeRenderTargetSetup(count, colors, depth, command.Read<int32_t>(112), command.Read<int32_t>(116),
                                                                          command.Read<int32_t>(120), 0);
        // The load bytes start at 124 and the store bytes at 132, eight of each; entries past the
        // count are not read.
        for (int i = 0; i < count; ++i)
        {
            ApplyDontCare(setup.colorLoadAction[i], command.Read<uint8_t>(124 + i), 2);
            ApplyDontCare(setup.colorStoreAction[i], command.Read<uint8_t>(132 + i), 3);
        }
        ApplyDontCare(setup.depthLoadAction, command.Read<uint8_t>(140), 2);
        ApplyDontCare(setup.depthStoreAction, command.Read<uint8_t>(141), 3);
        RenderTexture::SetActive(setup, textures, 0);
        replay.saved.targetsChanged = true;
    }

    // Textures of this build keep no update count for scripts to poll; the
    // commands that raise it change nothing else.
    void NoteTextureUpdated(Texture* texture) { (void)texture; }

    // ---- textures --------------------------------------------------------------------------

    // The texture of the index, else the render-texture reference.
    bool TextureOrReference(const Replay& replay, int32_t index, int32_t type, int32_t name, const char* label, Texture*& out)
    {
        // The index is tried in the texture array first, and a hit there wins: type and name are
        // then not looked at. Only a miss leads to the render-texture reference, which reads the
        // same index in another array.
        out = replay.state.GetTexture(index);
        if (out != nullptr)
            return true;
        // The reference: the same index read in the render textures, a
        // built-in type or a temporary's name.
        return replay.state.GetAndCheckRT(index, type, name, label, out);
    }

    void CopyTextureCommand(const Replay& replay, const RenderCommandView& command)
    {
        // The source takes bytes 0 to 35 and the destination 36 to 63, each beginning with its
        // index, type and name. Both must give a real texture; a null result, which a
        // render-target command reads as the back buffer, ends the copy here.
        Texture* source = nullptr;
        Texture* destination = nullptr;
        if (!TextureOrReference(replay, command.Read<int32_t>(0), command.Read<int32_t>(4), command.Read<int32_t>(8), "Copy source", source) || source == nullptr)
            return;
        if (!TextureOrReference(replay, command.Read<int32_t>(36), command.Read<int32_t>(40), command.Read<int32_t>(44), "Copy destination", destination) ||
            destination == nullptr)
            return;
        // Only a render texture can exist without its surface, so it alone needs this step before
        // it is written to.
        if (RenderTexture* target = dynamic_cast<RenderTexture*>(destination))
            RenderTexture::EnsureRenderTextureIsCreated(target);
        // The value at 64 says how much of the rest is meaningful, from whole textures (1) to a
        // region with a destination position (4). Fields beyond that level are not read, so in
        // mode 2 the values at 16 to 32 and 52 to 60 do not matter. Another value copies nothing.
        switch (command.Read<int32_t>(64))
        {
            case 1:
                CopyTexture(source, destination);
                break;
            case 2:
                CopyTexture(source, command.Read<int32_t>(12), destination, command.Read<int32_t>(48));
                break;
            case 3:
                CopyTexture(source, command.Read<int32_t>(12), command.Read<int32_t>(16), destination, command.Read<int32_t>(48), command.Read<int32_t>(52));
                break;
            case 4:
                CopyTexture(source, command.Read<int32_t>(12), command.Read<int32_t>(16), command.Read<int32_t>(20), command.Read<int32_t>(24),
                            command.Read<int32_t>(28), command.Read<int32_t>(32), destination, command.Read<int32_t>(48), command.Read<int32_t>(52),
                            command.Read<int32_t>(56), command.Read<int32_t>(60));
                break;
            default:
                return;
        }
        NoteTextureUpdated(destination);
    }

    void BlitCommand(Replay& replay, const RenderCommandView& command)
    {
        // Type 1 stands for the currently active target. As a source it is read from
        // RenderTexture::GetActive, which must happen before the blit binds its destination.
        const int32_t sourceType = command.Read<int32_t>(4);
        Texture* source = replay.state.GetTexture(command.Read<int32_t>(0));
        // The result is not tested: a source that cannot be found is reported by GetAndCheckRT and
        // the blit goes on with what `source` then holds. The destination below is treated more
        // strictly and ends the command.
        if (source == nullptr && sourceType != 1)
            replay.state.GetAndCheckRT(command.Read<int32_t>(0), sourceType, command.Read<int32_t>(8), "Blit source", source);
        else if (source == nullptr)
            source = RenderTexture::GetActive(0);
        const int32_t destinationType = command.Read<int32_t>(16);
        RenderTexture* destination = nullptr;
        if (!replay.state.GetAndCheckRT(command.Read<int32_t>(12), destinationType, command.Read<int32_t>(20), "Blit destination", destination))
            return;
        const int32_t materialIndex = command.Read<int32_t>(24);
        const int16_t pass = command.Read<int16_t>(28);
        const Vector2f scale(command.Read<float>(32), command.Read<float>(36));
        const Vector2f offset(command.Read<float>(40), command.Read<float>(44));
        const int32_t sourceSlice = command.Read<int32_t>(48);
        int32_t destinationSlice = command.Read<int32_t>(52);
        // A missing material is not an error here; it selects the plain blit at the end. The same
        // index is used for the shader array further down, which is why that access needs no test
        // of its own.
        SharedMaterialData* data = materialIndex >= 0 && size_t(materialIndex) < replay.state.materialData.size()
                                       ? replay.state.materialData[size_t(materialIndex)] : nullptr;
        // When the destination is the active target it is bound already, so the blit is not asked
        // to set it.
        uint32_t flags = destinationType != 1 ? uint32_t(ImageFilters::kBlitSetRenderTarget) : 0u;
        // The source is bound as the main texture only if the material has such a property.
        if (data != nullptr && data->properties.HasProperty(MainTexName()))
            flags |= ImageFilters::kBlitSetMainTexture;
        // The recorded slice is replaced in two cases. Drawing into the active target keeps the
        // slice that is bound now. When source and destination are both 2D arrays with VR usage 2,
        // the slice becomes -1. In all other cases the recorded value stands.
        if (destinationType == 1)
            destinationSlice = replay.device.GetActiveDepthSlice();
        else if (source != nullptr && destination != nullptr && source->GetDimension() == kTexDim2DArray && destination->GetDimension() == kTexDim2DArray &&
                 source->GetVRUsage() == 2 && destination->GetVRUsage() == 2)
            destinationSlice = -1;
        if (data != nullptr)
            ImageFilters::Blit(replay.passContext, source, destination, destinationSlice, *data, "(Unknown material)",
                               replay.state.shaders[size_t(materialIndex)], pass, flags, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        else
            ImageFilters::Blit(replay.passContext, source, destination, sourceSlice, destinationSlice, scale, offset, flags);
        NoteTextureUpdated(destination);
        // Set for the active target as well, which costs at most one extra rebind when the state
        // is restored.
        replay.saved.targetsChanged = true;
    }

    void GetTemporaryRT(const Replay& replay, const RenderCommandView& command)
    {
        // Without a manager there is no pool to take from, and the command does nothing. The name
        // then stays unknown to later commands that refer to it.
        RenderBufferManager* manager = GetRenderBufferManagerPtr();
        if (manager == nullptr)
            return;
        const PropName name(command.Read<int32_t>(0));
        // The description starts at 4 and the filter mode is read at 56, so it has 52 bytes of
        // room in the block. A description that grew beyond this would need new offsets here and
        // in the writer.
        RenderTextureDesc desc = command.Read<RenderTextureDesc>(4);
        // No VR device in this build: the stereo usage comes from the device.
        if (command.Read<uint8_t>(60) != 0)
            desc.vrUsage = replay.device.GetSinglePassStereo() != kSinglePassStereoNone ? 2 : 0;
        RenderTexture* texture = manager->GetTextures().GetTempBuffer(desc);
        if (texture == nullptr)
            return;
        // A texture that cannot be created goes back to the pool at once:
        // nothing would ever release it otherwise.
        if (RenderTexture::EnsureRenderTextureIsCreated(texture) == nullptr)
        {
            manager->GetTextures().ReleaseTempBuffer(texture);
            return;
        }
        // Set after the description was used to pick the texture, since the filter mode is a
        // separate field of the command and has to be set anew on a texture from the pool.
        texture->SetFilterMode(command.Read<int32_t>(56));
        // The list is what later commands search by name and what the clean-up goes through, so a
        // texture that is not added would not be returned. It may be the caller's list, in which
        // case the texture can outlive this replay. Asking twice for one name adds a second pair
        // and leaves the first in place.
        replay.state.tempRTs->push_back(std::make_pair(name, texture));
        // Also published as a global texture under the same name, so shaders can sample it without
        // a separate command.
        if (ShaderPropertySheet* globals = replay.Globals())
            globals->SetTexture(ZezadoDad::FastTexturePropertyName(name), texture);
    }

    void ReleaseTemporaryRT(const Replay& replay, const RenderCommandView& command)
    {
        // Removes the first pair with that name and leaves any later one. A name that is not in
        // the list is ignored, so releasing twice does no more than releasing once.
        TemporaryRTArray& list = *replay.state.tempRTs;
        const int32_t name = command.Read<int32_t>(0);
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].first.index != name)
                continue;
            if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
                if (list[i].second != nullptr)
                    manager->GetTextures().ReleaseTempBuffer(list[i].second);
            // The last pair fills the gap, which avoids moving the rest but changes the order.
            // With A1, B, A2 in the list, releasing A gives A1 back and leaves A2, B. The return
            // has to follow at once, as the list has changed under the loop.
            list[i] = list.back();
            list.pop_back();
            return;
        }
    }

    void SetShadowSamplingMode(Replay& replay, const RenderCommandView& command)
    {
        RenderTexture* texture = nullptr;
        // Only depth textures qualify; anything else, the back buffer included, is left alone.
        if (!replay.state.GetAndCheckRT(command.Read<int32_t>(0), command.Read<int32_t>(4), command.Read<int32_t>(8), "Shadowmap", texture) ||
            texture == nullptr || !texture->IsDepthTexture())
            return;
        const int32_t mode = command.Read<int32_t>(12);
        // Remembered once, before the first change. A second command on the same texture would
        // otherwise save the filter that the first one had set, and the original would be lost.
        if (replay.saved.shadowSamplingTexture == nullptr)
        {
            replay.saved.shadowSamplingTexture = texture;
            replay.saved.shadowSamplingFilter = texture->GetSettings().m_FilterMode;
        }
        texture->SetShadowSamplingMode(mode);
        if (mode == 1)
            texture->SetFilterMode(0);
    }

    // ---- global state ----------------------------------------------------------------------

    void SetGlobalVectorOrMatrix(const Replay& replay, const RenderCommandView& command, bool matrix)
    {
        // The top two bits of the id tell what it names and the lower 30 are the index. For
        // example 0x40000003 is built-in vector 3, 0x80000005 is built-in matrix 5, and an id with
        // both bits clear is an ordinary property.
        const int32_t id = command.Read<int32_t>(0);
        // The cast to unsigned is needed: an id with the top bit set is negative, and shifting it
        // as a signed value would bring in ones, so the comparison with 2 would fail.
        const uint32_t kind = uint32_t(id) >> 30;
        const uint32_t index = uint32_t(id) & 0x3FFFFFFFu;
        BuiltinShaderParamValues& builtins = replay.device.GetBuiltinParamValues();
        if (!matrix && kind == 1u)
        {
            // An index past the built-in list is dropped and not tried as an ordinary property
            // name. The return below applies either way.
            if (index < uint32_t(kShaderVecBuiltinCount))
                builtins.SetVectorParam(BuiltinShaderVectorParam(index), command.Read<Vector4f>(4));
            return;
        }
        if (matrix && kind == 2u)
        {
            if (index < uint32_t(kShaderMatBuiltinCount))
                builtins.SetMatrixParam(BuiltinShaderMatrixParam(index), command.Read<Matrix4x4f>(4));
            return;
        }
        // Ordinary names go to the global sheet, which RestoreDeviceState does not touch, so the
        // value is still set after the buffer ends.
        ShaderPropertySheet* globals = replay.Globals();
        if (globals == nullptr)
            return;
        if (matrix)
            globals->SetMatrix(PropName(id), command.Read<Matrix4x4f>(4), 0);
        else
            globals->SetVector(PropName(id), command.Read<Vector4f>(4), 0);
    }

    void SetGlobalTexture(const Replay& replay, const RenderCommandView& command)
    {
        ShaderPropertySheet* globals = replay.Globals();
        if (globals == nullptr)
            return;
        const ZezadoDad::FastTexturePropertyName name(PropName(command.Read<int32_t>(0)));
        const int32_t index = command.Read<int32_t>(4);
        const int32_t type = command.Read<int32_t>(8);
        // Type -1 marks an ordinary texture, looked up by its index. An index that finds nothing
        // still reaches SetTexture, with null, and so replaces what the name held before.
        if (type == -1)
        {
            globals->SetTexture(name, replay.state.GetTexture(index));
            return;
        }
        RenderTexture* texture = nullptr;
        if (!replay.state.GetAndCheckRT(index, type, command.Read<int32_t>(12), "SetGlobalTexture", texture))
            return;
        // The sub-element chooses which part of a render texture is bound, which is why this path
        // differs from the one for plain textures.
        globals->SetTextureWithSubElement(name, texture, RenderTextureSubElement(command.Read<int32_t>(16)));
    }

    void SetViewProjectionMatrices(const Replay& replay, const RenderCommandView& command)
    {
        // The two matrices have their places at 0 and 64 whether they are used or not; the bytes
        // at 128 and 129 say which of them count.
        const bool hasProjection = command.Read<uint8_t>(128) != 0;
        const bool hasView = command.Read<uint8_t>(129) != 0;
        if (hasProjection)
        {
            // The projection goes first. If a view follows, SetViewMatrix is the last step; if
            // none does, the combined matrix has to be updated explicitly, or draws would go on
            // with the old projection in it.
            replay.device.SetProjectionMatrix(command.Read<Matrix4x4f>(0));
            if (hasView)
                replay.device.SetViewMatrix(command.Read<Matrix4x4f>(64));
            else
                replay.device.UpdateViewProjectionMatrix();
        }
        else if (hasView)
        {
            replay.device.SetViewMatrix(command.Read<Matrix4x4f>(64));
        }
        // The clipping plane values depend on the matrices, so they are refreshed after them.
        SetClippingPlaneShaderProps(replay.device);
    }

    // ---- compute -----------------------------------------------------------------------------

    ComputeShader* ComputeShaderOf(int32_t instanceID)
    {
        // The compute shader is looked up by instance id at each command, as these are not part of
        // the arrays that PrepareState resolves. An id whose object is gone gives null, and
        // callers skip the command.
        PPtr<ComputeShader> reference;
        reference.SetInstanceID(instanceID);
        return reference;
    }

    void SetComputeTextureParam(const Replay& replay, const RenderCommandView& command)
    {
        ComputeShader* shader = ComputeShaderOf(command.Read<int32_t>(0));
        if (shader == nullptr)
            return;
        const uint32_t kernel = command.Read<uint32_t>(4);
        const PropName name(command.Read<int32_t>(8));
        // Three sources are tried in turn: the object of the instance id, then the type and name
        // as a render-texture reference, then the black texture. The index -1 in the second step
        // can match no array entry, so only type and name count there.
        PPtr<Texture> reference;
        reference.SetInstanceID(command.Read<int32_t>(12));
        Texture* texture = reference;
        if (texture == nullptr)
        {
            replay.state.GetAndCheckRT(-1, command.Read<int32_t>(16), command.Read<int32_t>(20), "SetComputeTextureParam", texture);
            if (RenderTexture* renderTexture = dynamic_cast<RenderTexture*>(texture))
                RenderTexture::EnsureRenderTextureIsCreated(renderTexture);
        }
        // A missing texture is replaced and not skipped, so the kernel does not run with whatever
        // was bound under that name before.
        if (texture == nullptr)
            texture = builtintex::GetBlackTexture();
        if (texture == nullptr)
            return;
        int mip = command.Read<int32_t>(24);
        // The valid range is 0 up to the mip count less one: with four mips, 3 is accepted and 4
        // is reported. After the error the texture is still bound, at mip 0.
        if (mip < 0 || mip >= texture->GetMipmapCount())
        {
            Log(kScriptingError, "Attempting to bind MIP %d of Texture ID %d as an UAV, but the texture only has %d MIP levels!", mip,
                int(texture->GetTextureID().m_ID), int(texture->GetMipmapCount()));
            mip = 0;
        }
        const RenderTexture* renderTexture = dynamic_cast<const RenderTexture*>(texture);
        TextureID id = texture->GetTextureID();
        const int32_t subElement = command.Read<int32_t>(28);
        // Only render textures have sub-elements, so the field is ignored for any other kind.
        if (renderTexture != nullptr && subElement != kRenderTextureSubElementDefault)
        {
            id = renderTexture->GetTextureIDForSubElement(RenderTextureSubElement(subElement));
            if (id.m_ID == 0)
            {
                Log(kScriptingError,
                    "Rendering command buffer %s attempted to set a compute texture param using sub element (%i) of a render texture that does not "
                    "have that sub element available. Check your render texture creation. Problem render texture has width %i and height %i. An "
                    "error texture will be bound \n ",
                    replay.Name(), int(subElement), int(renderTexture->GetDataWidth()), int(renderTexture->GetDataHeight()));
                texture = builtintex::GetBlackTexture();
                if (texture == nullptr)
                    return;
                // From here on the black texture is bound, so the link to the old render texture
                // is cut. Without this the test below would report the old texture's random-write
                // setting for the replacement.
                renderTexture = nullptr;
                id = texture->GetTextureID();
            }
        }
        const bool notRandomWrite = renderTexture == nullptr || !renderTexture->IsUAVAllowed();
        shader->SetTextureParam(kernel, name, id, int(texture->GetDimension()), mip, false, notRandomWrite);
    }

    void DispatchCompute(const Replay& replay, const RenderCommandView& command)
    {
        ComputeShader* shader = ComputeShaderOf(command.Read<int32_t>(0));
        if (shader == nullptr)
            return;
        const uint32_t kernel = command.Read<uint32_t>(4);
        // A buffer id other than 0 selects the indirect form: the group counts then come from that
        // buffer at the offset stored at 24, and the three counts at 8, 12 and 16 are ignored.
        const ComputeBufferID indirect = command.Read<uint32_t>(20);
        if (indirect != 0)
            shader->DispatchComputeShader(kernel, indirect, command.Read<uint32_t>(24), &replay.passContext);
        else
            shader->DispatchComputeShader(kernel, command.Read<int32_t>(8), command.Read<int32_t>(12), command.Read<int32_t>(16), &replay.passContext);
    }

    // ---- one command ---------------------------------------------------------------------------

    void ExecuteOne(Replay& replay, const RenderCommandView& command)
    {
        // The offsets passed to Read are bytes into the command's block and form a contract with
        // the writer: a changed record needs both sides changed together. The handlers do not
        // report failure to the loop, so a command whose object is missing is passed over and the
        // replay goes on with the next one.
        GfxDevice& device = replay.device;
        switch (command.id)
        {
            case kRenderCommandDrawRenderer:
            case kRenderCommandDrawMesh:
                DrawRendererOrMesh(replay, command);
                break;
            case kRenderCommandDrawProcedural:
            case kRenderCommandDrawProceduralIndexed:
            case kRenderCommandDrawProceduralIndirect:
            case kRenderCommandDrawProceduralIndexedIndirect:
                DrawProcedural(replay, command);
                break;
            case kRenderCommandDrawMeshInstanced:
                DrawMeshInstancedFromBlock(replay, command);
                break;
            case kRenderCommandDrawMeshInstancedProcedural:
            case kRenderCommandDrawMeshInstancedIndirect:
                DrawMeshInstancedFromBuffers(replay, command);
                break;
            case kRenderCommandDrawOcclusionMesh:
                // No VR device: nothing to draw.
                break;
            case kRenderCommandSetComputeValueParam:
                // The size at 8 is the byte count of the value, whose data follows directly at 12.
                // It is handed on as a pointer into the stream and not copied here.
                if (ComputeShader* shader = ComputeShaderOf(command.Read<int32_t>(0)))
                    shader->SetValueParam(PropName(command.Read<int32_t>(4)), command.Read<uint32_t>(8), command.block + 12, false);
                break;
            case kRenderCommandSetComputeTextureParam:
                SetComputeTextureParam(replay, command);
                break;
            case kRenderCommandSetComputeBufferParam:
                if (ComputeShader* shader = ComputeShaderOf(command.Read<int32_t>(0)))
                    shader->SetBufferParam(command.Read<uint32_t>(4), PropName(command.Read<int32_t>(8)), command.Read<uint32_t>(12), false);
                break;
            case kRenderCommandDispatchCompute:
                DispatchCompute(replay, command);
                break;
            case kRenderCommandBuildRayTracingAccelerationStructure:
            case kRenderCommandSetRayTracingTextureParam:
            case kRenderCommandSetRayTracingAccelerationStructure:
            case kRenderCommandSetRayTracingBufferParam:
            case kRenderCommandSetRayTracingValueParam:
            case kRenderCommandSetRayTracingShaderPass:
            case kRenderCommandDispatchRays:
                // No device of this build traces rays.
                Log(kScriptingWarning, "CommandBuffer %s: %s is not supported by this graphics device", replay.Name(),
                    RenderCommandTypeHelpers::GetName(command.id));
                break;
            case kRenderCommandCopyCounterValue:
                device.CopyComputeBufferCount(command.Read<uint32_t>(0), command.Read<uint32_t>(4), command.Read<uint32_t>(8));
                break;
            case kRenderCommandSetRenderTarget:
                SetRenderTarget(replay, command);
                break;
            case kRenderCommandSetRTBuffers:
                SetRTBuffers(replay, command);
                break;
            case kRenderCommandSetRandomWriteTargetTexture:
            {
                RenderTexture* texture = nullptr;
                if (!replay.state.GetAndCheckRT(command.Read<int32_t>(4), command.Read<int32_t>(8), command.Read<int32_t>(12), "SetRWTexture target", texture))
                    break;
                // Starts as an empty id. If the texture is null, lacks random write or cannot be
                // created, that empty id is still sent to the slot, so the slot does not keep an
                // earlier texture.
                TextureID id;
                if (texture != nullptr && !texture->IsUAVAllowed())
                    Log(kScriptingError, "CommandBuffer: RenderTexture '%s' cannot be used with SetRandomWriteTarget because it does not have random write enabled",
                        texture->GetName());
                else if (texture != nullptr && RenderTexture::EnsureRenderTextureIsCreated(texture) != nullptr)
                    id = texture->GetTextureID();
                device.SetRandomWriteTargetTexture(command.Read<int32_t>(0), id);
                break;
            }
            case kRenderCommandSetRandomWriteTargetBuffer:
            {
                const ComputeBufferID buffer = command.Read<uint32_t>(8);
                if (buffer == 0)
                {
                    Log(kScriptingError, "Attempting to bind invalid ComputeBuffer as RandomWriteTargetBuffer");
                    break;
                }
                // The counter is set to 0 only if byte 5 is non-zero and byte 4 is zero, and this
                // happens before the buffer is bound to its slot.
                if (command.Read<uint8_t>(5) != 0 && command.Read<uint8_t>(4) == 0)
                    device.SetComputeBufferCounterValue(buffer, 0);
                device.SetRandomWriteTargetBuffer(command.Read<int32_t>(0), buffer);
                break;
            }
            case kRenderCommandClearRandomWriteTargets:
                device.ClearRandomWriteTargets();
                break;
            case kRenderCommandSetViewport:
                device.SetViewport(command.Read<RectInt>(0));
                break;
            case kRenderCommandEnableScissor:
                device.SetScissorRect(command.Read<RectInt>(0));
                // Set for enabling and for disabling alike, since both replace the scissor that
                // the caller had.
                replay.saved.scissorTouched = true;
                break;
            case kRenderCommandDisableScissor:
                device.DisableScissor();
                replay.saved.scissorTouched = true;
                break;
            case kRenderCommandCopyTexture:
                CopyTextureCommand(replay, command);
                break;
            case kRenderCommandConvertTexture:
            {
                Texture* source = replay.state.GetTexture(command.Read<int32_t>(0));
                Texture* destination = replay.state.GetTexture(command.Read<int32_t>(8));
                // Only plain texture indices are accepted here; there is no fall-back to a
                // render-texture reference as in the copy command.
                if (source != nullptr && destination != nullptr)
                    ConvertTexture(source, command.Read<int32_t>(4), destination, command.Read<int32_t>(12));
                break;
            }
            case kRenderCommandBlit:
                BlitCommand(replay, command);
                break;
            case kRenderCommandClearRenderTarget:
                GraphicsHelper::Clear(GfxClearFlags(command.Read<uint32_t>(16)), command.Read<ColorRGBAf>(0), command.Read<float>(20),
                                      command.Read<uint32_t>(24), replay.passContext);
                break;
            case kRenderCommandGetTemporaryRT:
                GetTemporaryRT(replay, command);
                break;
            case kRenderCommandReleaseTemporaryRT:
                ReleaseTemporaryRT(replay, command);
                break;
            case kRenderCommandSetSinglePassStereo:
                device.SetSinglePassStereo(SinglePassStereo(command.Read<int32_t>(0)));
                break;
            case kRenderCommandSetGlobalFloat:
                if (ShaderPropertySheet* globals = replay.Globals())
                    globals->SetFloat(PropName(command.Read<int32_t>(0)), command.Read<float>(4), 0);
                break;
            case kRenderCommandSetGlobalVector:
                SetGlobalVectorOrMatrix(replay, command, false);
                break;
            case kRenderCommandSetGlobalMatrix:
                SetGlobalVectorOrMatrix(replay, command, true);
                break;
            case kRenderCommandSetGlobalTexture:
                SetGlobalTexture(replay, command);
                break;
            case kRenderCommandSetGlobalBuffer:
                if (ShaderPropertySheet* globals = replay.Globals())
                    globals->SetComputeBuffer(PropName(command.Read<int32_t>(0)), command.Read<uint32_t>(4), 0);
                break;
            case kRenderCommandSetGlobalFloatArray:
            case kRenderCommandSetGlobalVectorArray:
            case kRenderCommandSetGlobalMatrixArray:
                // One call serves the three array commands. The distance of the id from the
                // float-array id is passed as the value type, 0 for floats, so the three ids have
                // to keep their order and spacing. The element count is at 4 and the data follows
                // at 8.
                if (ShaderPropertySheet* globals = replay.Globals())
                    globals->SetArrayProperty(PropName(command.Read<int32_t>(0)), int(command.id - kRenderCommandSetGlobalFloatArray), command.block + 8,
                                              command.Read<uint32_t>(4));
                break;
            case kRenderCommandSetShaderKeyword:
            {
                // Changes the keyword set of the pass context, which later draws of this buffer
                // read. It is not among the values that RestoreDeviceState puts back, so the
                // change outlasts the buffer.
                const uint32_t index = command.Read<uint32_t>(0);
                if (command.Read<uint8_t>(4) != 0)
                    replay.passContext.keywords.Enable(index);
                else
                    replay.passContext.keywords.Disable(index);
                break;
            }
            case kRenderCommandSetViewProjectionMatrices:
                SetViewProjectionMatrices(replay, command);
                break;
            case kRenderCommandSetGlobalDepthBias:
                device.SetGlobalDepthBias(command.Read<float>(0), command.Read<float>(4));
                break;
            case kRenderCommandSetShadowSamplingMode:
                SetShadowSamplingMode(replay, command);
                break;
            case kRenderCommandIssuePluginEvent:
                // The object is asked for by index and kind together. An entry of another kind
                // gives null, so a pointer that was stored as data is not called as a function.
                if (void* callback = replay.buffer.GetNativeObject(command.Read<uint64_t>(0), kNativePluginCallback))
                    device.InsertCustomMarkerCallback(reinterpret_cast<void (*)(int)>(callback), command.Read<int32_t>(8));
                break;
            case kRenderCommandBeginSample:
            case kRenderCommandEndSample:
                break;
            case kRenderCommandCreateGPUFence:
                // The fence is found by its index in the buffer's list, where the buffer holds a
                // reference to it. Creating and waiting use the same layout, with the stage at 12
                // in both.
                if (GPUFenceInternals* fence = replay.buffer.GetFence(command.Read<uint64_t>(0)))
                    device.CreateGPUFence(fence, GPUFenceType(command.Read<int32_t>(8)), SynchronisationStage(command.Read<int32_t>(12)));
                break;
            case kRenderCommandWaitOnGPUFence:
                if (GPUFenceInternals* fence = replay.buffer.GetFence(command.Read<uint64_t>(0)))
                    device.WaitOnGPUFence(fence, SynchronisationStage(command.Read<int32_t>(12)));
                break;
            case kRenderCommandGenerateMips:
            {
                PPtr<RenderTexture> texture;
                texture.SetInstanceID(command.Read<int32_t>(0));
                if (RenderTexture* target = texture)
                    target->GenerateMips();
                break;
            }
            case kRenderCommandResolveAntiAliasedSurface:
            {
                PPtr<RenderTexture> source;
                PPtr<RenderTexture> target;
                source.SetInstanceID(command.Read<int32_t>(0));
                target.SetInstanceID(command.Read<int32_t>(4));
                // The source is required and the target optional. Without a target, or with one
                // whose object no longer exists, the surface is resolved by the overload that
                // takes none.
                if (RenderTexture* from = source)
                {
                    if (RenderTexture* to = target)
                        from->ResolveAntiAliasedSurface(to);
                    else
                        from->ResolveAntiAliasedSurface();
                }
                break;
            }
            case kRenderCommandIssuePluginEventAndData:
            {
                void* callback = replay.buffer.GetNativeObject(command.Read<uint64_t>(0), kNativePluginDataCallback);
                const uint64_t dataIndex = command.Read<uint64_t>(16);
                // Index all ones: no data.
                void* data = dataIndex == ~uint64_t(0) ? nullptr : replay.buffer.GetNativeObject(dataIndex, kNativePluginData);
                // Missing data does not stop the call: the callback then receives null. Only a
                // missing callback drops the command.
                if (callback != nullptr)
                    device.InsertCustomMarkerCallbackAndData(reinterpret_cast<void (*)(int, void*)>(callback), command.Read<int32_t>(8), data, 0);
                break;
            }
            case kRenderCommandIssuePluginCustomBlit:
            case kRenderCommandIssuePluginTextureUpdate:
                // The plug-in blit and texture-update records belong to the
                // Metal plug-in interface, which this build has no device for.
                Log(kScriptingWarning, "CommandBuffer %s: %s is not supported by this graphics device", replay.Name(),
                    RenderCommandTypeHelpers::GetName(command.id));
                break;
            case kRenderCommandSetInvertCulling:
                device.SetUserBackfaceMode(command.Read<uint8_t>(0) != 0);
                break;
            case kRenderCommandWaitAllAsyncReadbackRequests:
                // Asks for the manager without creating one. If it does not exist there is nothing
                // to wait for, and the request commands below do nothing.
                if (AsyncGPUReadbackManager* manager = AsyncGPUReadbackManager::GetInstanceIfExists())
                    manager->WaitAllRequests();
                break;
            case kRenderCommandRequestBufferAsyncReadback:
                if (AsyncGPUReadbackManager* manager = AsyncGPUReadbackManager::GetInstanceIfExists())
                    if (void* buffer = replay.buffer.GetNativeObject(command.Read<uint64_t>(0), kNativeComputeBuffer))
                        manager->Request(static_cast<GfxBuffer*>(buffer), command.Read<uint32_t>(8), command.Read<uint32_t>(12));
                break;
            case kRenderCommandRequestTextureAsyncReadback:
                if (AsyncGPUReadbackManager* manager = AsyncGPUReadbackManager::GetInstanceIfExists())
                    if (void* texture = replay.buffer.GetNativeObject(command.Read<uint64_t>(0), kNativeTexture))
                        manager->Request(static_cast<Texture*>(texture), command.Read<uint32_t>(8), command.Read<uint32_t>(12), command.Read<uint32_t>(24),
                                         command.Read<uint32_t>(16), command.Read<uint32_t>(28), command.Read<uint32_t>(20), command.Read<uint32_t>(32),
                                         GraphicsFormat(command.Read<int32_t>(36)));
                break;
            case kRenderCommandSetGlobalConstantBuffer:
                if (ShaderPropertySheet* globals = replay.Globals())
                    globals->SetConstantBuffer(PropName(command.Read<int32_t>(4)), command.Read<uint32_t>(0), command.Read<int32_t>(8),
                                               command.Read<int32_t>(12), 0);
                break;
            case kRenderCommandIncrementUpdateCount:
            {
                Texture* texture = replay.state.GetTexture(command.Read<int32_t>(0));
                const int32_t type = command.Read<int32_t>(4);
                // Type 1, the active target, is left out, so it raises no warning when the index
                // finds no texture.
                if (texture == nullptr && type != 1)
                    replay.state.GetAndCheckRT(command.Read<int32_t>(0), type, command.Read<int32_t>(8), "Blit source", texture);
                NoteTextureUpdated(texture);
                break;
            }
            case kRenderCommandSetInstanceMultiplier:
                device.SetInstanceCountMultiplier(int(command.Read<uint32_t>(0)));
                break;
            // Commands without a case are passed over silently. Ids that the stream reader does
            // not know do not get this far, because the replay loop stops at them.
            default:
                break;
        }
    }

    void SaveDeviceState(GfxDevice& device, const ShaderPassContext& passContext, SavedDeviceState& saved)
    {
        // Runs before anything of the buffer does, and only reads. It copies all the values
        // whether the buffer will change them or not, as that is not known yet.
        device.GetGlobalDepthBias(saved.depthBias, saved.slopeBias);
        saved.scissorEnabled = device.IsScissorEnabled();
        saved.scissor = device.GetScissorRect();
        saved.view = device.GetViewMatrix();
        saved.world = device.GetWorldMatrix();
        saved.projection = device.GetProjectionMatrix();
        saved.colorCount = device.GetActiveRenderTargets(saved.colors, saved.depth);
        // The count is kept within 0 to 8 because it is the loop limit for the fixed arrays here
        // and is passed on to SetActive when the targets are restored.
        if (saved.colorCount < 0)
            saved.colorCount = 0;
        if (saved.colorCount > 8)
            saved.colorCount = 8;
        for (int i = 0; i < saved.colorCount; ++i)
            saved.textures[i] = RenderTexture::GetActive(i);
        saved.cubeFace = device.GetActiveCubeFace();
        saved.setStencilState = passContext.setStencilState;
    }

    void RestoreDeviceState(GfxDevice& device, ShaderPassContext& passContext, SavedDeviceState& saved)
    {
        // Comes first and acts on the texture itself, not on the device. The sampling mode goes
        // back to 0 and the filter to the value recorded at the first change.
        if (saved.shadowSamplingTexture != nullptr)
        {
            if (RenderTexture* texture = dynamic_cast<RenderTexture*>(saved.shadowSamplingTexture))
                texture->SetShadowSamplingMode(0);
            saved.shadowSamplingTexture->SetFilterMode(saved.shadowSamplingFilter);
        }
        // Rebinding is skipped when no command changed the targets, or when none were bound at the
        // start and there is nothing to go back to.
        if (saved.targetsChanged && saved.colorCount > 0)
            RenderTexture::SetActive(saved.colorCount, saved.colors, saved.depth, saved.textures, 0, saved.cubeFace, 0, 0);
        passContext.setStencilState = saved.setStencilState;
        device.SetGlobalDepthBias(saved.depthBias, saved.slopeBias);
        // Unlike the depth bias and the matrices, which are written back each time, the scissor is
        // restored only if a command touched it.
        if (saved.scissorTouched)
        {
            if (saved.scissorEnabled)
                device.SetScissorRect(saved.scissor);
            else
                device.DisableScissor();
        }
        // Projection and view are set before the clipping plane values are refreshed, as those are
        // derived from the matrices. Moving the refresh up would leave values that belong to the
        // buffer's camera.
        device.SetProjectionMatrix(saved.projection);
        device.SetViewMatrix(saved.view);
        device.SetWorldMatrix(saved.world);
        SetClippingPlaneShaderProps(device);
    }
}

void RenderingCommandBuffer::ExecuteCommandBufferWithState(ShaderPassContext& passContext, RenderNodeQueue* nodes, RenderingCommandBufferState& state,
                                                           uint32_t flags, ComputeQueueType queueType) const
{
    // The early returns, down to the stream check, come before any change, so device and pass
    // context are exactly as the caller left them and need no restore.
    if (m_Stream.empty())
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    uint32_t failingId = 0;
    size_t failingOffset = 0;
    // Only a damaged stream is refused. One with an unknown id passes this test, and its commands
    // up to that id are run.
    if (RenderCommandStreamReader::Validate(m_Stream.data(), m_Stream.size(), failingId, failingOffset) == RenderCommandStreamReader::kDamaged)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                   "CommandBuffer '%s' is damaged: command %u at offset %zu runs past the end of its %zu bytes; nothing was executed",
                                   m_Name.c_str(), failingId, failingOffset, m_Stream.size());
        return;
    }

    SavedDeviceState saved;
    // Has to come before the next line, which overwrites one of the values being saved.
    SaveDeviceState(*device, passContext, saved);
    passContext.setStencilState = true;

    // Chosen before the first command, so that the whole stream is issued for the requested queue.
    device->SetTargetQueueType(queueType);
    const bool asyncQueue = queueType != kComputeQueueTypeGraphics;
    // Reports the missing flag but does not stop: the buffer still runs on the async queue.
    if (asyncQueue && (m_ExecutionFlags & kExecutionFlagAsyncCompute) == 0)
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                   "CommandBuffer '%s' is being executed on an async compute queue but does not have the CommandBufferExecutionFlag "
                                   "AsyncCompute. Use CommandBuffer.SetExecutionFlags() to fix this.",
                                   m_Name.c_str());

    Replay replay{*this, state, passContext, nodes, *device, saved, ""};
    RenderCommandStreamReader reader(m_Stream.data(), m_Stream.size());
    RenderCommandView command;
    // Kept for the messages alone. It is updated at the end of a round, so while a command is
    // being handled it names the one before it.
    uint32_t previous = kRenderCommandNone;
    for (;;)
    {
        const RenderCommandStreamReader::Result result = reader.Next(command);
        if (result == RenderCommandStreamReader::kEnd)
            break;
        if (result != RenderCommandStreamReader::kCommand)
        {
            // The stream was checked: only an unknown id can stop it here.
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "Unknown RenderingCommandBuffer command: %d (previous command: %s) in %s",
                                       int32_t(command.id), RenderCommandTypeHelpers::GetName(previous), m_Name.c_str());
            break;
        }
        // The command runs before its suitability is checked, so the async error reports a command
        // that has already been executed, and the loop carries on with the next one.
        ExecuteOne(replay, command);
        if (asyncQueue && !RenderCommandTypeHelpers::CanRunAsync(command.id))
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                       "Command buffer %s contains at least one command (command type: %s) that is not suitable to be executed in async "
                                       "compute: (previous command: %s)",
                                       m_Name.c_str(), RenderCommandTypeHelpers::GetName(command.id), RenderCommandTypeHelpers::GetName(previous));
        previous = command.id;
    }

    // The queue is put back before the restore, so the calls in RestoreDeviceState are made for
    // the graphics queue. This happens even if the caller asked to keep the state.
    if (asyncQueue)
        device->SetTargetQueueType(kComputeQueueTypeGraphics);
    // With kExecuteNoRestore the buffer's targets, matrices, scissor and stencil setting stay in
    // force for the caller, and so does the shadow sampling mode of a texture it changed.
    if ((flags & kExecuteNoRestore) == 0)
        RestoreDeviceState(*device, passContext, saved);
}
