// Global parameter values for compute and ray-tracing shaders (see GlobalParamValueLookup.h).
#include "Runtime/Shaders/GlobalParamValueLookup.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using ZezadoDad::FastPropertyName;

namespace GlobalParamValues
{
    int32_t FloatToInt(float v)
    {
        if (std::isnan(v))
            return 0;
        // As a float the constant rounds up to 2147483648, one past the largest int. The test with
        // >= catches that value too, and the next float below it, 2147483520, fits the cast.
        if (v >= 2147483647.0f)
            return std::numeric_limits<int32_t>::max();
        if (v <= -2147483648.0f)
            return std::numeric_limits<int32_t>::min();
        return int32_t(v);
    }

    uint32_t FloatToUInt(float v)
    {
        // Negative values give 0, so -3.5 never reaches the cast below.
        if (std::isnan(v) || v <= 0.0f)
            return 0;
        // The constant rounds to 4294967296 as a float, so what passes this test is small enough
        // for the cast.
        if (v >= 4294967295.0f)
            return std::numeric_limits<uint32_t>::max();
        return uint32_t(v);
    }

    // The result can be null, when there is no context at all or the context has no sheet;
    // FindSheetValue accepts that.
    const ShaderPropertySheet* SheetOf(const ShaderPassContext* context)
    {
        if (context == nullptr)
            context = GetSharedPassContext();
        return context != nullptr ? context->properties : nullptr;
    }

    // On success data points into the sheet's own value storage, not at a copy. On failure data
    // and count are left as the caller set them.
    bool FindSheetValue(const ShaderPropertySheet* sheet, FastPropertyName name, int type, const uint8_t*& data, uint32_t& count)
    {
        if (sheet == nullptr)
            return false;
        const int index = sheet->FindPropertyIndex(name, type);
        if (index < 0)
            return false;
        const uint32_t desc = sheet->GetDesc(index);
        data = sheet->GetValueData() + ShaderPropertySheet::GetDescOffset(desc);
        // A stored array size of 0 is reported as one element.
        count = std::max(1u, ShaderPropertySheet::GetDescArraySize(desc));
        return true;
    }

    bool FindBuiltinValue(const BuiltinShaderParamValues& builtins, FastPropertyName name, const uint8_t*& data, uint32_t& count, size_t& bytes)
    {
        if (!name.IsBuiltin())
            return false;
        if (name.IsBuiltinVector() && name.BuiltinIndex() < kShaderVecBuiltinCount)
        {
            const BuiltinShaderVectorParam p = BuiltinShaderVectorParam(name.BuiltinIndex());
            data = reinterpret_cast<const uint8_t*>(&builtins.GetVectorParam(p));
            // The array is cut at the end of the table: a name two entries before the end with an
            // array size of 4 gives a count of 2.
            count = std::min<uint32_t>(std::max<uint32_t>(1, GetBuiltinVectorParamArraySize(p)), uint32_t(kShaderVecBuiltinCount - name.BuiltinIndex()));
            bytes = count * sizeof(Vector4f);
        }
        else if (name.IsBuiltinMatrix() && name.BuiltinIndex() < kShaderMatBuiltinCount)
        {
            const BuiltinShaderMatrixParam p = BuiltinShaderMatrixParam(name.BuiltinIndex());
            data = reinterpret_cast<const uint8_t*>(&builtins.GetMatrixParam(p));
            count = std::min<uint32_t>(std::max<uint32_t>(1, GetBuiltinMatrixParamArraySize(p)), uint32_t(kShaderMatBuiltinCount - name.BuiltinIndex()));
            bytes = count * sizeof(Matrix4x4f);
        }
        else if (name.IsBuiltinTexEnv() && name.BuiltinIndex() < kShaderTexEnvBuiltinCount)
        {
            data = reinterpret_cast<const uint8_t*>(&builtins.GetTexEnvParam(name.BuiltinIndex()));
            count = 1;
            bytes = sizeof(TexEnv);
        }
        // A built-in name whose index lies past its table also gets here, with data, count and
        // bytes untouched. A caller that sets data to null beforehand can tell the two apart.
        return true;
    }

    int64_t ParamValueBytes(int32_t rows, int32_t columns, int32_t arraySize)
    {
        // With both counts clamped, the largest product is 16 * 65536 * 65536, or 2^36, which
        // needs the 64-bit type.
        const int64_t cols = std::clamp<int64_t>(columns, 0, 1 << 16);
        const int64_t elements = std::clamp<int64_t>(arraySize, 1, 1 << 16);
        if (rows > 1)
            return int64_t(16) * cols * elements;
        // An array size of 1 already counts as an array. Three columns take 12 bytes with array
        // size 0, 16 with array size 1 and 48 with array size 3.
        return arraySize >= 1 ? int64_t(16) * elements : int64_t(4) * cols;
    }

    size_t ShapeValue(int kind, int32_t arraySize, const uint8_t* data, uint32_t sourceCount, size_t sourceBytes,
                      dynamic_array<uint8_t>& scratch, const uint8_t*& value)
    {
        // An array size of 0 or less asks for one element, and the source's own count limits the
        // result.
        const uint32_t n = std::min<uint32_t>(uint32_t(std::max(arraySize, 1)), sourceCount);
        if (kind == 0 && n > 1)
        {
            // The scratch array may still hold an earlier value, so it is cleared to leave zeros
            // between the floats. Three floats become 48 bytes, with values at 0, 16 and 32.
            scratch.resize_initialized(size_t(n) * 16, 0);
            std::memset(scratch.data(), 0, scratch.size());
            for (uint32_t i = 0; i < n && (size_t(i) + 1) * 4 <= sourceBytes; ++i)
                std::memcpy(scratch.data() + size_t(i) * 16, data + size_t(i) * 4, 4);
            value = scratch.data();
            return scratch.size();
        }
        // Kind 0 gets here with at most one element and takes 4 bytes.
        const size_t bytes = kind == 1 ? 16u * n : kind == 2 ? 64u * n : 4u;
        value = data;
        // Reading in place would run past the source. A 16-byte vector read as one matrix gives
        // its 16 bytes and then 48 zeros.
        if (bytes > sourceBytes)
        {
            scratch.resize_initialized(bytes, 0);
            std::memset(scratch.data(), 0, bytes);
            std::memcpy(scratch.data(), data, sourceBytes);
            value = scratch.data();
        }
        return bytes;
    }

    bool WriteParamValue(uint8_t* buffer, int64_t bufferSize, int64_t offset, int64_t valueBytes, int type, bool fromGlobals, const void* data,
                         size_t size, bool dirty)
    {
        // Checking the offset first keeps bufferSize - offset positive in the next step.
        if (data == nullptr || offset < 0 || offset >= bufferSize)
            return false;
        // The smallest limit wins: a 16-byte value at offset 248 of a 256-byte buffer writes 8
        // bytes.
        const int64_t count = std::min({std::max<int64_t>(valueBytes, 0), int64_t(size), bufferSize - offset});
        if (count <= 0)
            return false;
        const uint8_t* source = static_cast<const uint8_t*>(data);
        uint8_t converted[4];
        const bool convert = fromGlobals && (type == 1 || type == 4 || type == 5) && size >= 4;
        if (convert)
        {
            float f;
            // The bytes are copied into a float because data need not be aligned for one.
            std::memcpy(&f, data, 4);
            if (type == 5)
            {
                const uint32_t u = FloatToUInt(f);
                std::memcpy(converted, &u, 4);
            }
            else
            {
                const int32_t i = FloatToInt(f);
                std::memcpy(converted, &i, 4);
            }
        }
        uint8_t* destination = buffer + offset;
        bool changed = dirty;
        // The comparison uses the bytes that would be stored, with the converted integer in place
        // of the first float. Otherwise an unchanged integer would look new on each call. A buffer
        // that is already dirty skips the comparison.
        for (int64_t i = 0; i < count && !changed; ++i)
            changed = destination[i] != (convert && i < 4 ? converted[i] : source[i]);
        if (!changed)
            return false;
        // The raw copy comes first, then the converted integer replaces its first 4 bytes; in the
        // other order the float's bits would end up in the buffer. The second copy is limited too,
        // as fewer than 4 bytes may fit.
        std::memcpy(destination, source, size_t(count));
        if (convert)
            std::memcpy(destination, converted, size_t(std::min<int64_t>(count, 4)));
        return true;
    }
}
