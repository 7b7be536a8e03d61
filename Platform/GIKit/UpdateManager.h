#pragma once
// The GI kit's runtime: systems and probe sets added from precomputed data,
// the lights and environment that light them, and the update manager that
// solves them.
//
// The solver: for every output texel of a system, the direct diffuse light
// of the input lights at the texel's input point times the point's albedo
// (scaled by the bounce scale), plus the environment's irradiance for the
// point's normal times its visibility, plus the point's emission, all
// times the indirect output scale.
// For every probe, the environment's spherical harmonics (order 2, nine
// coefficients a channel, red then green then blue) plus each light's
// direct contribution at the probe as a directional term.
//
// Commands: every Enqueue… call becomes a command. While the manager is
// working (from its first Update to StopWorking) commands go into the
// worker's ring buffer and its thread runs them, in enqueue order; before
// that, or after StopWorking, each runs at once on the caller. Update
// waits for the commands queued before it, then runs the solve as tasks on
// the thread group's workers (the caller blocks in IThreadGroup::Run), then
// hands each system whose output changed to UpdateGpuTexture and writes
// probe output into each probe set's buffer.
//
// Ownership: a system, its solution space and a probe set belong to the
// caller until an EnqueueAdd… accepts them, and to the manager from then on
// until the matching removal has run (it then destroys them, releasing the
// solution space's GPU textures). The thread group belongs to the manager.
// Probe output buffers and a system's albedo buffer stay the caller's and
// must outlive the system or probe set.
// Threads: one producer (the host's main thread) calls every operation;
// commands and tasks run on kit threads. Nothing here throws.
#include "Platform/GIKit/KitData.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Enlighten
{
    // ---- the host's threads ------------------------------------------------

    // A piece of parallel work: DoNextTask runs one task and answers whether
    // there may be more.
    class IWorker
    {
    public:
        virtual bool DoNextTask(int32_t threadIndex) = 0;

    protected:
        ~IWorker() = default;
    };
    class IStopObject
    {
    public:
        virtual bool ShouldStop() const = 0;

    protected:
        ~IStopObject() = default;
    };
    // What one thread of the group runs in one Run.
    struct TaskProcessor
    {
        IWorker* worker;
        IStopObject* stop;
        int32_t threadIndex;
        int32_t pad;
    };
    static_assert(sizeof(TaskProcessor) == 24, "three words a processor");

    // Runs every processor's worker to the end.
    void RunTaskProcessor(const TaskProcessor& processor);

    class IThreadGroup
    {
    public:
        virtual void Release() = 0;
        virtual ~IThreadGroup() = default;
        virtual void Init() = 0;
        virtual void Shutdown() = 0;
        virtual int GetNumThreads() = 0;
        // `processors` holds GetNumThreads() entries; returns when each ran
        // to its end.
        virtual void Run(TaskProcessor* processors, const char* name) = 0;
    };

    // ---- output textures ---------------------------------------------------

    enum OutputTextureType : int32_t
    {
        kOutputIrradiance = 0,
        kOutputDirectional = 1,
        kOutputExtra = 2,
        kOutputTextureTypeCount = 3
    };
    // Output formats: 5 packs RGB9e5 (one 32-bit word a texel), 6 is RGBA8.
    enum : int32_t
    {
        kOutputFormatRGB9E5 = 5,
        kOutputFormatRGBA8 = 6,
    };
    uint32_t PackRGB9E5(float r, float g, float b);
    void UnpackRGB9E5(uint32_t packed, float& r, float& g, float& b);

    // The host's side of one output texture: where the kit writes a texel
    // row, and the commit once a whole image is written.
    class IGpuTextureUpdater
    {
    public:
        virtual void Release() = 0;
        virtual bool IsFormatSupported(int32_t outputFormat) const = 0;
        virtual uint32_t GetRowPitch() const = 0;
        virtual void* GetCpuPointer() = 0;
        virtual void Commit() = 0;

    protected:
        ~IGpuTextureUpdater() = default;
    };
    class IGpuTexture
    {
    public:
        virtual void Release() = 0;
        virtual IGpuTextureUpdater* GetUpdater() = 0;

    protected:
        ~IGpuTexture() = default;
    };

    // A system's solved output and its GPU textures (owned; released with it).
    class SolutionSpace
    {
    public:
        ~SolutionSpace();
        bool AnyTextureUpdatesPending() const { return m_Pending; }
        bool IsReadyForRendering() const { return m_Ready; }
        // Writes the output into every texture whose updater takes the
        // format, commits them; false when a texture refused the format.
        bool UpdateGpuTextures();
        int32_t GetWidth() const { return m_Width; }
        int32_t GetHeight() const { return m_Height; }
        // RGBA floats a texel; alpha 1 where a chart covers the texel.
        const float* GetIrradiance() const { return m_Irradiance.data(); }

        int32_t m_Width = 0;
        int32_t m_Height = 0;
        int32_t m_Format = kOutputFormatRGBA8;
        bool m_Directional = false;
        IGpuTexture* m_Textures[kOutputTextureTypeCount] = {};
        Geo::GeoVector<float> m_Irradiance;
        Geo::GeoVector<float> m_Direction;   // xyz + weight a texel
        bool m_Pending = false;
        bool m_Ready = false;
    };

    // ---- lights --------------------------------------------------------------

    // How a point or spot light falls off with distance d within range r.
    struct FalloffTable
    {
        // Samples over d^2 / r^2 from 0 to 1 (at least 2), or null to use
        // the curve of `type`: 0 inverse square windowed by (1 - (d/r)^4)^2,
        // 1 inverse square, 2 linear (1 - d/r), 3 and 4 the legacy curve
        // 1 / (1 + 25 d^2 / r^2); any other value the plain inverse square.
        const float* samples = nullptr;
        int32_t count = 0;
        int32_t type = -1;
    };
    struct DirectionalLight
    {
        Geo::GeoGuid guid;
        float direction[3];   // where the light travels
        float colour[3];
    };
    struct PointLight
    {
        Geo::GeoGuid guid;
        float position[3];
        float colour[3];
        float range;
        FalloffTable falloff;
    };
    struct SpotLight
    {
        Geo::GeoGuid guid;
        float position[3];
        float direction[3];
        float colour[3];
        float weight;
        float range;
        float coneAngle;        // full outer angle, radians
        float innerConeAngle;   // full inner angle, radians
        FalloffTable falloff;
    };

    // ---- systems and probe sets ----------------------------------------------

    // The direct light a system's input points received in its last solve.
    class InputLightingBuffer
    {
    public:
        // True when the last solve's input equalled the one before.
        bool IsStatic() const { return m_Static; }
        Geo::GeoVector<float> m_Light;   // RGB a point
        bool m_Static = false;
    };

    class BaseSystem
    {
    public:
        virtual ~BaseSystem() = default;
        // After a solve changed the system's output: pushes it to the GPU
        // textures. A host subclass may do more.
        virtual void UpdateGpuTexture();

        const Geo::GeoGuid& GetGuid() const { return m_Guid; }
        // Positive: that many updates are due; -1: every update; 0: none
        // until its inputs change.
        void SetUpdateCounter(int32_t counter) { m_UpdateCounter = counter; }
        int32_t GetUpdateCounter() const { return m_UpdateCounter; }
        const InputLightingBuffer* GetInputLightingBuffer() const { return m_HasSolved ? &m_InputLighting : nullptr; }
        SolutionSpace* GetSolutionSpace() const { return m_Solution; }

        Geo::GeoGuid m_Guid;
        const InputWorkspace* m_InputWorkspace = nullptr;
        const RadSystemCore* m_Core = nullptr;
        const ClusterAlbedoWorkspaceMaterialData* m_AlbedoWorkspace = nullptr;
        const PrecomputedVisibilityData* m_Visibility = nullptr;
        Geo::GeoVector<float> m_Albedo;      // RGBA a point, the solver's copy
        Geo::GeoVector<float> m_Emissive;    // RGBA a point; empty: none
        Geo::GeoGuid m_EnvironmentGuid;
        SolutionSpace* m_Solution = nullptr;
        InputLightingBuffer m_InputLighting;
        int32_t m_UpdateCounter = -1;
        bool m_HasSolved = false;
        bool m_OutputChanged = false;
    };
    class CpuSystem : public BaseSystem
    {
    };

    class BaseProbeSet
    {
    public:
        const Geo::GeoGuid& GetGuid() const { return m_Guid; }
        // Changes whenever the probe output changes.
        int32_t GetUpdateMarker() const { return m_UpdateMarker.load(std::memory_order_acquire); }
        uint32_t GetNumProbes() const { return uint32_t(m_Positions.size() / 4); }

        Geo::GeoGuid m_Guid;
        const RadProbeSetCore* m_Core = nullptr;
        Geo::GeoVector<float> m_Positions;   // xyzw a probe
        Geo::GeoGuid m_EnvironmentGuid;
        float* m_Output = nullptr;          // 27 floats a probe, the host's
        Geo::GeoVector<float> m_Solved;     // the solver's own copy
        std::atomic<int32_t> m_UpdateMarker{0};
    };

    // ---- the update manager ---------------------------------------------------

    struct UpdateManagerProperties
    {
        int32_t outputFormat = kOutputFormatRGBA8;
        int32_t flags = 0;
        int32_t directionalOutput = 0;
        int32_t maxCommandsPerUpdate = 0;
        IThreadGroup* threadGroup = nullptr;
        int32_t cpuSystemsPerTask = -1;
        int32_t reserved[3] = {};
    };

    // How the workers scale what they solve.
    struct UpdateManagerWorkerProperties
    {
        int32_t mode = 1;
        float indirectOutputScale = 1.0f;
        float bounceScale = 0.9f;
        float emissiveScale = 1.0f;
        float convergence = 0.0625f;
        float probeScale = 1.0f;
        int32_t reserved = 0;
        uint8_t flags = 0x3C;
    };

    class MultithreadCpuUpdateManager;

    // A command run on the worker in enqueue order, then destroyed there.
    class Command
    {
    public:
        virtual ~Command() = default;
        virtual void Execute(MultithreadCpuUpdateManager& manager) = 0;
    };

    class IUpdateManager
    {
    public:
        virtual void Release() = 0;
        virtual ~IUpdateManager() = default;
        virtual void Update() = 0;
    };

    class MultithreadCpuUpdateManager : public IUpdateManager, private IWorker
    {
    public:
        enum { kRingCapacity = 1024, kShOrder = 9, kProbeFloats = 27 };

        explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
        ~MultithreadCpuUpdateManager() override;
        void Release() override;
        void Update() override;

        // A new system of the host's type (AllocateSystemInternal), given
        // its data; null when the data is missing or does not fit together
        // (a texel naming a point the workspace lacks, albedo or visibility
        // for another point count).
        BaseSystem* AllocateSystem(const Geo::GeoGuid& guid, const InputWorkspace* workspace, const RadSystemCore* core,
                                   const ClusterAlbedoWorkspaceMaterialData* albedo, const PrecomputedVisibilityData* visibility);
        // Destroys a system no EnqueueAddSystem accepted.
        void FreeSystem(BaseSystem* system);
        // Output of the core's size in the manager's format, with the given
        // textures (by output type, any null); null without a core.
        SolutionSpace* AllocateSystemSolutionSpace(const RadSystemCore* core, IGpuTexture* const textures[kOutputTextureTypeCount]);
        void FreeSolutionSpace(SolutionSpace* space);
        // `positions` holds xyzw per probe, `output` room for 27 floats a
        // probe; null when the counts disagree with the core or the order
        // is not 9.
        BaseProbeSet* AllocateProbeSet(const RadProbeSetCore* core, const float* positions, uint32_t count, int32_t shOrder, float* output);
        void FreeProbeSet(BaseProbeSet* probeSet);

        // False, taking nothing, for null or a GUID already added or queued.
        bool EnqueueAddSystem(BaseSystem* system, SolutionSpace* solution);
        bool EnqueueAddProbeSet(BaseProbeSet* probeSet);
        void EnqueueRemoveSystem(const Geo::GeoGuid& guid);
        void EnqueueRemoveProbeSet(const Geo::GeoGuid& guid);
        void EnqueueReleaseSystemSolutionSpaces(const Geo::GeoGuid& guid);
        void EnqueueSetWorkerProperties(const UpdateManagerWorkerProperties& properties);
        void EnqueueSetAllUpdateCounters(int32_t counter);
        void EnqueueSetDoFullSolveNextFrame();
        // Six cube faces (+X, -X, +Y, -Y, +Z, -Z) of resolution² RGBA floats.
        void EnqueueUpdateEmissiveEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* texels);
        void EnqueueRemoveEmissiveEnvironment(const Geo::GeoGuid& guid);
        // The object parameters: which environment lights a system or probe
        // set, and a system's new albedo (copied).
        void EnqueueSetEnvironment(const Geo::GeoGuid& objectGuid, const Geo::GeoGuid& environmentGuid);
        void EnqueueSetAlbedo(const Geo::GeoGuid& systemGuid, const AlbedoBuffer* albedo);
        // A system's new emission (copied): RGB radiance a point leaves
        // with, added to its output before the indirect output scale.
        void EnqueueSetEmissive(const Geo::GeoGuid& systemGuid, const EmissiveBuffer* emissive);
        void EnqueueUpdateLight(const DirectionalLight& light);
        void EnqueueUpdateLight(const PointLight& light);
        void EnqueueUpdateLight(const SpotLight& light);
        void EnqueueRemoveLight(const Geo::GeoGuid& guid);
        // Takes the command (made with Geo::New); runs and destroys it in order.
        void EnqueueCommand(Command* command);

        // Returns once every command enqueued so far has run.
        void FlushCommands();
        // Flushes, stops the worker thread and shuts the thread group down;
        // later commands run at once.
        void StopWorking();
        bool IsWorking() const { return m_Working; }
        // True while the worker still has more than half a ring of commands.
        bool IsUpdateLimited() const;
        bool HasSystem(const Geo::GeoGuid& guid) const;
        bool HasProbeSet(const Geo::GeoGuid& guid) const;
        BaseSystem* GetSystem(const Geo::GeoGuid& guid) const;
        BaseProbeSet* GetProbeSet(const Geo::GeoGuid& guid) const;
        size_t GetNumSystems() const { return m_Systems.size(); }
        // Added systems in GUID order, for the host's per-system loops.
        template<class F>
        void ForEachSystem(F&& f) const
        {
            for (const auto& entry : m_Systems)
                f(*entry.second);
        }
        template<class F>
        void ForEachProbeSet(F&& f) const
        {
            for (const auto& entry : m_ProbeSets)
                f(*entry.second);
        }
        const UpdateManagerWorkerProperties& GetWorkerProperties() const { return m_WorkerProperties; }
        const UpdateManagerProperties& GetProperties() const { return m_Properties; }
        uint64_t GetSolveCount() const { return m_SolveCount; }

        // What commands do, on the worker (public for host commands).
        struct Environment
        {
            float sh[kProbeFloats];
        };
        void AddSystemNow(BaseSystem* system, SolutionSpace* solution);
        void AddProbeSetNow(BaseProbeSet* probeSet);
        void RemoveSystemNow(const Geo::GeoGuid& guid);
        void RemoveProbeSetNow(const Geo::GeoGuid& guid);
        void ReleaseSolutionSpaceNow(const Geo::GeoGuid& guid);
        void SetWorkerPropertiesNow(const UpdateManagerWorkerProperties& p);
        void SetAllUpdateCountersNow(int32_t counter);
        void SetFullSolveNow();
        void SetEnvironmentNow(const Geo::GeoGuid& guid, const Environment& environment);
        void RemoveEnvironmentNow(const Geo::GeoGuid& guid);
        void SetObjectEnvironmentNow(const Geo::GeoGuid& object, const Geo::GeoGuid& environment);
        void SetAlbedoNow(const Geo::GeoGuid& system, const Geo::GeoVector<float>& albedo);
        void SetEmissiveNow(const Geo::GeoGuid& system, const Geo::GeoVector<float>& emissive);
        void UpdateDirectionalNow(const DirectionalLight& l);
        void UpdatePointNow(const PointLight& l);
        void UpdateSpotNow(const SpotLight& l);
        void RemoveLightNow(const Geo::GeoGuid& guid);

    protected:
        // The host's system type.
        virtual BaseSystem* AllocateSystemInternal();

    private:
        struct QueuedCommand
        {
            Command* command;
        };

        void Submit(Command* command);
        void StartWorking();
        void WorkerLoop();
        void InputsChanged();
        bool DoNextTask(int32_t threadIndex) override;
        void SolveSystem(BaseSystem& system);
        void SolveProbeSet(BaseProbeSet& probeSet);
        void DirectLight(const float position[3], const float* normal, float out[3]) const;
        // Calls `arrive` with each light's unit direction from the position
        // towards it and the colour that arrives there (falloff and cone
        // applied): the one walk over the lights that texels and probes share.
        void LightArrivals(const float position[3], const std::function<void(const float*, const float*)>& arrive) const;

        UpdateManagerProperties m_Properties;
        UpdateManagerWorkerProperties m_WorkerProperties;
        std::map<Geo::GeoGuid, BaseSystem*> m_Systems;
        std::map<Geo::GeoGuid, BaseProbeSet*> m_ProbeSets;
        // GUIDs accepted by an add that may not have run yet, so a second add
        // of the same GUID is refused at once.
        std::map<Geo::GeoGuid, int> m_KnownSystems;
        std::map<Geo::GeoGuid, int> m_KnownProbeSets;
        std::map<Geo::GeoGuid, Environment> m_Environments;
        std::map<Geo::GeoGuid, DirectionalLight> m_Directional;
        std::map<Geo::GeoGuid, PointLight> m_Points;
        std::map<Geo::GeoGuid, SpotLight> m_Spots;
        bool m_FullSolve = true;

        // The ring: one producer, the worker the one consumer.
        QueuedCommand m_Ring[kRingCapacity];
        std::atomic<uint32_t> m_Head{0};   // next slot the producer writes
        std::atomic<uint32_t> m_Tail{0};   // next slot the worker runs
        std::mutex m_Mutex;
        std::condition_variable m_Event;      // the worker waits for commands
        std::condition_variable m_Drained;    // the producer waits for room or a flush
        std::thread m_Thread;
        std::atomic<bool> m_Quit{false};
        bool m_Working = false;

        // The solve in progress.
        Geo::GeoVector<BaseSystem*> m_TaskSystems;
        Geo::GeoVector<BaseProbeSet*> m_TaskProbeSets;
        std::atomic<size_t> m_NextTask{0};
        uint64_t m_SolveCount = 0;
    };

    // Spherical-harmonics helpers of the solver (order 2, 9 coefficients).
    void EvaluateShBasis(const float direction[3], float out[9]);
    // Irradiance at a normal from radiance coefficients (27 floats).
    void ShIrradiance(const float sh[27], const float normal[3], float out[3]);
    // Radiance coefficients of a cube environment (six faces, see above).
    void ProjectCubeToSh(int32_t resolution, const float* texels, float out[27]);
}
