/*
 * Turns a JSON shader description into plain structs, and those into an engine Shader with
 * compressed program data. ParseFile reads the JSON and hands it to ParseSource, which also loads
 * the GLSL source each pass names. Validate is a separate check that runs an outside validator
 * over the stages of each variant. Fill walks the parsed structs, writes one record per stage and
 * variant, then lays the records into chunks and compresses them for each platform. Sub-programs
 * find their records by index, so the order in which records are added matters. Errors travel back
 * as a false result and a message.
 */
#include "Tools/ShaderPack/ShaderPack.h"

#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Tools/ShaderPack/GpuProgramBlobWriter.h"
#include "Tools/ShaderPack/MetalPrograms.h"

#include <lz4.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZezadoDad;

namespace
{
    // Declared ahead because the parsing helpers below call them before their definitions.
    bool StageBlockIsMissing(const std::string& source);
    int32_t ProgramTypeOfSource(const std::string& source);
    bool ParseValue(const rapidjson::Value& v, ShaderPackValue& out, const std::string& where, std::string& error);

    // Returns false so that a caller can set the message and leave in one statement. The text
    // reads like "shaders[0].name: a string is required".
    bool Fail(std::string& error, const std::string& where, const std::string& what)
    {
        error = where + ": " + what;
        return false;
    }

    // Opens in binary mode so the bytes arrive unchanged. A false result means the file could not
    // be opened, and `text` is then untouched.
    bool ReadText(const std::string& path, std::string& text)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }

    // A missing optional key succeeds and leaves `out` alone, so the caller's default stands. A
    // present key of another type fails even when optional. `v` must already be known to be an
    // object, as rapidjson's FindMember requires it; the other Get helpers here share that rule.
    bool GetString(const rapidjson::Value& v, const char* key, std::string& out, bool required, const std::string& where, std::string& error)
    {
        auto m = v.FindMember(key);
        if (m == v.MemberEnd())
            return !required || Fail(error, where + "." + key, "a string is required");
        if (!m->value.IsString())
            return Fail(error, where + "." + key, "must be a string");
        out = m->value.GetString();
        return true;
    }

    // The key is optional here, and absence keeps the default in `out`. Fractions, booleans and
    // numbers outside the signed 32-bit range are refused, and so is 3.0, which rapidjson holds as
    // a double.
    bool GetInt(const rapidjson::Value& v, const char* key, int32_t& out, const std::string& where, std::string& error)
    {
        auto m = v.FindMember(key);
        if (m == v.MemberEnd())
            return true;
        if (!m->value.IsInt())
            return Fail(error, where + "." + key, "must be an integer");
        out = m->value.GetInt();
        return true;
    }

    // Appends the tags in the order the JSON lists them.
    bool GetTags(const rapidjson::Value& v, std::vector<std::pair<std::string, std::string> >& tags, const std::string& where,
        std::string& error)
    {
        auto m = v.FindMember("tags");
        if (m == v.MemberEnd())
            return true;
        if (!m->value.IsObject())
            return Fail(error, where + ".tags", "must be an object of strings");
        for (auto t = m->value.MemberBegin(); t != m->value.MemberEnd(); ++t)
        {
            if (!t->value.IsString())
                return Fail(error, where + ".tags." + t->name.GetString(), "must be a string");
            tags.emplace_back(t->name.GetString(), t->value.GetString());
        }
        return true;
    }

    // An absent key keeps the default that the pass struct gave the state value.
    bool GetValue(const rapidjson::Value& v, const char* key, ShaderPackValue& out, const std::string& where, std::string& error)
    {
        auto m = v.FindMember(key);
        if (m == v.MemberEnd())
            return true;
        return ParseValue(m->value, out, where + "." + key, error);
    }

    // Reads one pass together with its GLSL file. On failure `pass` may be half filled, and the
    // caller drops it.
    bool ParsePass(const rapidjson::Value& p, const std::string& folder, const std::string& where, ShaderPackPass& pass, std::string& error)
    {
        if (!p.IsObject())
            return Fail(error, where, "must be an object");
        if (!GetString(p, "name", pass.name, false, where, error) || !GetTags(p, pass.tags, where, error) ||
            !GetString(p, "source", pass.sourcePath, true, where, error))
            return false;
        auto state = p.FindMember("state");
        if (state != p.MemberEnd())
        {
            const rapidjson::Value& s = state->value;
            const std::string at = where + ".state";
            if (!s.IsObject())
                return Fail(error, at, "must be an object");
            if (!GetValue(s, "zTest", pass.zTest, at, error) || !GetValue(s, "zWrite", pass.zWrite, at, error) ||
                !GetValue(s, "cull", pass.cull, at, error) || !GetValue(s, "offsetFactor", pass.offsetFactor, at, error) ||
                !GetValue(s, "offsetUnits", pass.offsetUnits, at, error) || !GetValue(s, "colorMask", pass.colorMask, at, error) ||
                !GetValue(s, "blendOp", pass.blendOp, at, error))
                return false;
            auto stencil = s.FindMember("stencil");
            if (stencil != s.MemberEnd())
            {
                const rapidjson::Value& st = stencil->value;
                const std::string sat = at + ".stencil";
                if (!st.IsObject())
                    return Fail(error, sat, "must be an object");
                // Set by the mere presence of the object, so "stencil": {} turns stencil on with
                // the default values. Fill copies the stencil values only when this flag is set.
                pass.hasStencil = true;
                if (!GetValue(st, "ref", pass.stencilRef, sat, error) || !GetValue(st, "readMask", pass.stencilReadMask, sat, error) ||
                    !GetValue(st, "writeMask", pass.stencilWriteMask, sat, error) || !GetValue(st, "comp", pass.stencilComp, sat, error) ||
                    !GetValue(st, "pass", pass.stencilPass, sat, error) || !GetValue(st, "fail", pass.stencilFail, sat, error) ||
                    !GetValue(st, "zFail", pass.stencilZFail, sat, error))
                    return false;
            }
            auto blend = s.FindMember("blend");
            if (blend != s.MemberEnd())
            {
                // The size test also guards the loop below, which indexes the pass's blend values
                // by position.
                if (!blend->value.IsArray() || (blend->value.Size() != 2 && blend->value.Size() != 4))
                    return Fail(error, at + ".blend", "must be [src, dst] or [src, dst, srcAlpha, dstAlpha]");
                for (rapidjson::SizeType i = 0; i < blend->value.Size(); ++i)
                    if (!ParseValue(blend->value[i], pass.blend[i], at + ".blend", error))
                        return false;
                // With two factors the alpha channel uses the same pair as colour: [5, 10] ends up
                // as 5, 10, 5, 10.
                if (blend->value.Size() == 2)
                {
                    pass.blend[2] = pass.blend[0];
                    pass.blend[3] = pass.blend[1];
                }
            }
        }
        // The source path is relative to the description's folder, not to the working directory.
        if (!ReadText(folder + "/" + pass.sourcePath, pass.source))
            return Fail(error, where + ".source", "cannot read " + folder + "/" + pass.sourcePath);
        // Checked before the version so that a missing block gets its own message; the version
        // test below would report an absent vertex block as an unknown version.
        if (StageBlockIsMissing(pass.source))
            return Fail(error, where + ".source", "needs an \"#ifdef VERTEX\" and an \"#ifdef FRAGMENT\" block");
        if (ProgramTypeOfSource(pass.source) == 0)
            return Fail(error, where + ".source", "the vertex block must start with a known \"#version\" line");
        auto channels = p.FindMember("channels");
        if (channels != p.MemberEnd())
        {
            if (!channels->value.IsArray())
                return Fail(error, where + ".channels", "must be an array of [source, target]");
            for (const auto& c : channels->value.GetArray())
            {
                // The size is tested before the elements, since c[0] and c[1] may be read only
                // when the array has them.
                if (!c.IsArray() || c.Size() != 2 || !c[0].IsInt() || !c[1].IsInt())
                    return Fail(error, where + ".channels", "must be an array of [source, target]");
                pass.channels.emplace_back(c[0].GetInt(), c[1].GetInt());
            }
        }
        auto uniforms = p.FindMember("uniforms");
        if (uniforms != p.MemberEnd())
        {
            if (!uniforms->value.IsArray())
                return Fail(error, where + ".uniforms", "must be an array");
            for (const auto& u : uniforms->value.GetArray())
            {
                ShaderPackPass::Uniform uniform;
                if (!u.IsObject())
                    return Fail(error, where + ".uniforms", "must hold objects");
                // The JSON gives the matrix flag as an integer: 0 means no and any other integer
                // means yes, while true and false are refused by GetInt.
                int32_t matrix = 0;
                if (!GetString(u, "name", uniform.name, true, where + ".uniforms", error) ||
                    !GetInt(u, "rows", uniform.rows, where + ".uniforms", error) ||
                    !GetInt(u, "columns", uniform.columns, where + ".uniforms", error) ||
                    !GetInt(u, "array", uniform.arraySize, where + ".uniforms", error) ||
                    !GetInt(u, "offset", uniform.offset, where + ".uniforms", error) ||
                    !GetInt(u, "matrix", matrix, where + ".uniforms", error))
                    return false;
                uniform.matrix = matrix != 0;
                pass.uniforms.push_back(uniform);
            }
        }
        auto textures = p.FindMember("textures");
        if (textures != p.MemberEnd())
        {
            if (!textures->value.IsArray())
                return Fail(error, where + ".textures", "must be an array");
            for (const auto& t : textures->value.GetArray())
            {
                ShaderPackPass::Texture texture;
                // A non-object entry stops the test before a getter has written a message, and the
                // getters always write one when they fail. An empty `error` therefore picks the
                // general message, which relies on `error` being empty when parsing starts.
                if (!t.IsObject() || !GetString(t, "name", texture.name, true, where + ".textures", error) ||
                    !GetInt(t, "unit", texture.unit, where + ".textures", error) ||
                    !GetInt(t, "dimension", texture.dimension, where + ".textures", error))
                    return error.empty() ? Fail(error, where + ".textures", "must hold objects") : false;
                pass.textures.push_back(texture);
            }
        }
        auto variants = p.FindMember("variants");
        if (variants != p.MemberEnd())
        {
            if (!variants->value.IsArray())
                return Fail(error, where + ".variants", "must be an array of keyword lists");
            for (const auto& v : variants->value.GetArray())
            {
                if (!v.IsArray())
                    return Fail(error, where + ".variants", "must be an array of keyword lists");
                // An empty inner list is accepted and stands for the variant without keywords.
                std::vector<std::string> keywords;
                for (const auto& k : v.GetArray())
                {
                    if (!k.IsString() || k.GetStringLength() == 0)
                        return Fail(error, where + ".variants", "keywords must be non-empty strings");
                    keywords.emplace_back(k.GetString());
                }
                pass.variants.push_back(keywords);
            }
        }
        // Without variants, or with an empty array, the pass still gets one variant with no
        // keywords. Fill and Validate loop over the variants, so an empty list would leave the
        // pass without programs and unchecked.
        if (pass.variants.empty())
            pass.variants.emplace_back();
        return true;
    }

    // Accepts a literal number or a property name in square brackets, and sets only the matching
    // field of `out`.
    bool ParseValue(const rapidjson::Value& v, ShaderPackValue& out, const std::string& where, std::string& error)
    {
        if (v.IsNumber())
        {
            out.number = float(v.GetDouble());
            return true;
        }
        // The length must exceed 2, which refuses "[]". From "[_Cull]", 7 characters long, the 5
        // characters between the brackets are kept, giving "_Cull".
        if (v.IsString() && v.GetStringLength() > 2 && v.GetString()[0] == '[' && v.GetString()[v.GetStringLength() - 1] == ']')
        {
            out.property.assign(v.GetString() + 1, v.GetStringLength() - 2);
            return true;
        }
        return Fail(error, where, "must be a number or \"[_Property]\"");
    }

    // Reads one entry of "properties". Name and type are required; the rest keep the struct's
    // defaults when absent.
    bool ParseProperty(const rapidjson::Value& v, const std::string& where, ShaderPackProperty& prop, std::string& error)
    {
        std::string type;
        if (!v.IsObject())
            return Fail(error, where, "must be an object");
        if (!GetString(v, "name", prop.name, true, where, error) || !GetString(v, "description", prop.description, false, where, error) ||
            !GetString(v, "type", type, true, where, error) || !GetString(v, "texture", prop.texture, false, where, error) ||
            !GetInt(v, "dimension", prop.dimension, where, error))
            return false;
        // The position in this table is the stored type number, from 0 for color to 4 for texture,
        // so the order must not change. The loop below has the count of five written out.
        static const char* const kTypes[] = { "color", "vector", "float", "range", "texture" };
        prop.type = -1;
        for (int i = 0; i < 5; ++i)
            if (type == kTypes[i])
                prop.type = i;
        if (prop.type < 0)
            return Fail(error, where + ".type", "must be color, vector, float, range or texture");
        int32_t flags = 0;
        if (!GetInt(v, "flags", flags, where, error))
            return false;
        // JSON flags are read as a signed integer and reinterpreted, so -1 sets all 32 bits.
        prop.flags = uint32_t(flags);
        auto value = v.FindMember("value");
        if (value != v.MemberEnd())
        {
            // A single number sets only the first component and the other three keep their
            // defaults. An array must hold exactly four numbers.
            if (value->value.IsNumber())
                prop.value[0] = float(value->value.GetDouble());
            else if (value->value.IsArray() && value->value.Size() == 4)
            {
                for (rapidjson::SizeType i = 0; i < 4; ++i)
                {
                    if (!value->value[i].IsNumber())
                        return Fail(error, where + ".value", "must be a number or four numbers");
                    prop.value[i] = float(value->value[i].GetDouble());
                }
            }
            else
                return Fail(error, where + ".value", "must be a number or four numbers");
        }
        return true;
    }

    // Copies both halves of a state value. An empty property gives a default-constructed name, so
    // the state carries only its number.
    void AddStateValue(SerializedShaderFloatValue& out, const ShaderPackValue& v)
    {
        out.val = v.number;
        out.name = v.property.empty() ? FastPropertyName() : FastPropertyName(v.property.c_str());
    }

    // Lays records into chunks: chunk 0 starts with the table.
    struct ChunkLayout
    {
        // Uncompressed bytes; the position in this list is the chunk number that table entries
        // refer to.
        std::vector<std::vector<uint8_t> > chunks;
        std::vector<uint32_t> table;   // count, then (offset, size, chunk) per entry
    };

    // Overwrites four bytes that must already exist at `at`, lowest byte first, and does not grow
    // the vector: 0x01020304 is stored as 04 03 02 01.
    void AppendWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    // Packs the records in order and fills in the table as it goes. With a limit of 100 and
    // records of 60 and 50 bytes, the table takes 4 + 12 * 2 = 28 bytes. The first record goes to
    // chunk 0 at offset 28, bringing it to 88 bytes. The second would make 138, so it opens chunk
    // 1 at offset 0.
    ChunkLayout Layout(const std::vector<std::vector<uint8_t> >& records, size_t limit)
    {
        ChunkLayout layout;
        const size_t tableBytes = 4 + 12 * records.size();
        // The table's room is reserved with zeros before any record is added, because record
        // offsets in chunk 0 count from the start of the table.
        layout.chunks.emplace_back(tableBytes, 0);
        AppendWord(layout.chunks[0], 0, uint32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i)
        {
            // The limit is a target, not a hard cap. A chunk that is no larger than the table
            // takes the next record whatever its size, so a record above the limit still finds a
            // place and is never split.
            if (layout.chunks.back().size() > tableBytes && layout.chunks.back().size() + records[i].size() > limit)
                layout.chunks.emplace_back();
            // Taken after the possible emplace_back, which can move the chunks and would leave an
            // earlier reference dangling.
            std::vector<uint8_t>& chunk = layout.chunks.back();
            // Read before the insertion, while the chunk's size is still the place where this
            // record will start.
            const size_t offset = chunk.size();
            chunk.insert(chunk.end(), records[i].begin(), records[i].end());
            // Entries go into chunk 0 even when the record lies in a later chunk. Entry i starts
            // at 4 + 12 * i, so entry 1 has its offset at byte 16, its size at 20 and its chunk
            // number at 24.
            AppendWord(layout.chunks[0], 4 + 12 * i, uint32_t(offset));
            AppendWord(layout.chunks[0], 8 + 12 * i, uint32_t(records[i].size()));
            AppendWord(layout.chunks[0], 12 + 12 * i, uint32_t(layout.chunks.size() - 1));
        }
        return layout;
    }

    // Appends one platform's chunks to the data.
    bool Compress(const ChunkLayout& layout, uint32_t platform, ShaderCompressedProgramData& data, std::string& error)
    {
        // The platform's index is shared by the four lists, so each of them must gain one element
        // here. The per-chunk lists under that index grow together in the loop below.
        const size_t p = data.platforms.size();
        data.platforms.push_back(platform);
        data.offsets.emplace_back();
        data.compressedLengths.emplace_back();
        data.decompressedLengths.emplace_back();
        for (const std::vector<uint8_t>& chunk : layout.chunks)
        {
            // The bound is LZ4's worst-case size for this input, so incompressible data still fits
            // in the buffer.
            const int bound = LZ4_compressBound(int(chunk.size()));
            std::vector<char> packed(static_cast<size_t>(bound));
            const int written = LZ4_compress_default(reinterpret_cast<const char*>(chunk.data()), packed.data(), int(chunk.size()), bound);
            if (written <= 0)
            {
                error = "LZ4 could not compress a program chunk";
                return false;
            }
            // Offsets count from the start of the blob shared by all platforms, so the position is
            // read before this chunk's bytes are appended. A second platform's offsets continue
            // where the first one's data ends.
            data.offsets[p].push_back(uint32_t(data.compressedBlob.size()));
            data.compressedLengths[p].push_back(uint32_t(written));
            data.decompressedLengths[p].push_back(uint32_t(chunk.size()));
            // Only the bytes LZ4 wrote are kept; the rest of the worst-case buffer is dropped.
            data.compressedBlob.insert(data.compressedBlob.end(), packed.begin(), packed.begin() + written);
        }
        return true;
    }

    // Gathers the validator's standard output and error together in `output`. True only for a
    // normal exit with status 0; failing to start the shell or ending by a signal gives false.
    bool RunValidator(const std::string& validator, const std::string& file, std::string& output)
    {
        const std::string command = "'" + validator + "' '" + file + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        char buffer[512];
        // Reads to the end before pclose, so the validator can't block on a full pipe while this
        // side waits for it to exit.
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
}

namespace
{
    // An empty block and a block whose "#endif" is absent count as missing too, since StageBlock
    // returns an empty string for both.
    bool StageBlockIsMissing(const std::string& source)
    {
        return ShaderPack::StageBlock(source, "VERTEX").empty() || ShaderPack::StageBlock(source, "FRAGMENT").empty();
    }

    // Decides the type from the vertex block alone; 0 means the block is blank or its version is
    // not known. The leading whitespace, which includes the end of the marker line, is skipped so
    // that the lookup starts at the first real text.
    int32_t ProgramTypeOfSource(const std::string& source)
    {
        std::string vertex = ShaderPack::StageBlock(source, "VERTEX");
        const size_t start = vertex.find_first_not_of(" \t\r\n");
        if (start == std::string::npos)
            return 0;
        return GLESProgramTypeFromSource(vertex.c_str() + start, vertex.size() - start);
    }
}

// Returns the text between "#ifdef <stage>" and its matching "#endif", starting right after the
// stage name. The result is empty when the block is absent or never closed.
std::string ShaderPack::StageBlock(const std::string& source, const char* stage)
{
    const std::string marker = std::string("#ifdef ") + stage;
    size_t at = 0;
    // The character after the marker must be whitespace, so a search for VERTEX passes over
    // "#ifdef VERTEX_LIGHT" and goes on behind it.
    while ((at = source.find(marker, at)) != std::string::npos)
    {
        const size_t after = at + marker.size();
        if (after < source.size() && (source[after] == '\n' || source[after] == ' ' || source[after] == '\t' || source[after] == '\r'))
            break;
        at = after;
    }
    if (at == std::string::npos)
        return std::string();
    // Finds the matching "#endif", counting nested "#if" lines.
    size_t pos = at + marker.size();
    // Starts at 1 for the marker's own "#ifdef"; the block ends at the "#endif" that brings it
    // back to 0.
    int depth = 1;
    while (pos < source.size())
    {
        const size_t line = source.find('\n', pos);
        const size_t lineEnd = line == std::string::npos ? source.size() : line;
        const size_t first = source.find_first_not_of(" \t", pos);
        // On a blank line the search stops at the newline itself or beyond it, and the line is
        // skipped.
        if (first != std::string::npos && first < lineEnd)
        {
            // Three characters are enough to match "#if", "#ifdef" and "#ifndef". "#else" and
            // "#elif" don't change the depth and stay in the returned text.
            if (source.compare(first, 3, "#if") == 0)
                ++depth;
            else if (source.compare(first, 6, "#endif") == 0 && --depth == 0)
                return source.substr(at + marker.size(), first - (at + marker.size()));
        }
        if (line == std::string::npos)
            break;
        pos = line + 1;
    }
    // The source ended before the block was closed.
    return std::string();
}

// Gives the whole source with the variant's keywords defined as 1. The defines follow each
// "#version" line, because GLSL allows no directive before it and each stage block has its own.
// For the keyword FOG, "#define FOG 1" becomes the line after it. Messages from a compiler count
// these added lines.
std::string ShaderPack::VariantSource(const std::string& source, const std::vector<std::string>& keywords)
{
    if (keywords.empty())
        return source;
    std::string defines;
    for (const std::string& k : keywords)
        defines += "#define " + k + " 1\n";
    std::string out;
    size_t pos = 0;
    while (pos < source.size())
    {
        size_t line = source.find('\n', pos);
        const size_t end = line == std::string::npos ? source.size() : line + 1;
        const size_t first = source.find_first_not_of(" \t", pos);
        out.append(source, pos, end - pos);
        if (first != std::string::npos && first < end && source.compare(first, 8, "#version") == 0)
        {
            // A version line that ends the text without a newline needs one, or the first define
            // would join it on the same line.
            if (line == std::string::npos)
                out += '\n';
            out += defines;
        }
        pos = end;
    }
    return out;
}

// Runs the validator over both stages of each variant and reports the first refusal only, with the
// shader, source path, stage and keywords in front of the tool's output.
bool ShaderPack::Validate(const ShaderPackSource& source, const std::string& validator, std::string& error)
{
    char scratch[] = "/tmp/shaderpack-XXXXXX";
    if (mkdtemp(scratch) == nullptr)
    {
        error = "cannot make a scratch folder";
        return false;
    }
    bool ok = true;
    for (const ShaderPackShader& shader : source.shaders)
        for (const ShaderPackSubShader& sub : shader.subShaders)
            for (const ShaderPackPass& pass : sub.passes)
                for (const std::vector<std::string>& keywords : pass.variants)
                {
                    const std::string text = VariantSource(pass.source, keywords);
                    static const char* const kStages[][2] = { { "VERTEX", "vert" }, { "FRAGMENT", "frag" } };
                    for (const auto& stage : kStages)
                    {
                        std::string block = StageBlock(text, stage[0]);
                        // The block starts with the rest of its marker line; removing the leading
                        // whitespace brings "#version" to the front of the file.
                        block.erase(0, block.find_first_not_of(" \t\r\n"));
                        // The validator picks the shader stage from the extension, vert or frag.
                        const std::string file = std::string(scratch) + "/stage." + stage[1];
                        // The temporary stream is destroyed at the end of this statement, which
                        // flushes and closes the file before the validator opens it.
                        std::ofstream(file, std::ios::binary) << block;
                        std::string output;
                        // After a failure the remaining stages are still written and removed but
                        // no longer validated, so `error` keeps the first message and the scratch
                        // folder ends up empty for rmdir.
                        if (ok && !RunValidator(validator, file, output))
                        {
                            std::string variant;
                            for (const std::string& k : keywords)
                                variant += (variant.empty() ? "" : " ") + k;
                            error = shader.name + " (" + pass.sourcePath + ", " + stage[0] + ", keywords \"" + variant + "\"): " + output;
                            ok = false;
                        }
                        std::remove(file.c_str());
                    }
                }
    rmdir(scratch);
    return ok;
}

// Parses the description text; source paths are resolved against `folder`. Earlier contents of
// `source` are replaced once the top level proves valid. If a later entry fails, `source` holds
// the shaders completed before it.
bool ShaderPack::ParseSource(const std::string& json, const std::string& folder, ShaderPackSource& source, std::string& error)
{
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError())
        return Fail(error, "description", std::string("not JSON (") + rapidjson::GetParseError_En(doc.GetParseError()) + ")");
    if (!doc.IsObject() || !doc.HasMember("shaders") || !doc["shaders"].IsArray())
        return Fail(error, "description", "must be {\"shaders\": [...]}");
    source.shaders.clear();
    // The counters only build the path used in messages, such as
    // "shaders[0].subShaders[1].passes[0]", with indices from zero.
    int si = 0;
    for (const auto& s : doc["shaders"].GetArray())
    {
        const std::string where = "shaders[" + std::to_string(si++) + "]";
        ShaderPackShader shader;
        if (!s.IsObject())
            return Fail(error, where, "must be an object");
        if (!GetString(s, "name", shader.name, true, where, error) || !GetString(s, "resource", shader.resource, false, where, error) ||
            !GetString(s, "fallback", shader.fallback, false, where, error))
            return false;
        // GetString demands the key but accepts an empty string, so emptiness is tested here.
        if (shader.name.empty())
            return Fail(error, where + ".name", "must not be empty");
        auto props = s.FindMember("properties");
        if (props != s.MemberEnd())
        {
            if (!props->value.IsArray())
                return Fail(error, where + ".properties", "must be an array");
            int pi = 0;
            for (const auto& p : props->value.GetArray())
            {
                ShaderPackProperty prop;
                if (!ParseProperty(p, where + ".properties[" + std::to_string(pi++) + "]", prop, error))
                    return false;
                shader.properties.push_back(prop);
            }
        }
        auto subs = s.FindMember("subShaders");
        // The array must be present but may be empty; the same holds for "passes" below.
        if (subs == s.MemberEnd() || !subs->value.IsArray())
            return Fail(error, where + ".subShaders", "an array is required");
        int ui = 0;
        for (const auto& u : subs->value.GetArray())
        {
            const std::string at = where + ".subShaders[" + std::to_string(ui++) + "]";
            ShaderPackSubShader sub;
            // As with textures, an empty `error` means that the entry was not an object and no
            // getter has reported anything yet.
            if (!u.IsObject() || !GetTags(u, sub.tags, at, error) || !GetInt(u, "lod", sub.lod, at, error))
                return error.empty() ? Fail(error, at, "must be an object") : false;
            auto passes = u.FindMember("passes");
            if (passes == u.MemberEnd() || !passes->value.IsArray())
                return Fail(error, at + ".passes", "an array is required");
            int pi = 0;
            for (const auto& p : passes->value.GetArray())
            {
                ShaderPackPass pass;
                if (!ParsePass(p, folder, at + ".passes[" + std::to_string(pi++) + "]", pass, error))
                    return false;
                sub.passes.push_back(pass);
            }
            shader.subShaders.push_back(sub);
        }
        source.shaders.push_back(shader);
    }
    return true;
}

bool ShaderPack::ParseFile(const std::string& path, ShaderPackSource& source, std::string& error)
{
    std::string json;
    if (!ReadText(path, json))
        return Fail(error, path, "cannot be read");
    // The folder is everything before the last slash: "packs/main.json" gives "packs". A bare file
    // name gives ".", and "/main.json" gives an empty string, which still resolves sources from
    // the root because a slash is added when they are opened.
    const size_t slash = path.find_last_of('/');
    return ParseSource(json, slash == std::string::npos ? std::string(".") : path.substr(0, slash), source, error);
}

namespace
{
    // The Metal program types of the device's program creation.
    constexpr int32_t kMetalVertexProgramType = 23;
    constexpr int32_t kMetalFragmentProgramType = 24;

    // The Metal record of one stage of a variant, made from the same
    // description as its OpenGL ES record: the uniforms in the translated
    // uniform block at its offsets, textures and inputs at the indices the
    // translation gave them.
    bool MetalRecord(const ShaderPackPass& p, const std::string& text, const std::vector<std::string>& variant, int stage,
                     const ShaderPackMetalTools& tools, GpuProgramBlobRecord& record, std::string& error)
    {
        ShaderPackMetalStage translated;
        const bool vertex = stage == 1;
        // `text` already holds the variant's defines after each "#version" line, so the cut block
        // carries them into the translation.
        if (!ShaderPackMetal::Translate(ShaderPack::StageBlock(text, vertex ? "VERTEX" : "FRAGMENT"), vertex, tools, translated, error))
            return false;
        record.programType = vertex ? kMetalVertexProgramType : kMetalFragmentProgramType;
        record.globalKeywords = variant;
        const std::vector<uint8_t> blob = ShaderPackMetal::WriteBlob(translated);
        record.code.assign(blob.begin(), blob.end());
        for (const auto& input : translated.inputs)
            record.channels.push_back({input.first, 13 + input.second});
        // Block 0 is the place for loose parameters and stays empty, because the translation
        // gathers the uniforms into a named block. That block must therefore come second.
        record.blocks.emplace_back();
        if (!translated.uniformBlock.empty())
        {
            GpuProgramBlobRecord::Block& block = record.blocks.emplace_back();
            block.name = translated.uniformBlock;
            block.size = translated.uniformSize;
            // The translation supplies the offset, while the description supplies the shape of the
            // uniform, such as rows and array size. A member that the description doesn't list
            // gets no value entry.
            for (const ShaderPackMetalStage::Member& m : translated.members)
                for (const ShaderPackPass::Uniform& u : p.uniforms)
                    if (u.name == m.name)
                        block.values.push_back(GpuProgramBlobRecord::Value{u.name, 0, u.rows, u.columns, u.matrix, u.arraySize, m.offset});
            // Ties the uniform block to its buffer index under the same name as the block added
            // above.
            GpuProgramBlobRecord::Binding cb;
            cb.name = translated.uniformBlock;
            cb.kind = kGpuProgramBindingConstantBuffer;
            cb.a = uint32_t(translated.uniformBinding);
            record.bindings.push_back(cb);
        }
        // The translated index serves as both texture unit and sampler index, in place of the unit
        // written in the description, which gives only the dimension here. Textures the
        // description doesn't list are left out.
        for (const ShaderPackMetalStage::Binding& t : translated.textures)
            for (const ShaderPackPass::Texture& pt : p.textures)
                if (pt.name == t.name)
                    record.bindings.push_back(GpuProgramBlobRecord::Texture(t.name, uint32_t(t.index), t.index, pt.dimension, false, 0));
        return true;
    }
}

// Builds the shader's parsed form and program data from one description. Metal records are added
// when `metal` is given and enabled. On failure the parsed form may be partly filled, but the
// program data and the object's name have not been set.
bool ShaderPack::Fill(const ShaderPackShader& description, Shader& shader, std::string& error, size_t chunkLimit, const ShaderPackMetalTools* metal)
{
    // A null pointer or an empty tool path turns Metal off without an error.
    const bool withMetal = metal != nullptr && metal->Enabled();
    std::vector<std::vector<uint8_t> > metalRecords;
    SerializedShader* parsed = shader.GetParsedForm();
    // A shader that no longer offers its parsed form can't be filled, so this is tested before
    // anything is written.
    if (parsed == nullptr)
        return Fail(error, description.name, "the shader was built already");
    *parsed = SerializedShader();
    parsed->m_Name = description.name.c_str();
    parsed->m_FallbackName = description.fallback.c_str();
    for (const ShaderPackProperty& p : description.properties)
    {
        SerializedProperty& prop = parsed->m_PropInfo.m_Props.emplace_back();
        prop.m_Name = p.name.c_str();
        prop.m_Description = p.description.c_str();
        prop.m_Type = p.type;
        prop.m_Flags = p.flags;
        for (int i = 0; i < 4; ++i)
            prop.m_DefValue[i] = p.value[i];
        prop.m_DefTexture.m_DefaultName = p.texture.c_str();
        prop.m_DefTexture.m_TexDim = p.dimension;
    }

    // The position of a record in this list becomes its blob index and, through Layout, its table
    // entry. Records must therefore be added in step with the sub-programs and never reordered.
    std::vector<std::vector<uint8_t> > records;
    ShaderKeywordData& keywords = shader.GetKeywordData();
    for (const ShaderPackSubShader& s : description.subShaders)
    {
        SerializedSubShader& sub = parsed->m_SubShaders.emplace_back();
        sub.m_LOD = s.lod;
        for (const auto& tag : s.tags)
            sub.m_Tags.Set(tag.first.c_str(), tag.second.c_str());
        for (const ShaderPackPass& p : s.passes)
        {
            SerializedPass& pass = sub.m_Passes.emplace_back();
            pass.m_Type = SerializedPass::kPassNormal;
            pass.m_HasProceduralInstancingVariant = false;
            // A pass that lists an instancing variant can be drawn instanced.
            for (const std::vector<std::string>& variant : p.variants)
                for (const std::string& k : variant)
                    if (k == "INSTANCING_ON")
                        pass.m_HasInstancingVariant = true;
            SerializedShaderState& state = pass.m_State;
            state.m_Name = p.name.c_str();
            for (const auto& tag : p.tags)
                state.m_Tags.Set(tag.first.c_str(), tag.second.c_str());
            // Each state value may be a number or a property name; AddStateValue carries over
            // both.
            AddStateValue(state.zTest, p.zTest);
            AddStateValue(state.zWrite, p.zWrite);
            AddStateValue(state.culling, p.cull);
            AddStateValue(state.offsetFactor, p.offsetFactor);
            AddStateValue(state.offsetUnits, p.offsetUnits);
            AddStateValue(state.rtBlend[0].srcBlend, p.blend[0]);
            AddStateValue(state.rtBlend[0].destBlend, p.blend[1]);
            AddStateValue(state.rtBlend[0].srcBlendAlpha, p.blend[2]);
            AddStateValue(state.rtBlend[0].destBlendAlpha, p.blend[3]);
            // The description has a single blend operation, used for colour and alpha alike. Only
            // the first render target's blend state is filled.
            AddStateValue(state.rtBlend[0].blendOp, p.blendOp);
            AddStateValue(state.rtBlend[0].blendOpAlpha, p.blendOp);
            AddStateValue(state.rtBlend[0].colMask, p.colorMask);
            // Without a stencil object the state keeps the values it was constructed with.
            if (p.hasStencil)
            {
                AddStateValue(state.stencilRef, p.stencilRef);
                AddStateValue(state.stencilReadMask, p.stencilReadMask);
                AddStateValue(state.stencilWriteMask, p.stencilWriteMask);
                // The description has one set of stencil operations, so the general, front-face
                // and back-face ones all receive the same values.
                for (SerializedStencilOp* op : { &state.stencilOp, &state.stencilOpFront, &state.stencilOpBack })
                {
                    AddStateValue(op->comp, p.stencilComp);
                    AddStateValue(op->pass, p.stencilPass);
                    AddStateValue(op->fail, p.stencilFail);
                    AddStateValue(op->zFail, p.stencilZFail);
                }
            }
            // Bits 1 and 2, a mask of 6, match the two entries of m_Programs filled below: 1 for
            // the vertex stage and 2 for the fragment stage.
            pass.m_ProgramMask = (1u << 1) | (1u << 2);
            // ParsePass makes the same check, but this function accepts any description struct,
            // including one that was not parsed from JSON.
            const int32_t type = ProgramTypeOfSource(p.source);
            if (type == 0)
                return Fail(error, description.name, "a pass source has no known \"#version\" line");
            for (const std::vector<std::string>& variant : p.variants)
            {
                // The OpenGL ES record holds the whole source with both stage blocks, so the same
                // record is written once for each stage.
                const std::string text = VariantSource(p.source, variant);
                GpuProgramBlobRecord record;
                record.programType = type;
                record.globalKeywords = variant;
                record.code.assign(text.begin(), text.end());
                record.channels = p.channels;
                // Loose uniforms belong to block 0, which has to exist before values are added to
                // it.
                record.blocks.emplace_back();
                for (const ShaderPackPass::Uniform& u : p.uniforms)
                    record.blocks[0].values.push_back(GpuProgramBlobRecord::Value{ u.name, 0, u.rows, u.columns, u.matrix, u.arraySize, u.offset });
                for (const ShaderPackPass::Texture& t : p.textures)
                    record.bindings.push_back(GpuProgramBlobRecord::Texture(t.name, uint32_t(t.unit), t.unit, t.dimension, false, 0));
                // Each pass of this loop adds one OpenGL ES record and, with Metal on, one Metal
                // record. A pass with two variants adds 2 * 2 = 4 records per platform.
                for (int stage = 1; stage <= 2; ++stage)
                {
                    SerializedSubProgram& program = pass.m_Programs[stage].m_SubPrograms.emplace_back();
                    // The size before the push at the end of the loop is the index this record
                    // will get.
                    program.m_BlobIndex = uint32_t(records.size());
                    program.m_GpuProgramType = type;
                    for (const std::string& k : variant)
                    {
                        // Creating the keyword in the shader's own map yields the bit to enable; a
                        // negative index sets no bit.
                        const int index = keywords.GetGlobalMap().Create(k.c_str(), kShaderKeywordTypeUser);
                        if (index >= 0)
                            program.m_KeywordSet.Enable(uint32_t(index));
                    }
                    for (const auto& c : p.channels)
                        program.m_Channels.Bind(c.first, c.second, 0, nullptr);
                    for (const ShaderPackPass::Uniform& u : p.uniforms)
                    {
                        // The last argument differs: a matrix passes its row count and a vector
                        // its column count.
                        if (u.matrix)
                            program.AddMatrixParam(u.name.c_str(), u.offset, u.arraySize, 0, u.rows);
                        else
                            program.AddVectorParam(u.name.c_str(), u.offset, u.arraySize, 0, u.columns);
                    }
                    for (const ShaderPackPass::Texture& t : p.textures)
                        program.AddTextureParam(t.name.c_str(), t.unit, t.unit, false, t.dimension);
                    if (withMetal)
                    {
                        // The same blob index names this stage's Metal record
                        // in the Metal platform's table; the sub-program's
                        // own details come from that record when loaded.
                        GpuProgramBlobRecord metalRecord;
                        if (!MetalRecord(p, text, variant, stage, *metal, metalRecord, error))
                        {
                            // Puts the shader and source path in front of the translator's
                            // message, which names neither.
                            error = description.name + " (" + p.sourcePath + ", Metal): " + error;
                            return false;
                        }
                        SerializedSubProgram& metalProgram = pass.m_Programs[stage].m_SubPrograms.emplace_back();
                        // Reuses the OpenGL ES index, which is right only while both lists have
                        // the same length. One push to each per stage keeps them level, and a
                        // failed translation leaves the function instead of skipping an entry.
                        metalProgram.m_BlobIndex = uint32_t(records.size());
                        metalProgram.m_GpuProgramType = metalRecord.programType;
                        // The emplace_back above may have moved the sub-programs, so the `program`
                        // reference can't be used any more. The OpenGL ES entry is looked up again
                        // as the one before last, and its keywords are copied.
                        metalProgram.m_KeywordSet = pass.m_Programs[stage].m_SubPrograms[pass.m_Programs[stage].m_SubPrograms.size() - 2].m_KeywordSet;
                        metalRecords.push_back(metalRecord.Write());
                    }
                    records.push_back(record.Write());
                }
            }
        }
    }
    ShaderCompressedProgramData data;
    // Each platform gets its own table and chunks, though both are appended to the same data
    // object. OpenGL ES goes first, so its offsets start at 0 and Metal's follow after its bytes.
    if (!Compress(Layout(records, chunkLimit), kShaderCompPlatformGLES3Plus, data, error))
        return false;
    if (withMetal && !Compress(Layout(metalRecords, chunkLimit), kShaderCompPlatformMetal, data, error))
        return false;
    // Reached only after every record has been written and compressed, so the shader never
    // receives partial program data.
    shader.SetAuthoredProgramData(data);
    shader.SetName(description.name.c_str());
    return true;
}
