// What the script holder's fuzz target and its seed writer share: the
// script runtime of the script-field fuzz targets (serialization test
// assembly, streamed and safe-read traits, standard converters) with the
// object system started, the script assets a behaviour's data may name, and
// the stored layouts of a behaviour, both halves, as its file would keep
// them (trusted, as the file reader checks the stored tree; the bytes it
// describes are not).
//
// The assets are made first and in the same order in both programs, so the
// instance IDs the seeds name are those of the fuzzer's assets.
//
// An input is: byte 0, how to read it (bit 0: the safe read, else the
// streamed read; bits 1-2: the asset the behaviour is bound to before the
// read, none or one of kAssetCount; bits 3-4: the stored layout of a safe
// read; bit 0x80: the data is in the other byte order); then the data.
#pragma once

#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsSafeReadFuzz.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptAssetSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"

namespace holderfuzz
{
// The assets: the behaviour test script, its second version, and one whose
// class no longer exists.
enum AssetIndex
{
    kScriptV1,
    kScriptV2,
    kScriptGone,
    kAssetCount
};
// The stored layouts: a behaviour with an instance of each version, and one
// without an instance (engine half only).
enum LayoutIndex
{
    kLayoutV1,
    kLayoutV2,
    kLayoutEngineOnly,
    kLayoutCount
};

constexpr uint8_t kSafeReadBit = 0x01;
constexpr uint8_t kSwapBit = 0x80;

struct Selector
{
    bool safeRead;
    bool swapped;
    // -1: unbound.
    int boundAsset;
    int layout;
};

inline Selector Decode(uint8_t byte)
{
    const int binding = (byte >> 1) & 3;
    return Selector{(byte & kSafeReadBit) != 0, (byte & kSwapBit) != 0, binding == 0 ? -1 : binding - 1, ((byte >> 3) & 3) % kLayoutCount};
}

inline uint8_t Encode(bool safeRead, bool swapped, int boundAsset, int layout)
{
    return uint8_t((safeRead ? kSafeReadBit : 0) | (swapped ? kSwapBit : 0) | ((boundAsset + 1) << 1) | (layout << 3));
}

struct HolderRuntime
{
    HolderRuntime()
    {
        scriptfieldsfuzz::GetSafeReadRuntime();
        EnsureObjectSystemInitialized();
        image = scriptfieldsfuzz::GetRuntime().image;
        assets[kScriptV1] = serializationtest::NewScriptAsset(Class("HolderScriptV1"));
        assets[kScriptV2] = serializationtest::NewScriptAsset(Class("HolderScriptV2"));
        assets[kScriptGone] = serializationtest::NewScriptAsset(nullptr);

        RediZizudezor* model = NewBehaviour(kScriptV1);
        GenerateLayout(*model, layouts[kLayoutV1]);
        DestroySingleObject(model);
        model = NewBehaviour(kScriptV2);
        GenerateLayout(*model, layouts[kLayoutV2]);
        DestroySingleObject(model);
        model = NewBehaviour(-1);
        model->SetScript(PPtr<MonoScript>(assets[kScriptV1]));
        GenerateLayout(*model, layouts[kLayoutEngineOnly]);
        DestroySingleObject(model);
    }

    ScriptingClassPtr Class(const char* name) const { return scripting_class_from_name(image, serializationtest::kNamespace, name); }

    // A fresh behaviour, bound to the asset (its instance made) unless -1.
    RediZizudezor* NewBehaviour(int asset) const
    {
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        if (asset >= 0)
            behaviour->GetManagedRef().SetScript(behaviour, PPtr<MonoScript>(assets[asset]), nullptr);
        return behaviour;
    }

    static void GenerateLayout(RediZizudezor& behaviour, TypeTree& tree)
    {
        GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &behaviour, sizeof(RediZizudezor));
        behaviour.VirtualRedirectTransfer(generator);
    }

    ScriptingImagePtr image = nullptr;
    MonoScript* assets[kAssetCount] = {};
    TypeTree layouts[kLayoutCount];
};

inline HolderRuntime& GetHolderRuntime()
{
    static HolderRuntime runtime;
    return runtime;
}
} // namespace holderfuzz
