#include "Runtime/Shaders/ShaderPropertyLookup.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <cstring>

const float kDefaultFloat = 0.0f;
const ComputeBufferID kDefaultComputeBufferID = 0;
const ShaderPropertySheet::ConstantBufferProperty kDefaultConstantBufferProperty = { 0, 0, 0 };

namespace shaderprops
{
    namespace
    {
        using ZezadoDad::FastPropertyName;

        const Vector4f kDefaultVector(0.0f, 0.0f, 0.0f, 0.0f);

        PropertyLocation Default(const void* value, int32_t source)
        {
            return PropertyLocation{ value, -1, 1, source };
        }

        // Scans one sheet's properties of `type`; `usable` rejects entries
        // that do not count (buffers with handle 0).
        template<class Usable>
        bool FindInSheet(const ShaderPropertySheet* sheet, FastPropertyName name, int type, int32_t source, Usable usable, PropertyLocation& out)
        {
            if (sheet == nullptr || sheet->GetPropertyCount() == 0)
                return false;
            for (int i = sheet->GetTypeBegin(type), end = sheet->GetTypeEnd(type); i < end; ++i)
            {
                if (sheet->GetName(i) != name)
                    continue;
                const uint32_t desc = sheet->GetDesc(i);
                const uint32_t offset = ShaderPropertySheet::GetDescOffset(desc);
                if (!usable(sheet->GetValueData() + offset))
                    return false;
                out = PropertyLocation{ sheet->GetValueData() + offset, int32_t(offset), int32_t(ShaderPropertySheet::GetDescArraySize(desc)), source };
                return true;
            }
            return false;
        }

        const auto kAlwaysUsable = [](const uint8_t*) { return true; };

        BuiltinShaderParamValues* DeviceBuiltins()
        {
            GfxDevice* device = GetGfxDevice();
            return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
        }

        // Floats, vectors and matrices: sheets for plain names, the device
        // for built-ins.
        PropertyLocation LookupValue(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name, int type, const void* defaultValue)
        {
            if (name.index == -1)
                return Default(defaultValue, kSourceUnsetName);
            if (name.IsBuiltin())
            {
                BuiltinShaderParamValues* builtins = DeviceBuiltins();
                const int32_t i = name.BuiltinIndex();
                if (builtins != nullptr)
                {
                    if (name.IsBuiltinVector() && i < kShaderVecBuiltinCount)
                        return PropertyLocation{ builtins->GetWritableVectorParam(BuiltinShaderVectorParam(i)), i, 1, kSourceBuiltin };
                    if (name.IsBuiltinMatrix() && i < kShaderMatBuiltinCount)
                        return PropertyLocation{ builtins->GetWritableMatrixParam(BuiltinShaderMatrixParam(i)), i, 1, kSourceBuiltin };
                    if (name.IsBuiltinTexEnv() && i < kShaderTexEnvBuiltinCount)
                        return PropertyLocation{ builtins->GetWritableTexEnvParam(i), i, 1, kSourceBuiltin };
                }
                return Default(defaultValue, kSourceDefault);
            }
            PropertyLocation found;
            if (FindInSheet(local, name, type, kSourceLocalSheet, kAlwaysUsable, found) ||
                FindInSheet(global, name, type, kSourceGlobalSheet, kAlwaysUsable, found))
                return found;
            return Default(defaultValue, kSourceDefault);
        }

        template<class Record>
        PropertyLocation LookupBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, FastPropertyName name, int type, const Record* defaultValue)
        {
            const auto hasBuffer = [](const uint8_t* value) {
                Record record;
                std::memcpy(&record, value, sizeof(record));
                if constexpr (sizeof(Record) == sizeof(ComputeBufferID))
                    return record != 0;
                else
                    return record.bufferID != 0;
            };
            PropertyLocation found;
            if (FindInSheet(local, name, type, kSourceLocalSheet, hasBuffer, found) ||
                FindInSheet(global, name, type, kSourceGlobalSheet, hasBuffer, found))
                return found;
            return Default(defaultValue, name.index == -1 ? kSourceUnsetName : kSourceDefault);
        }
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
