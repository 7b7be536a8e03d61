#pragma once
// Writes the record of one compiled program variant in the layout the
// engine's reader takes (Runtime/Shaders/GpuPrograms/GpuProgramBlob.h), at
// any version the reader knows, so tests can build records of older
// versions and the shader pack tool records of the current one.
//
// Plain value type; any thread.
#include <cstdint>
#include <string>
#include <vector>

struct GpuProgramBlobRecord
{
    struct Value
    {
        std::string name;
        int32_t type = 0;        // ShaderParamType
        int32_t rows = 1;
        int32_t columns = 4;
        bool matrix = false;
        int32_t arraySize = 0;
        int32_t offset = 0;
    };
    struct Struct
    {
        std::string name;
        int32_t offset = 0;
        int32_t arraySize = 0;
        int32_t size = 0;
        std::vector<Value> members;
    };
    struct Block
    {
        std::string name;        // unused for block 0 (loose parameters)
        int32_t size = 0;
        std::vector<Value> values;
        std::vector<Struct> structs;
    };
    struct Binding
    {
        std::string name;
        uint32_t kind = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t f = 0;          // textures, from the version that has it
    };

    uint32_t version = 0;        // 0: the current version
    int32_t programType = 0;
    std::vector<std::string> globalKeywords;
    std::vector<std::string> localKeywords;
    std::vector<uint8_t> code;
    uint32_t sourceMask = 0;
    std::vector<std::pair<int32_t, int32_t> > channels;
    // Block 0 first; an empty list writes one empty block 0.
    std::vector<Block> blocks;
    std::vector<Binding> bindings;

    // A texture binding in the form the record's version stores.
    static Binding Texture(const std::string& name, uint32_t unit, int32_t samplerIndex, int32_t dimension, bool multisampled,
        uint32_t version);

    std::vector<uint8_t> Write() const;
};
