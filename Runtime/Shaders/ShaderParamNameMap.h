#pragma once
// The name map compute and ray-tracing shaders keep of their parameters:
// for each interned property name, what kind of parameter it is, its
// element count and the constant buffer holding it (-1: none). The kinds
// are the ones the global-value look-up shapes values for.
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <cstdint>
#include <functional>
#include <map>

namespace ShaderParamNames
{
    enum ParamKind : int32_t
    {
        kParamFloat = 0,
        kParamVector = 1,
        kParamMatrix = 2,
        kParamTexture = 3,
        kParamBuffer = 5,
    };
    struct MapEntry
    {
        int32_t kind = kParamFloat;
        int32_t arraySize = 1;
        int32_t constantBuffer = -1;
    };
    typedef std::map<int32_t, MapEntry, std::less<int32_t>, LabelledStlAllocator<std::pair<const int32_t, MapEntry>, kMemShaderId>> NameMap;
}
