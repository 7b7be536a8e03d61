/*
 * Turns effect definitions reported by plug-ins into kit DSP units and routes the kit's callbacks
 * back to them. GetAudioEffectDefinitions brings the manager's list in step with the plug-ins, and
 * CreateDSP then makes an effect state and passes it to the kit as user data. The adapters fetch
 * that state again through FetchState, and the release adapter frees it and drops its hold on the
 * description. Timing flows through one global master record: SetFormat must fill it before a unit
 * is made, and Advance must move its clock for the read adapter to notice skipped blocks.
 */
#include "Modules/Audio/Public/AudioEffectDefinitions.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/Plugins.h"

#include <algorithm>
#include <cstring>

// One instance serves the whole process: CreateDSP stores its address in each state, and
// RefreshState copies its values.
AudioMasterDSPInternal g_AudioMasterDSPInternal;

void AudioMasterDSPInternal_SetFormat(FMOD::System* system)
{
    if (system == nullptr)
        return;
    // These values are what gets stored if a query leaves its outputs untouched, because the query
    // results are not checked. The channel and buffer counts are only there to satisfy the calls
    // and are dropped.
    int rate = 48000, channels = 8;
    unsigned int block = 1024;
    int buffers = 0;
    system->getSoftwareFormat(&rate, &channels);
    system->getDSPBufferSize(&block, &buffers);
    g_AudioMasterDSPInternal.sampleRate.store(uint32_t(rate), std::memory_order_relaxed);
    g_AudioMasterDSPInternal.dspBufferSize.store(block, std::memory_order_relaxed);
}

void AudioMasterDSPInternal_Advance(unsigned int frames)
{
    // Relaxed order is enough because the counter publishes no other data. Three blocks of 1024
    // frames move it by 3072.
    g_AudioMasterDSPInternal.currentDSPTick.fetch_add(frames, std::memory_order_relaxed);
}

namespace
{
    // Copies text into a fixed field of size bytes, cut to size - 1
    // characters, stopping at the source's own end within its field.
    void CopyTruncated(char* dst, size_t size, const char* src, size_t srcSize)
    {
        size_t n = 0;
        // The test n + 1 < size keeps one byte back for the terminator: a 20-character text in a
        // 16-byte field stops at n = 15. The bound n < srcSize is tested before src[n] is read, so
        // a source without a terminator is not overrun.
        while (n + 1 < size && n < srcSize && src[n] != '\0')
        {
            dst[n] = src[n];
            ++n;
        }
        // At least one byte is left here for any non-zero size, so this both ends the text and
        // wipes whatever the field held after it.
        std::memset(dst + n, 0, size - n);
    }

    // Copies the master info into the state before a callback runs. The four loads are
    // independent, so they can come from slightly different moments.
    void RefreshState(ZeltoAudioEffectState* state)
    {
        // Only bits 0-1 are replaced; the higher bits belong to the state and survive. State flags
        // 5 with master flags 2 give (5 & ~3) | 2 = 6.
        state->flags = (state->flags & ~3u) | (g_AudioMasterDSPInternal.flags.load(std::memory_order_relaxed) & 3u);
        state->currDSPTick = g_AudioMasterDSPInternal.currentDSPTick.load(std::memory_order_relaxed);
        state->sampleRate = g_AudioMasterDSPInternal.sampleRate.load(std::memory_order_relaxed);
        state->dspBufferSize = g_AudioMasterDSPInternal.dspBufferSize.load(std::memory_order_relaxed);
    }

    // The state behind a kit state: the fetch's own error, 36 without one.
    FMOD::Result FetchState(FMOD::DSPState* dspState, AudioEffectStateInternal** state)
    {
        *state = nullptr;
        // Both links are checked because the user data is read through the instance, not from the
        // kit state itself.
        if (dspState == nullptr || dspState->instance == nullptr)
            return FMOD::kErrInvalidHandle;
        void* userData = nullptr;
        const FMOD::Result result = dspState->instance->getUserData(&userData);
        if (result != FMOD::kOK)
            return result;
        *state = static_cast<AudioEffectStateInternal*>(userData);
        // Null user data is also an invalid handle. This is what a callback meets once the release
        // adapter has cleared the pointer.
        return *state != nullptr ? FMOD::kOK : FMOD::kErrInvalidHandle;
    }

    // Reduces a definition callback's result to two outcomes: 0 is success, and any other number
    // becomes the same kit error, so the number itself is lost.
    FMOD::Result Forward(int callbackResult)
    {
        return callbackResult != 0 ? FMOD::kErrUnsupported : FMOD::kOK;
    }

    // A 4x4 identity matrix, the starting value of both matrices in a new spatializer record.
    const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// ---- descriptions -----------------------------------------------------------

AudioEffectInternalDescription::AudioEffectInternalDescription(const ZeltoAudioEffectDefinition& definition)
    : m_KitDescription{}, m_Definition(definition)
{
    // The member copy brought the caller's whole name field along; writing it again guarantees a
    // terminator and zeroes the bytes after it.
    CopyTruncated(m_Definition.name, sizeof(m_Definition.name), definition.name, sizeof(definition.name));
    CopyTruncated(m_KitDescription.name, sizeof(m_KitDescription.name), definition.name, sizeof(definition.name));
    // A missing table counts as no parameters, whatever number the definition gives, so the range
    // below is empty.
    const uint32_t count = definition.paramDefs != nullptr ? definition.numParameters : 0;
    m_Parameters.assign(definition.paramDefs, definition.paramDefs + count);
    // The copied definition still points at the caller's table. Redirecting it to our own copy
    // lets the description outlive the plug-in's memory.
    m_Definition.paramDefs = m_Parameters.data();
    m_Definition.numParameters = count;
    // Both arrays get their final size before the loop, because the loop stores pointers into them
    // and the kit description keeps the address of the parameter array. Resizing either later
    // would leave those pointers dangling.
    m_KitParameters.resize(count);
    m_ParameterTexts.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const ZeltoAudioParameterDefinition& p = m_Parameters[i];
        FMOD::DSPParameterDescription& k = m_KitParameters[i];
        k.minimum = p.min;
        k.maximum = p.max;
        k.defaultValue = p.defaultVal;
        CopyTruncated(k.name, sizeof(k.name), p.name, sizeof(p.name));
        CopyTruncated(k.label, sizeof(k.label), p.unit, sizeof(p.unit));
        const char* text = p.description != nullptr ? p.description : "";
        // The + 1 takes the terminator along, so "Gain" is stored as 5 characters and data() can
        // be used as a C string.
        m_ParameterTexts[i].assign(text, text + std::strlen(text) + 1);
        k.description = m_ParameterTexts[i].data();
        // p refers to this same entry, so its description may only be overwritten once the text
        // has been copied out of it.
        m_Parameters[i].description = m_ParameterTexts[i].data();
    }
    m_KitDescription.channels = 0;
    // The adapters are installed even where the definition has no callback of its own; each of
    // them tests for null when it is called.
    m_KitDescription.create = &ZeltoAudioEffect_InternalCreateCallback;
    m_KitDescription.release = &ZeltoAudioEffect_InternalReleaseCallback;
    m_KitDescription.reset = &ZeltoAudioEffect_InternalResetCallback;
    m_KitDescription.read = &ZeltoAudioEffect_InternalReadCallback;
    m_KitDescription.setPosition = &ZeltoAudioEffect_InternalSetPositionCallback;
    m_KitDescription.parameterCount = int(count);
    m_KitDescription.parameters = m_KitParameters.data();
    m_KitDescription.setParameter = &ZeltoAudioEffect_InternalSetFloatParameterCallback;
    m_KitDescription.getParameter = &ZeltoAudioEffect_InternalGetFloatParameterCallback;
}

void AudioEffectInternalDescription::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' earlier writes visible to the thread that
    // deletes. No member may be touched after this.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        AudioEffectInternalDescription* self = this;
        ZELTO_DELETE(self, kMemAudio);
    }
}

AudioEffectInternalDescriptionPtr::AudioEffectInternalDescriptionPtr(const AudioEffectInternalDescriptionPtr& other)
    : m_Ptr(other.m_Ptr)
{
    // The copy is a second holder and takes its own reference, which its destructor gives back.
    if (m_Ptr != nullptr)
        m_Ptr->Retain();
}

AudioEffectInternalDescriptionPtr& AudioEffectInternalDescriptionPtr::operator=(const AudioEffectInternalDescriptionPtr& other)
{
    AudioEffectInternalDescription* incoming = other.m_Ptr;
    // With a count of 1, self-assignment goes 1, 2, 1. Releasing first would reach 0 and free the
    // object about to be retained.
    if (incoming != nullptr)
        incoming->Retain();
    if (m_Ptr != nullptr)
        m_Ptr->Release();
    m_Ptr = incoming;
    return *this;
}

// Balances either way of getting a pointer: the copy constructor retained it, while the adopting
// constructor took over a reference that already existed.
AudioEffectInternalDescriptionPtr::~AudioEffectInternalDescriptionPtr()
{
    if (m_Ptr != nullptr)
        m_Ptr->Release();
}

// ---- definitions ------------------------------------------------------------

AudioEffectInternalDefinition::AudioEffectInternalDefinition(const ZeltoAudioEffectDefinition& definition)
{
    // The search is confined to the field, so a name that fills it completely is detected without
    // reading past its end.
    const bool terminated = std::memchr(definition.name, '\0', sizeof(definition.name)) != nullptr;
    // The sizes must match exactly because the record is copied, and the parameter table stepped
    // through, with this build's layouts. A count of 256 passes and 257 is refused; a null table
    // is accepted only with a count of 0.
    const bool sound = definition.structSize == sizeof(ZeltoAudioEffectDefinition) &&
                       definition.paramStructSize == sizeof(ZeltoAudioParameterDefinition) &&
                       definition.numParameters <= 256 && (definition.numParameters == 0 || definition.paramDefs != nullptr) &&
                       terminated;
    if (!sound)
    {
        // m_Description stays null, so CreateDSP returns null for this object and GetFlags returns
        // 0. Callers ask CreationFailed, as the constructor throws nothing for a refusal.
        m_CreationFailed = true;
        return;
    }
    // The new description starts at count 1, which the temporary adopts. Assigning raises it to 2
    // and the temporary's destructor brings it back to 1, leaving this object as the one holder.
    m_Description = AudioEffectInternalDescriptionPtr(ZELTO_NEW(AudioEffectInternalDescription, kMemAudio)(definition));
}

// No description is made, so CreateDSP takes the built-in path and GetFlags returns 0.
AudioEffectInternalDefinition::AudioEffectInternalDefinition(FMOD::DSPType kitType) : m_KitType(kitType)
{
}

const char* AudioEffectInternalDefinition::GetName() const
{
    // Falls back to a literal rather than null, so callers can compare the result directly.
    // Otherwise the text lives inside the description and is valid only as long as that is.
    return m_Description.Get() != nullptr ? m_Description->GetDefinition().name : "";
}

uint64_t AudioEffectInternalDefinition::GetFlags() const
{
    return m_Description.Get() != nullptr ? m_Description->GetDefinition().flags : 0;
}

FMOD::DSP* AudioEffectInternalDefinition::CreateDSP(FMOD::System* system, void* effectData, float* sideChainBuffer,
                                                    ZeltoAudioAmbisonicData* ambisonicData,
                                                    ZeltoAudioSpatializerData** spatializerData,
                                                    size_t sideChainCapacity) const
{
    if (system == nullptr)
        return nullptr;
    FMOD::DSP* dsp = nullptr;
    // Built-in kit units carry no effect state: the remaining arguments are ignored and
    // *spatializerData is not written.
    if (m_KitType != FMOD::kDSPTypeUnknown)
        return system->createDSPByType(m_KitType, &dsp) == FMOD::kOK ? dsp : nullptr;
    AudioEffectInternalDescription* description = m_Description.Get();
    if (description == nullptr)
        return nullptr;

    // Must come before createDSP, because the create adapter copies the rate and block length into
    // the state while that call is running.
    AudioMasterDSPInternal_SetFormat(system);
    AudioEffectStateInternal* state = ZELTO_NEW(AudioEffectStateInternal, kMemAudio)();
    // Zeroing must precede the assignments below. Later code relies on it: spatializerData is
    // tested for null, and prevDSPTick starts at 0.
    std::memset(static_cast<void*>(state), 0, sizeof(AudioEffectStateInternal));
    state->structSize = sizeof(ZeltoAudioEffectState);
    state->effectData = effectData;
    state->description = description;
    // This reference belongs to the state, not to the definition. It keeps the callbacks' data
    // alive after the definition is deleted, and the release adapter gives it back.
    description->Retain();
    state->sideChainBuffer = sideChainBuffer;
    // Without a buffer the capacity is forced to 0, whatever the caller passed.
    state->sideChainCapacity = sideChainBuffer != nullptr ? sideChainCapacity : 0;
    state->ambisonicData = ambisonicData;
    state->internal = &g_AudioMasterDSPInternal;
    state->hostAPIVersion = kZeltoAudioHostAPIVersion;
    // Translates the definition's flag into the state's flag, which is the one the read adapter
    // tests.
    if ((description->GetDefinition().flags & kZeltoAudioEffectFlagIsSideChainTarget) != 0)
        state->flags |= kZeltoAudioEffectStateFlagIsSideChainTarget;

    // The kit copies the user data into the unit and runs the create
    // adapter before createDSP returns; the description's own word is only
    // a carrier for that moment.
    description->GetKitDescription().userData = state;
    const FMOD::Result result = system->createDSP(&description->GetKitDescription(), &dsp);
    description->GetKitDescription().userData = nullptr;
    if (result != FMOD::kOK || dsp == nullptr)
    {
        // A failing create adapter released the unit already, and with it
        // the state; only a kit that never ran it leaves the state here.
        if (result != FMOD::kErrUserCallback)
        {
            // Undoes by hand what the release adapter would have done: the state's reference
            // first, then the state.
            description->Release();
            ZELTO_DELETE(state, kMemAudio);
        }
        return nullptr;
    }
    // Set only after createDSP has returned, so this field is still null while the definition's
    // create callback runs.
    state->dsp = dsp;
    if (spatializerData != nullptr)
    {
        // A spatializer already got its own record from the create adapter and keeps it. A
        // definition that merely needs one borrows the manager's shared default; without a manager
        // the caller receives null.
        if (state->spatializerData == nullptr &&
            (description->GetDefinition().flags & kZeltoAudioEffectFlagNeedsSpatializerData) != 0)
        {
            if (AudioManager* manager = GetAudioManagerPtr())
                state->spatializerData = manager->GetDefaultSpatializerData();
        }
        *spatializerData = state->spatializerData;
    }
    return dsp;
}

// The cast is unchecked, so the unit must be one whose user data is an AudioEffectStateInternal,
// as CreateDSP sets for units with a description.
AudioEffectStateInternal* GetAudioEffectState(FMOD::DSP* dsp)
{
    if (dsp == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (dsp->getUserData(&userData) != FMOD::kOK)
        return nullptr;
    return static_cast<AudioEffectStateInternal*>(userData);
}

// ---- adapters ---------------------------------------------------------------

FMOD::Result ZeltoAudioEffect_InternalCreateCallback(FMOD::DSPState* dspState)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    // Done before the definition's create callback so that it already sees the current rate, block
    // length and clock.
    RefreshState(state);
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    if ((definition.flags & kZeltoAudioEffectFlagIsSpatializer) != 0)
    {
        // The record also has to exist before the create callback runs. It is zeroed first, then
        // both matrices are set to identity, since an all-zero matrix would collapse every
        // position to the origin.
        ZeltoAudioSpatializerData* data = ZELTO_NEW(ZeltoAudioSpatializerData, kMemAudio)();
        std::memset(static_cast<void*>(data), 0, sizeof(*data));
        std::memcpy(data->listenerMatrix, kIdentity, sizeof(kIdentity));
        std::memcpy(data->sourceMatrix, kIdentity, sizeof(kIdentity));
        state->spatializerData = data;
    }
    dspState->pluginData = state;
    if (definition.create == nullptr)
        return FMOD::kOK;
    const int created = definition.create(state);
    if (created != 0)
    {
        // The kit releases the unit at once, which runs the release
        // adapter: it frees what was made here.
        return FMOD::kErrUnsupported;
    }
    return FMOD::kOK;
}

FMOD::Result ZeltoAudioEffect_InternalReleaseCallback(FMOD::DSPState* dspState)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    // The user data is cleared before anything is freed, so a later callback on this unit stops in
    // FetchState instead of reaching a deleted state.
    dspState->instance->setUserData(nullptr);
    dspState->pluginData = nullptr;
    AudioEffectInternalDescription* description = state->description;
    const ZeltoAudioEffectDefinition& definition = description->GetDefinition();
    int released = 0;
    // The callback runs while the state, its spatializer record and the description are all still
    // alive. Its result is kept until the end, so a failing callback does not stop the clean-up.
    if (definition.release != nullptr)
        released = definition.release(state);
    if ((definition.flags & kZeltoAudioEffectFlagIsSpatializer) != 0 && state->spatializerData != nullptr)
    {
        AudioManager* manager = GetAudioManagerPtr();
        // The manager's default record is shared between effects and must not be deleted here; any
        // other record is this state's own.
        if (manager == nullptr || state->spatializerData != manager->GetDefaultSpatializerData())
            ZELTO_DELETE(state->spatializerData, kMemAudio);
    }
    // This may destroy the description and the definition inside it, so neither is used
    // afterwards.
    description->Release();
    ZELTO_DELETE(state, kMemAudio);
    return Forward(released);
}

FMOD::Result ZeltoAudioEffect_InternalResetCallback(FMOD::DSPState* dspState)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    // A missing callback counts as success. The timing fields are not refreshed here; only the
    // create and read adapters do that.
    return definition.reset != nullptr ? Forward(definition.reset(state)) : FMOD::kOK;
}

FMOD::Result ZeltoAudioEffect_InternalReadCallback(FMOD::DSPState* dspState, float* in, float* out, unsigned int length,
                                                   int inChannels, int outChannels)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    RefreshState(state);
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    const bool sideChainTarget =
        state->sideChainBuffer != nullptr && (state->flags & kZeltoAudioEffectStateFlagIsSideChainTarget) != 0;
    bool clearAfter = sideChainTarget;
    // A negative channel count is raised to 0 first, since converting it to size_t would give a
    // huge number. The result is capped by the buffer: 1024 frames of 2 channels are 2048 floats,
    // but a capacity of 1500 gives 1500.
    const size_t sideChainSamples =
        std::min(size_t(length) * size_t(std::max(inChannels, 0)), state->sideChainCapacity);
    // Consecutive blocks differ by exactly one length: ticks 1024 then 2048 with length 1024 keep
    // the buffer, while 1024 then 3072 differ by 2048 and clear it. prevDSPTick starts at 0, so a
    // unit first run at a late tick also begins with a cleared buffer.
    if (sideChainTarget && state->currDSPTick - state->prevDSPTick > length)
    {
        // Blocks were skipped: what the senders left is stale.
        std::fill(state->sideChainBuffer, state->sideChainBuffer + sideChainSamples, 0.0f);
        // The buffer has just been zeroed, so the second fill is skipped.
        clearAfter = false;
    }
    FMOD::Result result = FMOD::kOK;
    if (definition.process != nullptr)
        result = Forward(definition.process(state, in, out, length, inChannels, outChannels));
    // Runs after process has consumed the samples, so the next block does not hear them again.
    if (clearAfter)
        std::fill(state->sideChainBuffer, state->sideChainBuffer + sideChainSamples, 0.0f);
    // Recorded even when process reports an error: a failed block still counts as played, not as
    // skipped.
    state->prevDSPTick = state->currDSPTick;
    return result;
}

FMOD::Result ZeltoAudioEffect_InternalSetPositionCallback(FMOD::DSPState* dspState, unsigned int position)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    // Without a callback the new position is accepted and ignored.
    return definition.setPosition != nullptr ? Forward(definition.setPosition(state, position)) : FMOD::kOK;
}

FMOD::Result ZeltoAudioEffect_InternalSetFloatParameterCallback(FMOD::DSPState* dspState, int index, float value)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    // Without a callback the value is dropped and success is still reported; nothing is stored on
    // the engine's side.
    return definition.setFloatParameter != nullptr ? Forward(definition.setFloatParameter(state, index, value))
                                                   : FMOD::kOK;
}

FMOD::Result ZeltoAudioEffect_InternalGetFloatParameterCallback(FMOD::DSPState* dspState, int index, float* value,
                                                                char* valueText)
{
    AudioEffectStateInternal* state = nullptr;
    if (const FMOD::Result fetched = FetchState(dspState, &state); fetched != FMOD::kOK)
        return fetched;
    const ZeltoAudioEffectDefinition& definition = state->description->GetDefinition();
    // Without a callback neither value nor valueText is written, although the result is success,
    // so a caller should initialise them.
    return definition.getFloatParameter != nullptr
               ? Forward(definition.getFloatParameter(state, index, value, valueText))
               : FMOD::kOK;
}

// ---- enumeration ------------------------------------------------------------

AudioEffectInternalDefinition** GetAudioEffectDefinitions(int* count)
{
    // Zeroed up front so that the early return reports an empty list together with its null
    // pointer.
    if (count != nullptr)
        *count = 0;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr)
        return nullptr;
    std::vector<AudioEffectInternalDefinition*>& list = manager->GetAudioEffectInternalDefinitions();
    // The function hands out list.data(). With this room reserved, growing to at most 1024 entries
    // does not move the array.
    if (list.capacity() < 1024)
        list.reserve(1024);
    // First half of a mark and sweep: plug-in entries start as unseen and must be reported again
    // to survive. Kit types start as seen, because no plug-in reports them.
    for (AudioEffectInternalDefinition* definition : list)
        definition->m_Seen = definition->GetKitType() != FMOD::kDSPTypeUnknown;

    const int plugins = PluginsGetCount();
    for (int p = 0; p < plugins; ++p)
    {
        ZeltoAudioEffectDefinition** reported = nullptr;
        const int n = GetAudioEffectDefinitions(p, &reported);
        if (reported == nullptr)
            continue;
        for (int d = 0; d < n; ++d)
        {
            const ZeltoAudioEffectDefinition* candidate = reported[d];
            if (candidate == nullptr)
                continue;
            char name[32];
            // The candidate has not been validated yet, so its name may lack a terminator. strcmp
            // needs one, hence the bounded local copy.
            CopyTruncated(name, sizeof(name), candidate->name, sizeof(candidate->name));
            // Entries match by name alone, and a match keeps the existing object, so pointers to
            // it stay valid. If two plug-ins report the same name, the first one listed stays.
            auto found = std::find_if(list.begin(), list.end(), [&](AudioEffectInternalDefinition* listed) {
                return listed->GetKitType() == FMOD::kDSPTypeUnknown && std::strcmp(listed->GetName(), name) == 0;
            });
            if (found != list.end())
            {
                (*found)->m_Seen = true;
                continue;
            }
            AudioEffectInternalDefinition* created = ZELTO_NEW(AudioEffectInternalDefinition, kMemAudio)(*candidate);
            // A refused candidate is dropped rather than listed, so it is examined again at the
            // next call. An accepted one has m_Seen true by default and survives the sweep below.
            if (created->CreationFailed())
                ZELTO_DELETE(created, kMemAudio);
            else
                list.push_back(created);
        }
    }
    for (size_t i = 0; i < list.size();)
    {
        if (list[i]->m_Seen)
        {
            ++i;
            continue;
        }
        // Units already made from this definition go on working, since their states hold their own
        // references to the description.
        ZELTO_DELETE(list[i], kMemAudio);
        // The last entry fills the gap and i stays put so that it is examined too: with A unseen,
        // [A, B, C] becomes [C, B] and C is next. The list's order is therefore not stable.
        list[i] = list.back();
        list.pop_back();
    }
    if (count != nullptr)
        *count = int(list.size());
    return list.empty() ? nullptr : list.data();
}

void GetAudioSpatializerDefinitions(std::vector<AudioEffectInternalDefinition*>& out, uint64_t mask)
{
    int count = 0;
    // Brings the list in step with the plug-ins first. Matches are added after whatever out
    // already holds, and a mask of 0 selects nothing.
    AudioEffectInternalDefinition** definitions = GetAudioEffectDefinitions(&count);
    for (int i = 0; i < count; ++i)
        if ((definitions[i]->GetFlags() & mask) != 0)
            out.push_back(definitions[i]);
}

AudioEffectInternalDefinition* GetCurrentSpatializerDefinition()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetSpatializerName().empty())
        return nullptr;
    // Searches the list as it stands, without enumerating plug-ins, so an effect is found only
    // after GetAudioEffectDefinitions has listed it. Kit types have flags 0 and cannot match.
    for (AudioEffectInternalDefinition* definition : manager->GetAudioEffectInternalDefinitions())
        if ((definition->GetFlags() & kZeltoAudioEffectFlagIsSpatializer) != 0 &&
            manager->GetSpatializerName() == definition->GetName())
            return definition;
    return nullptr;
}

void ClearAudioEffectDefinitions()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    for (AudioEffectInternalDefinition*& definition : manager->GetAudioEffectInternalDefinitions())
        ZELTO_DELETE(definition, kMemAudio);
    // The entries were deleted just above, so the list must be emptied before anything walks it
    // again.
    manager->GetAudioEffectInternalDefinitions().clear();
}
