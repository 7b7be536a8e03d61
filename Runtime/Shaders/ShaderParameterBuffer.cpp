#include "Runtime/Shaders/ShaderParameterBuffer.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramValuesPlan.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

#include <new>

namespace
{
    // Plans of the calling thread, per stage, direct-mapped by parameter set
    // and sheets: a frame's draws mostly repeat a handful of
    // (program, material, global sheet) triples, and a slot that another
    // triple took is simply built again (its storage kept).
    constexpr size_t kPlanSlots = 64;

    class ThreadPlans
    {
    public:
        ThreadPlans()
        {
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
                for (size_t slot = 0; slot < kPlanSlots; ++slot)
                    new (&m_Plans[stage][slot]) GpuProgramValuesPlan(kMemGfxDevice);
        }
        ~ThreadPlans()
        {
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
                for (size_t slot = 0; slot < kPlanSlots; ++slot)
                    Get(stage, slot).~GpuProgramValuesPlan();
        }
        ThreadPlans(const ThreadPlans&) = delete;
        ThreadPlans& operator=(const ThreadPlans&) = delete;

        GpuProgramValuesPlan& Get(int stage, size_t slot) { return *std::launder(reinterpret_cast<GpuProgramValuesPlan*>(&m_Plans[stage][slot])); }

    private:
        // Raw storage: the plans are built in place, so constructing the
        // table costs no default constructor on the plan.
        alignas(GpuProgramValuesPlan) unsigned char m_Plans[kShaderTypeCount][kPlanSlots][sizeof(GpuProgramValuesPlan)];
    };

    // The table is large (every slot of every stage), so a thread holds
    // only a pointer until it first binds programs; the table goes with the
    // thread.
    struct ThreadPlansHolder
    {
        ThreadPlans* plans = nullptr;
        ~ThreadPlansHolder()
        {
            if (plans != nullptr)
                ZELTO_DELETE(plans, kMemGfxDevice);
        }
    };

    ThreadPlans& GetThreadPlans()
    {
        thread_local ThreadPlansHolder s_Holder;
        if (s_Holder.plans == nullptr)
            s_Holder.plans = ZELTO_NEW(ThreadPlans, kMemGfxDevice)();
        return *s_Holder.plans;
    }

    size_t SlotFor(const void* params, const void* local, const void* global)
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(params)) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(reinterpret_cast<uintptr_t>(local)) * 0xC2B2AE3D27D4EB4Full;
        h ^= uint64_t(reinterpret_cast<uintptr_t>(global)) * 0x165667B19E3779F9ull;
        return size_t(h >> 58) & (kPlanSlots - 1);
    }
}

bool BindShaderPrograms(GfxDevice& device, const SubPrograms& programs, const ShaderPropertySheet* local, const ShaderPropertySheet* global,
    const GpuProgramValuesPlan** usedPlans)
{
    if (!device.IsThreadable())
    {
        device.SetShadersMainThread(programs, local, global);
        return false;
    }
    GpuProgram* gpuPrograms[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    const uint8_t* buffers[kShaderTypeCount] = {};
    ThreadPlans& plans = GetThreadPlans();
    const uint64_t localStamp = local != nullptr ? local->GetLayoutStamp() : 0;
    const uint64_t globalStamp = global != nullptr ? global->GetLayoutStamp() : 0;
    // The device given is the calling thread's, the one whose built-in
    // values the preparation reads.
    const GfxDevice* builtinDevice = &device;
    const bool namesBuilt = AreBuiltinShaderParamNamesInitialized();
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        const SubProgram* sub = programs.programs[stage];
        if (sub == nullptr)
            continue;
        const GpuProgramParameters& set = sub->GetParams();
        gpuPrograms[stage] = sub->GetGpuProgram();
        params[stage] = &set;
        // Each stage has its own table: one stage's plan never takes the
        // slot of another stage's stream of the same call.
        GpuProgramValuesPlan& plan = plans.Get(stage, SlotFor(&set, local, global));
        if (!plan.Matches(set.GetStamp(), localStamp, globalStamp, builtinDevice, namesBuilt) || !set.RefreshValuesPlan(local, global, plan))
            set.BuildValuesPlan(local, global, plan);
        buffers[stage] = plan.GetStream();
        if (usedPlans != nullptr)
            usedPlans[stage] = &plan;
    }
    static_cast<GfxThreadableDevice&>(device).SetShadersThreadable(gpuPrograms, params, buffers);
    return true;
}
