#pragma once
// A GPU program made of GLSL text: the OpenGL ES back end's GpuProgram.
//
// The blob is one text holding every stage in an "#ifdef VERTEX",
// "#ifdef FRAGMENT" (and GEOMETRY, HULL, DOMAIN) block; what lies outside
// the blocks is a header shared by all stages. Creation splits the text,
// patches each stage for the driver, compiles and links one GL program,
// binds the vertex attributes to their fixed names, reflects the uniforms
// into the creation output's parameter set and sizes the uniform cache.
// A shader that writes the run-time instancing array size
// ("ZELTO_RUNTIME_INSTANCING_ARRAY_SIZE" past its first two mentions) gets
// one GL program per array size on demand (SwitchProgram), all sharing the
// uniform cache.
//
// Values: ApplyGpuProgramGLES stores a prepared value stream into the
// cache (stamped); Bind makes the right GL program current and uploads what
// changed since that GL program last received values.
//
// Failure: a blob that does not compile or link leaves an unsupported
// program with no GL program (logged); binding it does nothing.
//
// Ownership: the program owns its GL programs (deleted by Clear and the
// destructor, on the context's thread). Threads: the thread that owns the
// device's context (gGL).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles/ReflectionGLES.h"
#include "Runtime/GfxDevice/opengles/UniformCacheGLES.h"

#include <cstdint>
#include <string>

class ApiGLES;
class ConstantBuffersGLES;
class GfxDevice;

class GlslGpuProgramGLES : public GpuProgram
{
public:
    enum Stage
    {
        kVertex = 1,
        kFragment = 2,
        kGeometry = 3,
        kHull = 4,
        kDomain = 5,
        kStageSlots = 7,
    };
    enum CompileResult
    {
        kLinked = 0,
        kCompileFailed = 1,
        kLinkFailed = 2,
        kStageNotSupported = 3,
    };

    struct GLProgram
    {
        uint32_t key = 0;
        uint32_t name = 0;
        uint32_t lastSubmitStamp = 0;
        gles::UniformLocations locations;
    };

    // Creates the program from the blob (see above), filling the output's
    // channels and parameter set.
    GlslGpuProgramGLES(const dynamic_array<uint8_t>& blob, CreateGpuProgramOutput& output);
    ~GlslGpuProgramGLES() override;

    // Makes the GL program for instancing array size key current (compiling
    // it on first use); true when the current program changed.
    bool SwitchProgram(uint32_t key);
    // Stores the prepared value stream (stream layout: GpuProgramParameters)
    // with stamp: plain values into the uniform cache; with constantBuffers,
    // the values of each constant buffer into the device's copy of that
    // buffer (bound at its binding when bindConstantBuffers); with device,
    // the textures and samplers to the device, the storage buffers of the
    // buffer records bound at their bindings, and buffers the engine gives
    // for a constant buffer bound at its binding (the device's own copy of
    // that block then disabled). Returns the position after the stream.
    const uint8_t* ApplyGpuProgramGLES(uint32_t stamp, const GpuProgramParameters& params, const uint8_t* stream,
                                       ConstantBuffersGLES* constantBuffers = nullptr, bool bindConstantBuffers = false, GfxDevice* device = nullptr);
    // Makes the GL program of key current and uploads the values stamped
    // at or after its last submission, then records stamp.
    void Bind(uint32_t stamp, const GpuProgramParameters& params, uint32_t key);
    // Bind's common repeated case, in line for the draw path: the GL
    // program of key is the current one, no rebind is pending, the gateway
    // has it bound (boundProgram: the gateway's bound program) and no value
    // was stored at or after its last submission, so Bind would send
    // nothing; records stamp and returns true. False: Bind has work to do.
    bool BindUnchanged(uint32_t stamp, uint32_t key, uint32_t boundProgram)
    {
        // A pending rebind sets the index's top bit, beyond any program.
        if (m_CurrentIndex >= m_Programs.size())
            return false;
        GLProgram& program = m_Programs[m_CurrentIndex];
        if (program.key != key || program.name != boundProgram || m_Cache.GetLatestStamp() >= program.lastSubmitStamp)
            return false;
        m_LastSubmitCount = 0;
        program.lastSubmitStamp = stamp;
        return true;
    }
    void SetGpuProgramName(const char* name);
    // Deletes every GL program.
    void Clear();

    bool HasGLProgram() const { return m_Programs.size() > 0; }
    uint32_t GetCurrentGLProgram() const { return m_Programs.size() > 0 ? m_Programs[CurrentIndex()].name : 0; }
    const GLProgram& GetGLProgram(size_t i) const { return m_Programs[i]; }
    size_t GetGLProgramCount() const { return m_Programs.size(); }
    // The GL program Bind last made current (null without one).
    const GLProgram* GetCurrentGLProgramRecord() const { return m_Programs.size() > 0 ? &m_Programs[CurrentIndex()] : nullptr; }
    const UniformCacheGLES& GetUniformCache() const { return m_Cache; }
    bool HasStage(Stage stage) const { return m_StagePresent[stage]; }
    int32_t GetPatchSize() const { return m_PatchSize; }
    uint32_t GetClipDistanceMask() const { return m_ClipDistanceMask; }
    void MarkForRebind() { m_CurrentIndex |= kRebindBit; }
    // How many uniforms the last Bind uploaded.
    int GetLastSubmitCount() const { return m_LastSubmitCount; }

    // The attribute names a vertex text binds, in table order, with their
    // channels; false (logged) past the device's attribute limit.
    static bool BindVertexProgramAttributes(ApiGLES& api, const std::string& vertex, uint32_t program, ShaderChannelMask& channels);
    // Splits a blob into its five stage texts (index by Stage) with the
    // shared header prefixed, trimmed.
    static void SplitStages(const std::string& blob, std::string (&stages)[kStageSlots]);

private:
    static constexpr uint32_t kRebindBit = 0x80000000u;
    uint32_t CurrentIndex() const { return m_CurrentIndex & ~kRebindBit; }
    bool Create(const std::string& blob, ShaderChannelMask& channels);
    bool CompileProgram(uint32_t& program, const std::string (&stages)[kStageSlots], ShaderChannelMask& channels, int32_t* patchSize,
                        int32_t* geometryInput);
    CompileResult CompileProgramImpl(uint32_t& program, const std::string (&stages)[kStageSlots], ShaderChannelMask& channels, int32_t* patchSize,
                                     int32_t* geometryInput, bool retry);
    void UseCurrent();
    // One value section: plain values (constantBuffer < 0) into the cache,
    // else into that constant buffer. Returns the position after it.
    const uint8_t* ApplySection(uint32_t stamp, const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floats,
                                uint32_t vectors, const uint8_t* stream, ConstantBuffersGLES* constantBuffers, int32_t constantBuffer);

    dynamic_array<GLProgram> m_Programs{kMemGfxDevice};
    uint32_t m_CurrentIndex = 0;
    // Stage texts before the instancing size was written into them (only
    // when some stage uses the run-time size) and the positions to write.
    std::string m_PatchSources[kStageSlots];
    dynamic_array<uint32_t> m_PatchPositions[kStageSlots] = {
        dynamic_array<uint32_t>(kMemGfxDevice), dynamic_array<uint32_t>(kMemGfxDevice), dynamic_array<uint32_t>(kMemGfxDevice),
        dynamic_array<uint32_t>(kMemGfxDevice), dynamic_array<uint32_t>(kMemGfxDevice), dynamic_array<uint32_t>(kMemGfxDevice),
        dynamic_array<uint32_t>(kMemGfxDevice)};
    bool m_UsesRuntimeInstancing = false;
    std::string m_DebugName;
    gles::ActiveUniformIndices m_ActiveIndices;
    bool m_StagePresent[kStageSlots] = {};
    int32_t m_GeometryInput = 0;
    int32_t m_PatchSize = 0;
    UniformCacheGLES m_Cache;
    uint32_t m_ClipDistanceMask = 0;
    int m_LastSubmitCount = 0;
};

// Installs the program constructor for the OpenGL ES program types.
void RegisterGlslGpuProgramGLES();
// The constructor held while an OpenGL ES device lives: each device takes
// it when made and gives it back when destroyed; the first one installs it
// (RegisterGlslGpuProgramGLES) and the last one puts back whatever was
// installed before (when it is still ours), so nothing outlives the devices.
// Any thread; counted under a lock.
void AcquireGlslGpuProgramConstructor();
void ReleaseGlslGpuProgramConstructor();
