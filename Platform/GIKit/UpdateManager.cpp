/*
 * Solves surface and probe lighting on the CPU and hands the results to textures and host buffers.
 * Enqueue calls wrap each change in a command; a worker thread runs the commands in order from a
 * ring, or the caller runs them at once while no worker exists. Update starts the worker, waits
 * for the ring to empty, then shares the solving among threads through one atomic task counter.
 * Uploads and probe copies follow on the calling thread. Commands own the changes to the maps of
 * systems, lights and environments, so other code must flush before it reads them.
 */
#include "Platform/GIKit/UpdateManager.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>

namespace Enlighten
{
    namespace
    {
        constexpr float kPi = 3.14159265358979323846f;

        // Turns a closure into a Command that can be queued. The Enqueue calls capture their
        // arguments by value, because the closure may run on the worker after the enqueuing call
        // has returned.
        template<class F>
        class LambdaCommand : public Command
        {
        public:
            explicit LambdaCommand(F f) : m_F(std::move(f)) {}
            void Execute(MultithreadCpuUpdateManager& manager) override { m_F(manager); }

        private:
            F m_F;
        };
        // Allocated with Geo::New because Submit and WorkerLoop destroy commands with Geo::Delete
        // once they have run.
        template<class F>
        Command* MakeCommand(F f)
        {
            return Geo::New<LambdaCommand<F>>(std::move(f));
        }

        float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
        // Returns false and leaves v untouched when its length is 1e-12 or less, NaN or infinite;
        // the negated comparison is what catches NaN. The light and surface code uses the result
        // to skip whatever has no usable direction.
        bool Normalise(float v[3])
        {
            const float len = std::sqrt(Dot(v, v));
            if (!(len > 1e-12f) || !std::isfinite(len))
                return false;
            v[0] /= len;
            v[1] /= len;
            v[2] /= len;
            return true;
        }

        // Takes the squared distance, and the table is indexed by d2 / r2, not by distance. With 5
        // samples and range 10, a point at distance 5 has 25 / 100 = 0.25, so x = 1 and the result
        // is samples[1]. A range of 0 means no cut-off and skips the table.
        float Falloff(const FalloffTable& table, float d2, float range)
        {
            const float r2 = range * range;
            if (range > 0.0f && d2 >= r2)
                return 0.0f;
            if (table.samples != nullptr && table.count >= 2 && r2 > 0.0f)
            {
                const float x = std::clamp(d2 / r2, 0.0f, 1.0f) * float(table.count - 1);
                // The bound on i keeps samples[i + 1] inside the table if rounding brings x up to
                // count - 1; t is then 1 and the last sample is returned.
                const int i = std::min(table.count - 2, int(x));
                const float t = x - float(i);
                return table.samples[i] * (1.0f - t) + table.samples[i + 1] * t;
            }
            // The floor of 0.0001 caps the factor at 10000 for points very near the light.
            return 1.0f / std::max(d2, 0.0001f);
        }

        float Smoothstep(float t)
        {
            // The clamp lets LightArrivals pass ratios far outside 0 to 1: points beyond the outer
            // cone come in negative and get 0, points within the inner cone exceed 1 and get 1.
            t = std::clamp(t, 0.0f, 1.0f);
            return t * t * (3.0f - 2.0f * t);
        }

        uint8_t ToByte(float v)
        {
            // Written as a negation so that NaN gives 0 as well. Values in between round to
            // nearest: 0.5 becomes 127.5 + 0.5 = 128.
            if (!(v > 0.0f))
                return 0;
            return v >= 1.0f ? 255 : uint8_t(v * 255.0f + 0.5f);
        }
    }

    // Each thread of a group runs this loop and takes tasks until none is left or stop asks it to
    // end. The stop is tested between tasks, so a task already begun is finished. A null stop, as
    // Update passes, means run to the end.
    void RunTaskProcessor(const TaskProcessor& p)
    {
        if (p.worker == nullptr)
            return;
        while (!(p.stop != nullptr && p.stop->ShouldStop()) && p.worker->DoNextTask(p.threadIndex))
        {
        }
    }

    // ---- spherical harmonics ------------------------------------------------

    void EvaluateShBasis(const float d[3], float out[9])
    {
        // d must have unit length: the 1 in 3z * z - 1 stands for its squared length. The order is
        // constant, then y, z, x, then xy, yz, 3zz - 1, xz, xx - yy. The 27-float arrays here
        // store nine of these per colour channel, red first.
        const float x = d[0], y = d[1], z = d[2];
        out[0] = 0.282095f;
        out[1] = 0.488603f * y;
        out[2] = 0.488603f * z;
        out[3] = 0.488603f * x;
        out[4] = 1.092548f * x * y;
        out[5] = 1.092548f * y * z;
        out[6] = 0.315392f * (3.0f * z * z - 1.0f);
        out[7] = 1.092548f * x * z;
        out[8] = 0.546274f * (x * x - y * y);
    }

    // The normal must have unit length. For a uniform sky of radiance 1, sh[0] is 4 * pi *
    // 0.282095 = 3.545 and the other terms vanish, so the result is pi * 3.545 * 0.282095 = pi,
    // the irradiance under such a sky.
    void ShIrradiance(const float sh[27], const float normal[3], float out[3])
    {
        // Convolution with the clamped cosine: pi, 2pi/3, pi/4 by band.
        static const float kBand[9] = {kPi, 2.0f * kPi / 3.0f, 2.0f * kPi / 3.0f, 2.0f * kPi / 3.0f, kPi / 4.0f,
                                       kPi / 4.0f, kPi / 4.0f, kPi / 4.0f, kPi / 4.0f};
        float y[9];
        EvaluateShBasis(normal, y);
        for (int c = 0; c < 3; ++c)
        {
            float e = 0.0f;
            for (int i = 0; i < 9; ++i)
                e += kBand[i] * sh[c * 9 + i] * y[i];
            // A series of nine terms can dip below zero on the side opposite a strong light, and
            // negative light must not reach the solve.
            out[c] = std::max(e, 0.0f);
        }
    }

    // Expects six faces of res * res RGBA texels in the order +x, -x, +y, -y, +z, -z, and does not
    // read the fourth float. An empty or null cube leaves the output at zero.
    void ProjectCubeToSh(int32_t res, const float* texels, float out[27])
    {
        std::fill(out, out + 27, 0.0f);
        if (res < 1 || texels == nullptr)
            return;
        // Doubles keep the sums accurate over large cubes: a resolution of 1024 adds up more than
        // six million texels.
        double acc[27] = {};
        double total = 0.0;
        for (int face = 0; face < 6; ++face)
            for (int j = 0; j < res; ++j)
                for (int i = 0; i < res; ++i)
                {
                    // Samples texel centres, mapped to -1..1: with res 2 they lie at -0.5 and 0.5.
                    const float u = 2.0f * (float(i) + 0.5f) / float(res) - 1.0f;
                    const float v = 2.0f * (float(j) + 0.5f) / float(res) - 1.0f;
                    float d[3];
                    switch (face)
                    {
                        case 0: d[0] = 1; d[1] = -v; d[2] = -u; break;
                        case 1: d[0] = -1; d[1] = -v; d[2] = u; break;
                        case 2: d[0] = u; d[1] = 1; d[2] = v; break;
                        case 3: d[0] = u; d[1] = -1; d[2] = -v; break;
                        case 4: d[0] = u; d[1] = -v; d[2] = 1; break;
                        default: d[0] = -u; d[1] = -v; d[2] = -1; break;
                    }
                    const float len2 = Dot(d, d);
                    // The solid angle of a texel falls with the cube of its distance from the
                    // centre: the weight is 1 in the middle of a face and about 0.19 near a
                    // corner, where len2 approaches 3. It has to be computed before Normalise
                    // turns the length into 1.
                    const double w = 1.0 / (double(len2) * std::sqrt(double(len2)));
                    Normalise(d);
                    float y[9];
                    EvaluateShBasis(d, y);
                    const float* t = texels + ((size_t(face) * size_t(res) + size_t(j)) * size_t(res) + size_t(i)) * 4;
                    for (int c = 0; c < 3; ++c)
                    {
                        // A single NaN or infinite texel would spoil all nine sums of its channel,
                        // so it counts as black while its weight still enters the total.
                        const float value = std::isfinite(t[c]) ? t[c] : 0.0f;
                        for (int k = 0; k < 9; ++k)
                            acc[c * 9 + k] += double(value) * double(y[k]) * w;
                    }
                    total += w;
                }
        // Dividing by the summed weights makes them cover 4 * pi, the whole sphere, at whatever
        // resolution. A uniform sky therefore keeps its brightness even with one texel per face.
        const double scale = 4.0 * double(kPi) / total;
        for (int k = 0; k < 27; ++k)
            out[k] = float(acc[k] * scale);
    }

    // ---- RGB9e5 ---------------------------------------------------------------

    uint32_t PackRGB9E5(float r, float g, float b)
    {
        const float kMax = 65408.0f;   // (511/512) * 2^16
        // NaN and infinity become 0, not the maximum. Negative values become 0 too, as the format
        // has no sign.
        r = std::clamp(std::isfinite(r) ? r : 0.0f, 0.0f, kMax);
        g = std::clamp(std::isfinite(g) ? g : 0.0f, 0.0f, kMax);
        b = std::clamp(std::isfinite(b) ? b : 0.0f, 0.0f, kMax);
        const float m = std::max(r, std::max(g, b));
        // The largest channel picks the shared exponent, so darker channels lose precision. For m
        // = 1, log2 is 0, e is 16, denom is 2^-8 and the mantissa is 256. The floor of 1e-30 keeps
        // log2 finite for black, which ends with e = 0 and packs to 0.
        int e = std::max(-16, int(std::floor(std::log2(std::max(m, 1e-30f))))) + 1 + 15;
        e = std::clamp(e, 0, 31);
        float denom = std::ldexp(1.0f, e - 15 - 9);
        // Rounding can bring the mantissa to 512, one more than nine bits hold. For m = 0.9999, e
        // is 15 and 0.9999 * 512 rounds to 512; the next exponent then gives a mantissa of 256.
        if (int(std::floor(m / denom + 0.5f)) == 512 && e < 31)
        {
            ++e;
            denom *= 2.0f;
        }
        const uint32_t rm = std::min(511u, uint32_t(std::floor(r / denom + 0.5f)));
        const uint32_t gm = std::min(511u, uint32_t(std::floor(g / denom + 0.5f)));
        const uint32_t bm = std::min(511u, uint32_t(std::floor(b / denom + 0.5f)));
        return rm | (gm << 9) | (bm << 18) | (uint32_t(e) << 27);
    }

    void UnpackRGB9E5(uint32_t p, float& r, float& g, float& b)
    {
        // Takes off the bias of 15 and the nine mantissa bits: mantissa 256 with exponent 16 gives
        // 256 * 2^-8 = 1.
        const float scale = std::ldexp(1.0f, int(p >> 27) - 15 - 9);
        r = float(p & 511) * scale;
        g = float((p >> 9) & 511) * scale;
        b = float((p >> 18) & 511) * scale;
    }

    // ---- solution space ------------------------------------------------------

    SolutionSpace::~SolutionSpace()
    {
        // The space owns the textures it was given in AllocateSystemSolutionSpace, and each filled
        // slot is released once.
        for (IGpuTexture*& t : m_Textures)
        {
            if (t != nullptr)
                t->Release();
            t = nullptr;
        }
    }

    // Converts the float results into each slot that has an updater. Empty slots, the kOutputExtra
    // slot and, without directional output, the direction slot are passed over and do not count as
    // failures. A texture that refuses the format, has no memory or has too short a pitch makes
    // the result false, but the others are still written.
    bool SolutionSpace::UpdateGpuTextures()
    {
        bool ok = true;
        for (int type = 0; type < kOutputTextureTypeCount; ++type)
        {
            IGpuTexture* texture = m_Textures[type];
            IGpuTextureUpdater* updater = texture != nullptr ? texture->GetUpdater() : nullptr;
            if (updater == nullptr || type == kOutputExtra || (type == kOutputDirectional && !m_Directional))
                continue;
            // Only irradiance follows the chosen format; directions go out as RGBA8.
            const int32_t format = type == kOutputIrradiance ? m_Format : kOutputFormatRGBA8;
            uint8_t* base = static_cast<uint8_t*>(updater->GetCpuPointer());
            const uint32_t pitch = updater->GetRowPitch();
            if (!updater->IsFormatSupported(format) || base == nullptr || pitch < uint32_t(m_Width) * 4u)
            {
                ok = false;
                continue;
            }
            for (int y = 0; y < m_Height; ++y)
            {
                // The pitch may be longer than width * 4, so rows are found by pitch and the bytes
                // past the last texel stay untouched.
                uint8_t* row = base + size_t(y) * pitch;
                for (int x = 0; x < m_Width; ++x)
                {
                    const size_t t = size_t(y) * size_t(m_Width) + size_t(x);
                    uint8_t* texel = row + size_t(x) * 4;
                    if (type == kOutputIrradiance && format == kOutputFormatRGB9E5)
                    {
                        const uint32_t packed = PackRGB9E5(m_Irradiance[t * 4], m_Irradiance[t * 4 + 1], m_Irradiance[t * 4 + 2]);
                        // Copied as bytes so that the texture's memory need not be aligned for a
                        // uint32_t.
                        std::memcpy(texel, &packed, 4);
                    }
                    else if (type == kOutputIrradiance)
                    {
                        for (int c = 0; c < 4; ++c)
                            texel[c] = ToByte(m_Irradiance[t * 4 + c]);
                    }
                    else
                    {
                        // Moves -1..1 to 0..1, so -1 is stored as 0, 0 as 128 and 1 as 255. A
                        // texel without a point has direction 0 and reads 128, 128, 128 with alpha
                        // 0.
                        for (int c = 0; c < 3; ++c)
                            texel[c] = ToByte(m_Direction[t * 4 + c] * 0.5f + 0.5f);
                        texel[3] = ToByte(m_Direction[t * 4 + 3]);
                    }
                }
            }
            updater->Commit();
        }
        // SolveSystem counts a space as changed while m_Ready is false, which is how a first solve
        // reaches the textures even when it comes out black. Both flags are set whatever ok holds.
        m_Pending = false;
        m_Ready = true;
        return ok;
    }

    void BaseSystem::UpdateGpuTexture()
    {
        // A system can be without a space, either from the start or after ReleaseSolutionSpaceNow.
        if (m_Solution != nullptr)
            m_Solution->UpdateGpuTextures();
    }

    // ---- the update manager ----------------------------------------------------

    MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties) : m_Properties(properties)
    {
        for (QueuedCommand& q : m_Ring)
            q.command = nullptr;
    }

    MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
    {
        // The worker has to end first, because its commands touch the maps freed below.
        // StopWorking also runs what is still queued, so a pending add lands in the maps and is
        // freed here. Systems and probe sets that were allocated but never enqueued are not in the
        // maps and stay with the caller.
        StopWorking();
        for (auto& entry : m_Systems)
        {
            FreeSolutionSpace(entry.second->m_Solution);
            FreeSystem(entry.second);
        }
        for (auto& entry : m_ProbeSets)
            FreeProbeSet(entry.second);
        m_Systems.clear();
        m_ProbeSets.clear();
        // Released last, since StopWorking still calls Shutdown on it.
        if (m_Properties.threadGroup != nullptr)
            m_Properties.threadGroup->Release();
        m_Properties.threadGroup = nullptr;
    }

    void MultithreadCpuUpdateManager::Release() { Geo::Delete(this); }

    BaseSystem* MultithreadCpuUpdateManager::AllocateSystemInternal() { return Geo::New<CpuSystem>(); }

    // Checks the parts against each other so that SolveSystem can index them without tests: one
    // map entry per output texel, and albedo and visibility that cover exactly the workspace's
    // points. A mismatch returns null. Workspace, core, albedo and visibility are kept by pointer
    // and must outlive the system.
    BaseSystem* MultithreadCpuUpdateManager::AllocateSystem(const Geo::GeoGuid& guid, const InputWorkspace* workspace,
                                                            const RadSystemCore* core, const ClusterAlbedoWorkspaceMaterialData* albedo,
                                                            const PrecomputedVisibilityData* visibility)
    {
        if (workspace == nullptr || core == nullptr)
            return nullptr;
        const uint32_t points = workspace->GetNumPoints();
        if (core->m_TexelToPoint.size() != size_t(core->m_OutputWidth) * size_t(core->m_OutputHeight))
            return nullptr;
        // Negative entries pass on purpose: they mark texels that belong to no point.
        for (int32_t p : core->m_TexelToPoint)
            if (p >= int32_t(points))
                return nullptr;
        if ((albedo != nullptr && albedo->m_NumPoints != points) || (visibility != nullptr && visibility->m_Visibility.size() != points))
            return nullptr;
        BaseSystem* system = AllocateSystemInternal();
        if (system == nullptr)
            return nullptr;
        system->m_Guid = guid;
        system->m_InputWorkspace = workspace;
        system->m_Core = core;
        system->m_AlbedoWorkspace = albedo;
        system->m_Visibility = visibility;
        // Four floats per point, white unless the albedo workspace brings defaults.
        system->m_Albedo.assign(size_t(points) * 4, 1.0f);
        if (albedo != nullptr && albedo->m_DefaultAlbedo != nullptr)
            std::copy(albedo->m_DefaultAlbedo, albedo->m_DefaultAlbedo + size_t(points) * 4, system->m_Albedo.begin());
        system->m_InputLighting.m_Light.assign(size_t(points) * 3, 0.0f);
        return system;
    }

    void MultithreadCpuUpdateManager::FreeSystem(BaseSystem* system) { Geo::Delete(system); }

    // On success the space takes over the textures and will release them; on null they stay with
    // the caller. An output format other than RGB9E5 falls back to RGBA8.
    SolutionSpace* MultithreadCpuUpdateManager::AllocateSystemSolutionSpace(const RadSystemCore* core,
                                                                            IGpuTexture* const textures[kOutputTextureTypeCount])
    {
        if (core == nullptr)
            return nullptr;
        SolutionSpace* s = Geo::New<SolutionSpace>();
        if (s == nullptr)
            return nullptr;
        s->m_Width = core->m_OutputWidth;
        s->m_Height = core->m_OutputHeight;
        s->m_Format = m_Properties.outputFormat == kOutputFormatRGB9E5 ? kOutputFormatRGB9E5 : kOutputFormatRGBA8;
        s->m_Directional = m_Properties.directionalOutput != 0;
        s->m_Irradiance.assign(size_t(s->m_Width) * size_t(s->m_Height) * 4, 0.0f);
        s->m_Direction.assign(size_t(s->m_Width) * size_t(s->m_Height) * 4, 0.0f);
        if (textures != nullptr)
            for (int i = 0; i < kOutputTextureTypeCount; ++i)
                s->m_Textures[i] = textures[i];
        return s;
    }

    void MultithreadCpuUpdateManager::FreeSolutionSpace(SolutionSpace* space) { Geo::Delete(space); }

    // Positions are copied, four floats per probe, but output is kept as a pointer. It must hold
    // count * kProbeFloats floats and stay alive as long as the set is with the manager, because
    // Update writes to it. A count of 0 allows both pointers to be null, provided the core has no
    // probes either.
    BaseProbeSet* MultithreadCpuUpdateManager::AllocateProbeSet(const RadProbeSetCore* core, const float* positions, uint32_t count,
                                                                int32_t shOrder, float* output)
    {
        if (core == nullptr || shOrder != kShOrder || count != core->m_NumProbes || (count > 0 && (positions == nullptr || output == nullptr)))
            return nullptr;
        BaseProbeSet* p = Geo::New<BaseProbeSet>();
        if (p == nullptr)
            return nullptr;
        p->m_Guid = core->m_ProbeSetId;
        p->m_Core = core;
        p->m_Positions.assign(positions, positions + size_t(count) * 4);
        p->m_Output = output;
        p->m_Solved.assign(size_t(count) * kProbeFloats, 0.0f);
        return p;
    }

    void MultithreadCpuUpdateManager::FreeProbeSet(BaseProbeSet* probeSet) { Geo::Delete(probeSet); }

    // ---- commands ------------------------------------------------------------

    void MultithreadCpuUpdateManager::Submit(Command* command)
    {
        if (command == nullptr)
            return;
        // Without a worker the command runs here and its effect is in place when Submit returns.
        // The same holds again after StopWorking. On both paths the manager takes ownership of the
        // command and deletes it.
        if (!m_Working)
        {
            command->Execute(*this);
            Geo::Delete(command);
            return;
        }
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Blocks the producer while the ring is full. Head and tail count up and are reduced to a
        // slot by the modulo, so their difference is the number of commands not yet finished.
        m_Drained.wait(lock, [&] { return m_Head.load() - m_Tail.load() < uint32_t(kRingCapacity); });
        const uint32_t head = m_Head.load();
        m_Ring[head % kRingCapacity].command = command;
        m_Head.store(head + 1);
        m_Event.notify_one();
    }

    // Runs commands one at a time in queue order, which is what lets a remove and a later add of
    // the same guid work as the caller meant.
    void MultithreadCpuUpdateManager::WorkerLoop()
    {
        for (;;)
        {
            Command* command = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Event.wait(lock, [&] { return m_Head.load() != m_Tail.load() || m_Quit.load(); });
                // Quit counts only once the ring is empty, so commands queued before it are still
                // run.
                if (m_Head.load() == m_Tail.load())
                    return;   // quit with nothing left
                command = m_Ring[m_Tail.load() % kRingCapacity].command;
            }
            // Runs outside the lock so that producers can go on queueing meanwhile. The slot
            // cannot be reused yet, because the tail has not moved.
            command->Execute(*this);
            Geo::Delete(command);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Ring[m_Tail.load() % kRingCapacity].command = nullptr;
                // The tail moves after Execute, not when the command is taken, so an empty ring
                // means that every queued effect is in place. FlushCommands and Update depend on
                // this.
                m_Tail.store(m_Tail.load() + 1);
            }
            // Producers waiting for a slot and flushes waiting for an empty ring share this
            // condition, so all of them are woken to check their own.
            m_Drained.notify_all();
        }
    }

    void MultithreadCpuUpdateManager::StartWorking()
    {
        if (m_Working)
            return;
        if (m_Properties.threadGroup != nullptr)
            m_Properties.threadGroup->Init();
        // Cleared so that the manager can start again after StopWorking; a leftover true would end
        // the new worker at its first empty ring.
        m_Quit.store(false);
        m_Thread = std::thread([this] { WorkerLoop(); });
        m_Working = true;
    }

    // Waits until everything queued has run. A command on the worker must not call this, nor
    // GetSystem or GetProbeSet, which do: the tail moves only after that command returns, so it
    // would wait for itself.
    void MultithreadCpuUpdateManager::FlushCommands()
    {
        if (!m_Working)
            return;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Drained.wait(lock, [&] { return m_Head.load() == m_Tail.load(); });
    }

    void MultithreadCpuUpdateManager::StopWorking()
    {
        if (!m_Working)
            return;
        FlushCommands();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Set under the mutex so that it cannot fall between the worker's check of its
            // condition and its going to sleep, where the wake-up would be lost.
            m_Quit.store(true);
        }
        m_Event.notify_all();
        m_Thread.join();
        m_Working = false;
        // Balances the Init in StartWorking, once the worker has ended.
        if (m_Properties.threadGroup != nullptr)
            m_Properties.threadGroup->Shutdown();
    }

    // Turns true when more than half of the ring is taken, which is before Submit begins to block.
    bool MultithreadCpuUpdateManager::IsUpdateLimited() const { return m_Head.load() - m_Tail.load() > uint32_t(kRingCapacity / 2); }

    // Answers from a record that changes at enqueue time, so no flush is needed. Right after
    // EnqueueRemoveSystem this is false although the worker may still hold the system.
    bool MultithreadCpuUpdateManager::HasSystem(const Geo::GeoGuid& guid) const { return m_KnownSystems.count(guid) != 0; }
    bool MultithreadCpuUpdateManager::HasProbeSet(const Geo::GeoGuid& guid) const { return m_KnownProbeSets.count(guid) != 0; }

    BaseSystem* MultithreadCpuUpdateManager::GetSystem(const Geo::GeoGuid& guid) const
    {
        // The flush makes earlier adds and removes visible and leaves the worker with nothing that
        // could change the map during the lookup. The returned object stays owned by the manager
        // and is gone once a later remove runs.
        const_cast<MultithreadCpuUpdateManager*>(this)->FlushCommands();
        auto it = m_Systems.find(guid);
        return it != m_Systems.end() ? it->second : nullptr;
    }
    BaseProbeSet* MultithreadCpuUpdateManager::GetProbeSet(const Geo::GeoGuid& guid) const
    {
        const_cast<MultithreadCpuUpdateManager*>(this)->FlushCommands();
        auto it = m_ProbeSets.find(guid);
        return it != m_ProbeSets.end() ? it->second : nullptr;
    }

    // On true the manager owns both the system and the solution. On false, for null or a guid
    // already known, they stay with the caller. The guid is recorded before the command runs, so a
    // second add is refused at once.
    bool MultithreadCpuUpdateManager::EnqueueAddSystem(BaseSystem* system, SolutionSpace* solution)
    {
        if (system == nullptr || m_KnownSystems.count(system->m_Guid) != 0)
            return false;
        m_KnownSystems[system->m_Guid] = 1;
        Submit(MakeCommand([system, solution](MultithreadCpuUpdateManager& m) { m.AddSystemNow(system, solution); }));
        return true;
    }
    bool MultithreadCpuUpdateManager::EnqueueAddProbeSet(BaseProbeSet* probeSet)
    {
        if (probeSet == nullptr || m_KnownProbeSets.count(probeSet->m_Guid) != 0)
            return false;
        m_KnownProbeSets[probeSet->m_Guid] = 1;
        Submit(MakeCommand([probeSet](MultithreadCpuUpdateManager& m) { m.AddProbeSetNow(probeSet); }));
        return true;
    }
    void MultithreadCpuUpdateManager::EnqueueRemoveSystem(const Geo::GeoGuid& guid)
    {
        // Frees the guid for a new add right away; the queue keeps its order, so this removal
        // still runs before that add.
        m_KnownSystems.erase(guid);
        Submit(MakeCommand([guid](MultithreadCpuUpdateManager& m) { m.RemoveSystemNow(guid); }));
    }
    void MultithreadCpuUpdateManager::EnqueueRemoveProbeSet(const Geo::GeoGuid& guid)
    {
        m_KnownProbeSets.erase(guid);
        Submit(MakeCommand([guid](MultithreadCpuUpdateManager& m) { m.RemoveProbeSetNow(guid); }));
    }
    void MultithreadCpuUpdateManager::EnqueueReleaseSystemSolutionSpaces(const Geo::GeoGuid& guid)
    {
        Submit(MakeCommand([guid](MultithreadCpuUpdateManager& m) { m.ReleaseSolutionSpaceNow(guid); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetWorkerProperties(const UpdateManagerWorkerProperties& p)
    {
        Submit(MakeCommand([p](MultithreadCpuUpdateManager& m) { m.SetWorkerPropertiesNow(p); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetAllUpdateCounters(int32_t counter)
    {
        Submit(MakeCommand([counter](MultithreadCpuUpdateManager& m) { m.SetAllUpdateCountersNow(counter); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetDoFullSolveNextFrame()
    {
        Submit(MakeCommand([](MultithreadCpuUpdateManager& m) { m.SetFullSolveNow(); }));
    }
    // The projection runs on the caller, so the texels are needed only during this call and the
    // command carries coefficients instead of a cube. Null texels and resolutions outside 1 to
    // 1024 are ignored without notice.
    void MultithreadCpuUpdateManager::EnqueueUpdateEmissiveEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* texels)
    {
        if (resolution < 1 || resolution > 1024 || texels == nullptr)
            return;
        Environment e;
        ProjectCubeToSh(resolution, texels, e.sh);
        Submit(MakeCommand([guid, e](MultithreadCpuUpdateManager& m) { m.SetEnvironmentNow(guid, e); }));
    }
    void MultithreadCpuUpdateManager::EnqueueRemoveEmissiveEnvironment(const Geo::GeoGuid& guid)
    {
        Submit(MakeCommand([guid](MultithreadCpuUpdateManager& m) { m.RemoveEnvironmentNow(guid); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetEnvironment(const Geo::GeoGuid& object, const Geo::GeoGuid& environment)
    {
        Submit(MakeCommand([object, environment](MultithreadCpuUpdateManager& m) { m.SetObjectEnvironmentNow(object, environment); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetAlbedo(const Geo::GeoGuid& system, const AlbedoBuffer* albedo)
    {
        if (albedo == nullptr)
            return;
        // Copied now so that the host may reuse its buffer on return. Whether the size fits the
        // system is decided later, in SetAlbedoNow.
        Geo::GeoVector<float> copy(albedo->Values(), albedo->Values() + size_t(albedo->numPoints) * 4);
        Submit(MakeCommand([system, copy](MultithreadCpuUpdateManager& m) { m.SetAlbedoNow(system, copy); }));
    }
    void MultithreadCpuUpdateManager::EnqueueSetEmissive(const Geo::GeoGuid& system, const EmissiveBuffer* emissive)
    {
        if (emissive == nullptr)
            return;
        Geo::GeoVector<float> copy(emissive->Values(), emissive->Values() + size_t(emissive->numPoints) * 4);
        Submit(MakeCommand([system, copy](MultithreadCpuUpdateManager& m) { m.SetEmissiveNow(system, copy); }));
    }
    void MultithreadCpuUpdateManager::EnqueueUpdateLight(const DirectionalLight& l)
    {
        Submit(MakeCommand([l](MultithreadCpuUpdateManager& m) { m.UpdateDirectionalNow(l); }));
    }
    void MultithreadCpuUpdateManager::EnqueueUpdateLight(const PointLight& l)
    {
        Submit(MakeCommand([l](MultithreadCpuUpdateManager& m) { m.UpdatePointNow(l); }));
    }
    void MultithreadCpuUpdateManager::EnqueueUpdateLight(const SpotLight& l)
    {
        Submit(MakeCommand([l](MultithreadCpuUpdateManager& m) { m.UpdateSpotNow(l); }));
    }
    void MultithreadCpuUpdateManager::EnqueueRemoveLight(const Geo::GeoGuid& guid)
    {
        Submit(MakeCommand([guid](MultithreadCpuUpdateManager& m) { m.RemoveLightNow(guid); }));
    }
    // The command must come from Geo::New, since it is destroyed with Geo::Delete after it has
    // run.
    void MultithreadCpuUpdateManager::EnqueueCommand(Command* command) { Submit(command); }

    // ---- what the commands do (worker thread, or the caller when idle) ------------

    void MultithreadCpuUpdateManager::InputsChanged()
    {
        // Wakes idle systems. A counter above 0 is the number of Updates still to solve and drops
        // by one in each; 0 is idle; a negative one is solved in every Update and never counted
        // down. Raising only 0 leaves the other two cases undisturbed.
        for (auto& entry : m_Systems)
            if (entry.second->m_UpdateCounter == 0)
                entry.second->m_UpdateCounter = 1;
    }

    void MultithreadCpuUpdateManager::AddSystemNow(BaseSystem* system, SolutionSpace* solution)
    {
        auto it = m_Systems.find(system->m_Guid);
        if (it != m_Systems.end())
        {
            // Removed and added again before the removal ran: the newer wins.
            FreeSolutionSpace(it->second->m_Solution);
            // Comes after the space, because the pointer to the space lives in the system.
            FreeSystem(it->second);
        }
        system->m_Solution = solution;
        m_Systems[system->m_Guid] = system;
    }
    void MultithreadCpuUpdateManager::AddProbeSetNow(BaseProbeSet* probeSet)
    {
        auto it = m_ProbeSets.find(probeSet->m_Guid);
        if (it != m_ProbeSets.end())
            FreeProbeSet(it->second);
        m_ProbeSets[probeSet->m_Guid] = probeSet;
    }
    void MultithreadCpuUpdateManager::RemoveSystemNow(const Geo::GeoGuid& guid)
    {
        auto it = m_Systems.find(guid);
        if (it == m_Systems.end())
            return;
        FreeSolutionSpace(it->second->m_Solution);
        FreeSystem(it->second);
        m_Systems.erase(it);
    }
    void MultithreadCpuUpdateManager::RemoveProbeSetNow(const Geo::GeoGuid& guid)
    {
        auto it = m_ProbeSets.find(guid);
        if (it == m_ProbeSets.end())
            return;
        FreeProbeSet(it->second);
        m_ProbeSets.erase(it);
    }
    void MultithreadCpuUpdateManager::ReleaseSolutionSpaceNow(const Geo::GeoGuid& guid)
    {
        auto it = m_Systems.find(guid);
        if (it == m_Systems.end())
            return;
        FreeSolutionSpace(it->second->m_Solution);
        // The system stays and goes on computing its input lighting. The cleared pointer makes
        // SolveSystem stop before the output step and keeps the space from being freed twice.
        it->second->m_Solution = nullptr;
    }
    void MultithreadCpuUpdateManager::SetWorkerPropertiesNow(const UpdateManagerWorkerProperties& p)
    {
        m_WorkerProperties = p;
        InputsChanged();
    }
    // Reaches only the systems present when it runs: 3 solves them in the next three Updates, 0
    // idles them until an input changes, and -1 solves them in every Update.
    void MultithreadCpuUpdateManager::SetAllUpdateCountersNow(int32_t counter)
    {
        for (auto& entry : m_Systems)
            entry.second->m_UpdateCounter = counter;
    }
    void MultithreadCpuUpdateManager::SetFullSolveNow()
    {
        // The flag also covers systems added after this command, until Update clears it.
        m_FullSolve = true;
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::SetEnvironmentNow(const Geo::GeoGuid& guid, const Environment& e)
    {
        m_Environments[guid] = e;
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::RemoveEnvironmentNow(const Geo::GeoGuid& guid)
    {
        // Objects keep the guid of a removed environment; the solve no longer finds it and adds no
        // sky light until one is set under that guid again.
        m_Environments.erase(guid);
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::SetObjectEnvironmentNow(const Geo::GeoGuid& object, const Geo::GeoGuid& environment)
    {
        // The guid may name a system or a probe set, so both maps are searched. Only the system
        // needs its counter raised, because probe sets are solved in every Update. The environment
        // need not exist yet, as it is looked up during the solve.
        auto s = m_Systems.find(object);
        if (s != m_Systems.end())
        {
            s->second->m_EnvironmentGuid = environment;
            if (s->second->m_UpdateCounter == 0)
                s->second->m_UpdateCounter = 1;
        }
        auto p = m_ProbeSets.find(object);
        if (p != m_ProbeSets.end())
            p->second->m_EnvironmentGuid = environment;
    }
    void MultithreadCpuUpdateManager::SetAlbedoNow(const Geo::GeoGuid& system, const Geo::GeoVector<float>& albedo)
    {
        auto s = m_Systems.find(system);
        // An unknown system or a buffer for another number of points is ignored, which keeps
        // m_Albedo at the four floats per point that the solve indexes.
        if (s == m_Systems.end() || albedo.size() != s->second->m_Albedo.size())
            return;
        s->second->m_Albedo = albedo;
        if (s->second->m_UpdateCounter == 0)
            s->second->m_UpdateCounter = 1;
    }
    void MultithreadCpuUpdateManager::SetEmissiveNow(const Geo::GeoGuid& system, const Geo::GeoVector<float>& emissive)
    {
        auto s = m_Systems.find(system);
        // Measured against the albedo, because m_Emissive can still be empty, which the solve
        // reads as no emission.
        if (s == m_Systems.end() || emissive.size() != s->second->m_Albedo.size())
            return;
        s->second->m_Emissive = emissive;
        if (s->second->m_UpdateCounter == 0)
            s->second->m_UpdateCounter = 1;
    }
    void MultithreadCpuUpdateManager::UpdateDirectionalNow(const DirectionalLight& l)
    {
        // The guid may have belonged to a light of another kind. Clearing it from the three maps
        // first keeps a light that turns from point to directional from being counted twice.
        RemoveLightNow(l.guid);
        m_Directional[l.guid] = l;
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::UpdatePointNow(const PointLight& l)
    {
        RemoveLightNow(l.guid);
        m_Points[l.guid] = l;
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::UpdateSpotNow(const SpotLight& l)
    {
        RemoveLightNow(l.guid);
        m_Spots[l.guid] = l;
        InputsChanged();
    }
    void MultithreadCpuUpdateManager::RemoveLightNow(const Geo::GeoGuid& guid)
    {
        const size_t erased = m_Directional.erase(guid) + m_Points.erase(guid) + m_Spots.erase(guid);
        if (erased != 0)
            InputsChanged();
    }

    // ---- the solve ---------------------------------------------------------------

    void MultithreadCpuUpdateManager::DirectLight(const float p[3], const float* normal, float out[3]) const
    {
        // With a normal: the cosine-weighted sum. Without: unused.
        out[0] = out[1] = out[2] = 0.0f;
        auto add = [&](const float toLight[3], const float light[3]) {
            // Light from behind the surface is clamped to nothing. A light of 2 arriving at 60
            // degrees to the normal adds 2 * 0.5 = 1.
            const float c = normal != nullptr ? std::max(0.0f, Dot(normal, toLight)) : 1.0f;
            for (int i = 0; i < 3; ++i)
                out[i] += light[i] * c;
        };
        LightArrivals(p, add);
    }

    void MultithreadCpuUpdateManager::LightArrivals(const float p[3], const std::function<void(const float*, const float*)>& arrive) const
    {
        // Each light's direction towards it from p and what arrives there.
        for (const auto& entry : m_Directional)
        {
            const DirectionalLight& l = entry.second;
            // The stored direction runs away from the light, while arrivals need the way towards
            // it. A light with a zero direction is skipped.
            float d[3] = {-l.direction[0], -l.direction[1], -l.direction[2]};
            if (Normalise(d))
                arrive(d, l.colour);
        }
        for (const auto& entry : m_Points)
        {
            const PointLight& l = entry.second;
            float v[3] = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
            // Taken before Normalise, which overwrites v with the unit vector. A light exactly at
            // p has no direction and is skipped.
            const float d2 = Dot(v, v);
            if (!Normalise(v))
                continue;
            const float a = Falloff(l.falloff, d2, l.range);
            const float c[3] = {l.colour[0] * a, l.colour[1] * a, l.colour[2] * a};
            arrive(v, c);
        }
        for (const auto& entry : m_Spots)
        {
            const SpotLight& l = entry.second;
            float v[3] = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
            const float d2 = Dot(v, v);
            float axis[3] = {l.direction[0], l.direction[1], l.direction[2]};
            if (!Normalise(v) || !Normalise(axis))
                continue;
            // v points to the light and axis away from it, hence the minus sign: a point on the
            // axis gets 1.
            const float cosAngle = -Dot(v, axis);
            // The angles are full cone angles in radians, so their halves are compared. For 60 and
            // 30 degrees the cosines are 0.866 and 0.966; a point at 0.916 lies halfway and gets
            // Smoothstep(0.5) = 0.5. Holding the inner angle to the outer one and the divisor to
            // 1e-4 gives equal angles a hard edge instead of a division by zero.
            const float cosOuter = std::cos(l.coneAngle * 0.5f);
            const float cosInner = std::cos(std::min(l.innerConeAngle, l.coneAngle) * 0.5f);
            const float cone = Smoothstep((cosAngle - cosOuter) / std::max(cosInner - cosOuter, 1e-4f));
            const float a = Falloff(l.falloff, d2, l.range) * cone * l.weight;
            const float c[3] = {l.colour[0] * a, l.colour[1] * a, l.colour[2] * a};
            arrive(v, c);
        }
    }

    // Can run while other threads solve other systems: it reads the shared lights, environments
    // and properties but writes only to s and its solution space. It first computes radiance per
    // point, then spreads it to texels through the core's map.
    void MultithreadCpuUpdateManager::SolveSystem(BaseSystem& s)
    {
        const InputWorkspace& ws = *s.m_InputWorkspace;
        const uint32_t points = ws.GetNumPoints();
        auto env = m_Environments.find(s.m_EnvironmentGuid);
        const float bounce = m_WorkerProperties.bounceScale;
        const float scale = m_WorkerProperties.indirectOutputScale;

        Geo::GeoVector<float> light(size_t(points) * 3, 0.0f);
        Geo::GeoVector<float> radiance(size_t(points) * 3, 0.0f);
        for (uint32_t i = 0; i < points; ++i)
        {
            const InputPoint& pt = ws.m_Points[i];
            float n[3] = {pt.normal[0], pt.normal[1], pt.normal[2]};
            // A point without a usable normal gets neither direct nor sky light and shows only its
            // emission.
            const bool hasNormal = Normalise(n);
            float direct[3] = {0, 0, 0};
            if (hasNormal)
                DirectLight(pt.position, n, direct);
            float envLight[3] = {0, 0, 0};
            if (env != m_Environments.end() && hasNormal)
            {
                ShIrradiance(env->second.sh, n, envLight);
                // Visibility dims the sky alone, and a system without such data counts as fully
                // open.
                const float vis = s.m_Visibility != nullptr ? s.m_Visibility->m_Visibility[i] : 1.0f;
                for (int c = 0; c < 3; ++c)
                    envLight[c] *= vis / kPi;   // irradiance back to the radiance a white surface returns
            }
            for (int c = 0; c < 3; ++c)
            {
                light[i * 3 + c] = direct[c];
                const float emitted = s.m_Emissive.empty() ? 0.0f : s.m_Emissive[i * 4 + c];
                // Albedo and bounce act on the direct part alone. With direct 0.5, albedo 0.8,
                // bounce 1, sky 0.2, emission 0.1 and scale 2, the result is (0.4 + 0.2 + 0.1) * 2
                // = 1.4.
                radiance[i * 3 + c] = (direct[c] * s.m_Albedo[i * 4 + c] * bounce + envLight[c] + emitted) * scale;
            }
        }
        // Has to come before the swap, while m_Light still holds the previous solve. m_HasSolved
        // is needed because the array starts at zero, and a first solve in the dark would
        // otherwise pass as unchanged. Only direct light is compared, so a new albedo or sky does
        // not clear the flag.
        s.m_InputLighting.m_Static = s.m_HasSolved && light == s.m_InputLighting.m_Light;
        s.m_InputLighting.m_Light.swap(light);
        s.m_HasSolved = true;

        SolutionSpace* out = s.m_Solution;
        if (out == nullptr)
            return;
        bool changed = !out->m_Ready;
        const size_t texels = size_t(out->m_Width) * size_t(out->m_Height);
        // Both sizes bound the loop, because the space is allocated separately from the system and
        // could have been made from another core.
        for (size_t t = 0; t < texels && t < s.m_Core->m_TexelToPoint.size(); ++t)
        {
            const int32_t p = s.m_Core->m_TexelToPoint[t];
            float value[4] = {0, 0, 0, 0};
            float dir[4] = {0, 0, 0, 0};
            // A texel without a point keeps colour, direction and alpha at 0; a mapped one gets
            // alpha 1, so alpha tells covered texels from empty ones.
            if (p >= 0)
            {
                for (int c = 0; c < 3; ++c)
                    value[c] = radiance[size_t(p) * 3 + c];
                value[3] = 1.0f;
                float n[3] = {ws.m_Points[p].normal[0], ws.m_Points[p].normal[1], ws.m_Points[p].normal[2]};
                if (Normalise(n))
                {
                    dir[0] = n[0];
                    dir[1] = n[1];
                    dir[2] = n[2];
                    dir[3] = 1.0f;
                }
            }
            for (int c = 0; c < 4; ++c)
            {
                // The old value is compared before the next line overwrites it. Only irradiance
                // decides, as directions come from the normals and not from the lighting.
                changed = changed || out->m_Irradiance[t * 4 + c] != value[c];
                out->m_Irradiance[t * 4 + c] = value[c];
                out->m_Direction[t * 4 + c] = dir[c];
            }
        }
        // Update uploads only when this is set, so an unchanged result costs no texture write.
        s.m_OutputChanged = changed;
        if (changed)
            out->m_Pending = true;
    }

    void MultithreadCpuUpdateManager::SolveProbeSet(BaseProbeSet& ps)
    {
        auto env = m_Environments.find(ps.m_EnvironmentGuid);
        // Probes take both scales, whereas systems take only indirectOutputScale.
        const float scale = m_WorkerProperties.indirectOutputScale * m_WorkerProperties.probeScale;
        const uint32_t count = ps.GetNumProbes();
        for (uint32_t i = 0; i < count; ++i)
        {
            // Each solve starts over from the sky, or from zero without one, so lights do not pile
            // up from one Update to the next.
            float* sh = ps.m_Solved.data() + size_t(i) * kProbeFloats;
            if (env != m_Environments.end())
                std::copy(env->second.sh, env->second.sh + kProbeFloats, sh);
            else
                std::fill(sh, sh + kProbeFloats, 0.0f);
            const float* p = ps.m_Positions.data() + size_t(i) * 4;
            // Each light arrives from one direction: its projection is the
            // basis at that direction times what arrives.
            auto addArrival = [&](const float toLight[3], const float light[3]) {
                // LightArrivals passes unit vectors, as the basis requires. White light of 1 from
                // +y adds 0.282095 to coefficient 0 and 0.488603 to coefficient 1 of each channel.
                float y[9];
                EvaluateShBasis(toLight, y);
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 9; ++k)
                        sh[c * 9 + k] += light[c] * y[k];
            };
            LightArrivals(p, addArrival);
            for (int k = 0; k < kProbeFloats; ++k)
                sh[k] *= scale;
        }
    }

    bool MultithreadCpuUpdateManager::DoNextTask(int32_t)
    {
        // The atomic increment gives each index to one thread only, so no task is solved twice.
        // Systems come first, then probe sets: with 3 systems and 2 sets, tasks 0 to 2 are
        // systems, 3 and 4 are sets, and 5 onwards returns false. Probe sets may run beside
        // systems because they read none of their results.
        const size_t task = m_NextTask.fetch_add(1);
        if (task < m_TaskSystems.size())
        {
            SolveSystem(*m_TaskSystems[task]);
            return true;
        }
        if (task < m_TaskSystems.size() + m_TaskProbeSets.size())
        {
            SolveProbeSet(*m_TaskProbeSets[task - m_TaskSystems.size()]);
            return true;
        }
        return false;
    }

    void MultithreadCpuUpdateManager::Update()
    {
        StartWorking();
        // A change enqueued just before this Update is therefore part of its solve.
        FlushCommands();
        // From here to the end no command runs: the producer is this thread.
        m_TaskSystems.clear();
        m_TaskProbeSets.clear();
        for (auto& entry : m_Systems)
        {
            // Cleared for each system, because SolveSystem returns before setting it when there is
            // no solution space.
            entry.second->m_OutputChanged = false;
            if (m_FullSolve || entry.second->m_UpdateCounter != 0)
                m_TaskSystems.push_back(entry.second);
        }
        for (auto& entry : m_ProbeSets)
            m_TaskProbeSets.push_back(entry.second);
        // Reset before any thread starts; the count left from the last Update lies past the end of
        // its tasks and would skip new ones.
        m_NextTask.store(0);

        IThreadGroup* group = m_Properties.threadGroup;
        const int threads = group != nullptr ? group->GetNumThreads() : 0;
        // The processors share this manager and its task counter, so the number of threads changes
        // the pace and not the result. Without a group, or with one that reports no threads, the
        // calling thread solves everything itself.
        if (threads > 0)
        {
            Geo::GeoVector<TaskProcessor> processors;
            processors.resize(static_cast<size_t>(threads));
            for (int i = 0; i < threads; ++i)
                processors[size_t(i)] = TaskProcessor{this, nullptr, i, 0};
            // Has to return only after its processors are done, because the code below reads their
            // results without a lock.
            group->Run(processors.data(), "Solve");
        }
        else
        {
            RunTaskProcessor(TaskProcessor{this, nullptr, 0, 0});
        }

        for (BaseSystem* s : m_TaskSystems)
        {
            if (s->m_UpdateCounter > 0)
                --s->m_UpdateCounter;
            if (s->m_OutputChanged)
                s->UpdateGpuTexture();
        }
        // The host's buffer changes only here, on the calling thread, after
        // the workers are done: they only ever wrote the kit's own copy.
        for (BaseProbeSet* ps : m_TaskProbeSets)
        {
            const size_t n = ps->m_Solved.size();
            // Equal bytes leave the buffer and the marker alone, so the marker tells of real
            // changes. A marker of 0 means that nothing was delivered yet, so the first result
            // goes out even if the buffer happens to match.
            if (n != 0 && std::memcmp(ps->m_Output, ps->m_Solved.data(), n * sizeof(float)) == 0 && ps->GetUpdateMarker() != 0)
                continue;
            std::copy(ps->m_Solved.begin(), ps->m_Solved.end(), ps->m_Output);
            // Raised after the copy and with release order, so a reader that acquires the new
            // count also sees the floats written before it.
            ps->m_UpdateMarker.fetch_add(1, std::memory_order_acq_rel);
        }
        // The lists hold bare pointers that a later remove command would leave dangling, so they
        // are emptied before commands can run again.
        m_TaskSystems.clear();
        m_TaskProbeSets.clear();
        // A full solve request lasts for one Update.
        m_FullSolve = false;
        ++m_SolveCount;
    }
}
