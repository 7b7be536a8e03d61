/*
 * Resolves a shader property name to the address of the value one draw will use. Plain names are
 * searched in the local sheet and then in the global one, names tagged as built-in are read from
 * the current device, and what remains gets the address of a constant default. LookupValue serves
 * floats, vectors and matrices, LookupBuffer adds a test for empty handles, and GetTexEnv has its
 * own walk because a texture entry can redirect to a built-in slot. Nothing is copied: results
 * point into a sheet, the device or static storage.
 */
#include "Runtime/Shaders/ShaderPropertyLookup.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <array>
#include <cstring>

// Lookups return the addresses of these constants, so they need static storage. The extern
// declarations in the included header give them external linkage, which a const at namespace scope
// would otherwise lack.
const float kDefaultFloat = 0.0f;
const ComputeBufferID kDefaultComputeBufferID = 0;
const ShaderPropertySheet::ConstantBufferProperty kDefaultConstantBufferProperty = { 0, 0, 0 };

const ::TexEnv* GetBuiltinTexEnv(ZezadoDad::FastPropertyName name, TextureDimension dimension)
{
    // The tag says which kind of built-in the name is but not that its index is in range, so both
    // are tested before the slot is read.
    if (!name.IsBuiltinTexEnv() || name.BuiltinIndex() >= kShaderTexEnvBuiltinCount)
        return nullptr;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    // Read through the const block: a writable access would count as a
    // write of the device's built-in values.
    const GfxDevice& reader = *device;
    const ::TexEnv* slot = &reader.GetBuiltinParamValues().GetTexEnvParam(name.BuiltinIndex());
    // An empty slot and a slot of another dimension both count as absent. A 2D texture asked for
    // as a cube gives null, while kTexDimAny accepts it.
    if (!slot->textureID.IsValid() || (dimension != kTexDimAny && slot->texDim != dimension))
        return nullptr;
    return slot;
}

namespace shaderprops
{
    namespace
    {
        using ZezadoDad::FastPropertyName;

        const Vector4f kDefaultVector(0.0f, 0.0f, 0.0f, 0.0f);

        PropertyLocation Default(const void* value, int32_t source)
        {
            // Offset -1 marks a value that lives in neither a sheet nor the device; `source` keeps
            // an unset name apart from a name that was not found.
            return PropertyLocation{ value, -1, 1, source };
        }

        // Scans one sheet's properties of `type`; `usable` rejects entries
        // that do not count (buffers with handle 0).
        template<class Usable>
        bool FindInSheet(const ShaderPropertySheet* sheet, FastPropertyName name, int type, int32_t source, Usable usable, PropertyLocation& out)
        {
            if (sheet == nullptr || sheet->GetPropertyCount() == 0)
                return false;
            // Scans the range of one type, so the same name stored under another type is no match.
            for (int i = sheet->GetTypeBegin(type), end = sheet->GetTypeEnd(type); i < end; ++i)
            {
                if (sheet->GetName(i) != name)
                    continue;
                const uint32_t desc = sheet->GetDesc(i);
                const uint32_t offset = ShaderPropertySheet::GetDescOffset(desc);
                // A rejected entry ends the search of this sheet without touching `out`. The
                // caller then tries its next sheet, so a local buffer with handle 0 does not hide
                // a global one.
                if (!usable(sheet->GetValueData() + offset))
                    return false;
                // For a float array of 3 stored at byte 48 this gives offset 48 and arraySize 3,
                // with `value` pointing 48 bytes into the sheet's buffer.
                out = PropertyLocation{ sheet->GetValueData() + offset, int32_t(offset), int32_t(ShaderPropertySheet::GetDescArraySize(desc)), source };
                return true;
            }
            return false;
        }

        const auto kAlwaysUsable = [](const uint8_t*) { return true; };

        // Read-only: a writable access would count as a write of the
        // device's built-in values.
        const BuiltinShaderParamValues* DeviceBuiltins()
        {
            const GfxDevice* device = GetGfxDevice();
            return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
        }

        // Floats, vectors and matrices: sheets for plain names, the device
        // for built-ins.
        PropertyLocation LookupValue(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name, int type, const void* defaultValue)
        {
            // Tested first so that callers see kSourceUnsetName instead of kSourceDefault for a
            // name that was never assigned.
            if (name.index == -1)
                return Default(defaultValue, kSourceUnsetName);
            // Tagged names do not consult the sheets. The tag in the name, not `type`, picks the
            // device array, and an index beyond that array's count falls through to the default.
            if (name.IsBuiltin())
            {
                const BuiltinShaderParamValues* builtins = DeviceBuiltins();
                const int32_t i = name.BuiltinIndex();
                if (builtins != nullptr)
                {
                    if (name.IsBuiltinVector() && i < kShaderVecBuiltinCount)
                        return PropertyLocation{ &builtins->GetVectorParam(BuiltinShaderVectorParam(i)), i, 1, kSourceBuiltin };
                    if (name.IsBuiltinMatrix() && i < kShaderMatBuiltinCount)
                        return PropertyLocation{ &builtins->GetMatrixParam(BuiltinShaderMatrixParam(i)), i, 1, kSourceBuiltin };
                    if (name.IsBuiltinTexEnv() && i < kShaderTexEnvBuiltinCount)
                        return PropertyLocation{ &builtins->GetTexEnvParam(i), i, 1, kSourceBuiltin };
                }
                return Default(defaultValue, kSourceDefault);
            }
            PropertyLocation found;
            // The || stops at the first hit, which is what lets a local entry override a global
            // one.
            if (FindInSheet(local, name, type, kSourceLocalSheet, kAlwaysUsable, found) ||
                FindInSheet(global, name, type, kSourceGlobalSheet, kAlwaysUsable, found))
                return found;
            return Default(defaultValue, kSourceDefault);
        }

        template<class Record>
        PropertyLocation LookupBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name, int type, const Record* defaultValue)
        {
            const auto hasBuffer = [](const uint8_t* value) {
                // The value is copied out of the raw byte buffer before it is tested, which avoids
                // reading those bytes through a pointer to another type.
                Record record;
                std::memcpy(&record, value, sizeof(record));
                // One lambda serves both buffer kinds: a record the size of an ID is compared
                // directly, the larger one through its bufferID. The branch must be constexpr
                // because a plain ID has no such member to compile against.
                if constexpr (sizeof(Record) == sizeof(ComputeBufferID))
                    return record != 0;
                else
                    return record.bufferID != 0;
            };
            PropertyLocation found;
            if (FindInSheet(local, name, type, kSourceLocalSheet, hasBuffer, found) ||
                FindInSheet(global, name, type, kSourceGlobalSheet, hasBuffer, found))
                return found;
            // An unset name is searched like the others here; only the reported source differs.
            return Default(defaultValue, name.index == -1 ? kSourceUnsetName : kSourceDefault);
        }
    }

    namespace
    {
        // An empty slot per dimension (and per shadow-sampler flag): the
        // texture a property without one samples.
        const ZezadoDad::TexEnv* DefaultTexEnv(TextureDimension dimension, bool isShadowSampler)
        {
            // Built once on first use and kept for the life of the program, so returned pointers
            // do not expire. Initialisation of a local static is thread-safe in C++.
            static const auto s_Defaults = [] {
                std::array<std::array<ZezadoDad::TexEnv, 2>, kTexDimCubeArray + 1> defaults{};
                for (int d = 0; d <= kTexDimCubeArray; ++d)
                    for (ZezadoDad::TexEnv& env : defaults[d])
                    {
                        env.m_TexDim = TextureDimension(d);
                        env.m_RequiredTexDim = TextureDimension(d);
                        env.m_DefaultTextureName = FastPropertyName(-1);
                    }
                return defaults;
            }();
            // A dimension outside the table uses the kTexDimAny entry instead of indexing past the
            // array.
            const int d = dimension >= kTexDimNone && dimension <= kTexDimCubeArray ? int(dimension) : int(kTexDimAny);
            return &s_Defaults[d][isShadowSampler ? 1 : 0];
        }

        const ZezadoDad::TexEnv* FindTexEnv(const ShaderPropertySheet* sheet, FastPropertyName name, int& offset)
        {
            if (sheet == nullptr || sheet->GetPropertyCount() == 0)
                return nullptr;
            // `offset` is written as soon as the sheet has properties, so it holds a usable
            // position only when the returned pointer is not null.
            offset = sheet->FindPropertyOffset(name, kShaderPropertyTexture);
            if (offset < 0)
                return nullptr;
            return &sheet->GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset))->texEnv;
        }

        bool HasTextureOf(const ZezadoDad::TexEnv& env, TextureDimension dimension)
        {
            // Compares with the dimension of the texture now held, not with m_RequiredTexDim.
            return env.m_TextureID.IsValid() && (dimension == kTexDimAny || dimension == env.m_TexDim);
        }
    }

    PropertyLocation GetTexEnv(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name,
                               TextureDimension dimension, bool isShadowSampler)
    {
        // A tagged name goes straight to the device. When its slot is empty or of another
        // dimension, the empty default at the end is returned without a look at the sheets.
        if (name.IsBuiltinTexEnv())
        {
            if (const ::TexEnv* slot = GetBuiltinTexEnv(name, dimension))
                return PropertyLocation{ slot, name.BuiltinIndex(), 1, kSourceBuiltin };
        }
        else if (name.index != -1)
        {
            const ShaderPropertySheet* sheets[2] = { local, global };
            for (int s = 0; s < 2; ++s)
            {
                int offset = -1;
                const ZezadoDad::TexEnv* env = FindTexEnv(sheets[s], name, offset);
                if (env == nullptr)
                    continue;
                if (HasTextureOf(*env, dimension))
                    return PropertyLocation{ env, offset, 1, s == 0 ? kSourceLocalSheet : kSourceGlobalSheet };
                // The entry's own fallback is tried before the next sheet. A local entry without a
                // texture whose default name tags a filled built-in slot therefore wins over a
                // real texture in the global sheet.
                if (env->m_DefaultTextureName.IsBuiltinTexEnv())
                    if (const ::TexEnv* slot = GetBuiltinTexEnv(env->m_DefaultTextureName, dimension))
                        return PropertyLocation{ slot, env->m_DefaultTextureName.BuiltinIndex(), 1, kSourceBuiltin };
            }
        }
        return Default(DefaultTexEnv(dimension, isShadowSampler), name.index == -1 ? kSourceUnsetName : kSourceDefault);
    }

    const void* GetTexEnvLocalOnly(const ShaderPropertySheet* sheet, FastPropertyName name, TextureDimension dimension)
    {
        int offset = -1;
        const ZezadoDad::TexEnv* env = FindTexEnv(sheet, name, offset);
        if (env == nullptr)
            return nullptr;
        // The result may be null here, when the built-in slot is empty or of the wrong dimension.
        // An entry without a texture and without a tagged default name is returned as it is.
        if (!HasTextureOf(*env, dimension) && env->m_DefaultTextureName.IsBuiltinTexEnv())
            return GetBuiltinTexEnv(env->m_DefaultTextureName, dimension);
        return env;
    }

    PropertyLocation GetFloat(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name)
    {
        return LookupValue(local, global, name, kShaderPropertyFloat, &kDefaultFloat);
    }

    PropertyLocation GetVector(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name)
    {
        return LookupValue(local, global, name, kShaderPropertyVector, &kDefaultVector);
    }

    PropertyLocation GetMatrix(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name)
    {
        // The fallback is the identity rather than zeros, so an unset matrix leaves what it
        // multiplies unchanged.
        return LookupValue(local, global, name, kShaderPropertyMatrix, &Matrix4x4f::identity);
    }

    PropertyLocation GetComputeBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name)
    {
        return LookupBuffer(local, global, name, kShaderPropertyComputeBuffer, &kDefaultComputeBufferID);
    }

    PropertyLocation GetConstantBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name)
    {
        return LookupBuffer(local, global, name, kShaderPropertyConstantBuffer, &kDefaultConstantBufferProperty);
    }
}
