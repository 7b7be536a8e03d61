// GLSL ES stages to Metal programs through glslangValidator and spirv-cross.
#include "Tools/ShaderPack/MetalPrograms.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

ShaderPackMetalTools ShaderPackMetalTools::Installed()
{
    // Both paths stay empty unless the build defines both macros, so Enabled() is false and
    // Translate refuses before it touches the disk.
    ShaderPackMetalTools tools;
#if defined(TAVRIN_GLSLANG_VALIDATOR) && defined(TAVRIN_SPIRV_CROSS)
    tools.glslang = TAVRIN_GLSLANG_VALIDATOR;
    tools.spirvCross = TAVRIN_SPIRV_CROSS;
#endif
    return tools;
}

namespace
{
    // Wraps a string as one shell word. A single quote can't be escaped inside single quotes, so
    // each one closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    std::string Quote(const std::string& s)
    {
        std::string out = "'";
        for (char c : s)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // Runs a shell command and appends its standard output and error to `output`, without clearing
    // it first. True only when the command exits normally with status 0; a command killed by a
    // signal counts as failed.
    bool Run(const std::string& command, std::string& output)
    {
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return false;
        char buffer[512];
        // The pipe is drained to its end before pclose, since a tool with much to say would block
        // on a full pipe and never exit.
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool ReadAll(const std::string& path, std::string& out)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream s;
        s << in.rdbuf();
        out = s.str();
        return true;
    }

    // SPIR-V takes OpenGL ES sources from version 3.10 on; the stages are
    // written for 3.00, which 3.10 accepts as they are.
    std::string ForSpirv(const std::string& stage)
    {
        std::string text = stage;
        // Only the first match is replaced, and a stage without this exact text passes through
        // unchanged. Both version strings are 15 characters long.
        const size_t at = text.find("#version 300 es");
        if (at != std::string::npos)
            text.replace(at, 15, "#version 310 es");
        return text;
    }

    // The engine's vertex channel of an input name (as the OpenGL ES
    // programs name them), -1 when unknown.
    int32_t ChannelOfInput(const std::string& name)
    {
        // The position in the table is the channel number, so the order matters: in_POSITION0
        // gives 0, in_TEXCOORD0 gives 4 and in_BLENDINDICES0 gives 13.
        static const char* const kNames[] = {"in_POSITION0", "in_NORMAL0", "in_TANGENT0", "in_COLOR0", "in_TEXCOORD0", "in_TEXCOORD1", "in_TEXCOORD2",
                                             "in_TEXCOORD3", "in_TEXCOORD4", "in_TEXCOORD5", "in_TEXCOORD6", "in_TEXCOORD7", "in_BLENDWEIGHTS0",
                                             "in_BLENDINDICES0"};
        for (int32_t i = 0; i < int32_t(sizeof(kNames) / sizeof(kNames[0])); ++i)
            if (name == kNames[i])
                return i;
        return -1;
    }

    // Fills the uniform block, textures and inputs from the cross-compiler's JSON. Text that
    // doesn't parse leaves `out` as it was, and an entry without the expected name or number is
    // skipped rather than reported.
    void Reflect(const std::string& json, ShaderPackMetalStage& out)
    {
        rapidjson::Document doc;
        doc.Parse(json.c_str(), json.size());
        if (doc.HasParseError() || !doc.IsObject())
            return;
        auto ubos = doc.FindMember("ubos");
        if (ubos != doc.MemberEnd() && ubos->value.IsArray() && ubos->value.Size() > 0)
        {
            // Only the first uniform block is taken. Its "type" is a key into the "types" object,
            // where the member names and offsets are listed.
            const auto& ubo = ubos->value[0];
            out.uniformBlock = ubo.HasMember("name") && ubo["name"].IsString() ? ubo["name"].GetString() : "";
            out.uniformBinding = ubo.HasMember("binding") && ubo["binding"].IsInt() ? ubo["binding"].GetInt() : 0;
            out.uniformSize = ubo.HasMember("block_size") && ubo["block_size"].IsInt() ? ubo["block_size"].GetInt() : 0;
            const std::string type = ubo.HasMember("type") && ubo["type"].IsString() ? ubo["type"].GetString() : "";
            auto types = doc.FindMember("types");
            if (types != doc.MemberEnd() && types->value.IsObject() && types->value.HasMember(type.c_str()))
            {
                const auto& t = types->value[type.c_str()];
                if (t.HasMember("members") && t["members"].IsArray())
                    for (const auto& m : t["members"].GetArray())
                        if (m.HasMember("name") && m["name"].IsString() && m.HasMember("offset") && m["offset"].IsInt())
                            out.members.push_back({m["name"].GetString(), m["offset"].GetInt()});
            }
        }
        auto textures = doc.FindMember("textures");
        if (textures != doc.MemberEnd() && textures->value.IsArray())
            for (const auto& t : textures->value.GetArray())
                if (t.HasMember("name") && t["name"].IsString() && t.HasMember("binding") && t["binding"].IsInt())
                    out.textures.push_back({t["name"].GetString(), t["binding"].GetInt()});
        auto inputs = doc.FindMember("inputs");
        if (inputs != doc.MemberEnd() && inputs->value.IsArray())
            for (const auto& i : inputs->value.GetArray())
                if (i.HasMember("name") && i["name"].IsString() && i.HasMember("location") && i["location"].IsInt())
                {
                    const int32_t channel = ChannelOfInput(i["name"].GetString());
                    if (channel >= 0)
                        out.inputs.push_back({channel, i["location"].GetInt()});
                }
        // Channel order, whatever order the reflection lists them in.
        std::sort(out.inputs.begin(), out.inputs.end());
    }
} // namespace

bool ShaderPackMetal::Translate(const std::string& glslStage, bool vertex, const ShaderPackMetalTools& tools, ShaderPackMetalStage& out, std::string& error)
{
    // Clears results of an earlier call, so the reflection lists, which are only appended to,
    // start empty.
    out = ShaderPackMetalStage();
    if (!tools.Enabled())
    {
        error = "no GLSL front end or SPIR-V cross-compiler";
        return false;
    }
    char scratch[] = "/tmp/shaderpack-metal-XXXXXX";
    if (mkdtemp(scratch) == nullptr)
    {
        error = "cannot make a scratch folder";
        return false;
    }
    const std::string dir = scratch;
    const char* stage = vertex ? "vert" : "frag";
    const std::string glsl = dir + "/stage." + stage, spv = dir + "/stage.spv", msl = dir + "/stage.metal", json = dir + "/stage.json";
    std::string text = glslStage;
    // The text cut from a stage block starts with the end of its marker line, but GLSL wants
    // "#version" ahead of everything else except blanks and comments.
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    std::ofstream(glsl, std::ios::binary) << ForSpirv(text);
    out.entry = vertex ? "vertexMain" : "fragmentMain";
    std::string output;
    // Each step reads the file the step before it wrote, so the chain stops at the first failure.
    // With --msl-decoration-binding the Metal indices are the SPIR-V binding numbers, and the
    // reflection comes from the same SPIR-V file, so the indices it reports match those in the
    // Metal text.
    bool ok = Run(Quote(tools.glslang) + " -V -R --amb --aml -o " + Quote(spv) + " " + Quote(glsl), output) &&
              Run(Quote(tools.spirvCross) + " --msl --msl-ios --msl-decoration-binding --rename-entry-point main " + out.entry + " " + stage + " " +
                      Quote(spv) + " --output " + Quote(msl),
                  output) &&
              Run(Quote(tools.spirvCross) + " " + Quote(spv) + " --reflect --output " + Quote(json), output) && ReadAll(msl, out.source);
    if (ok)
    {
        std::string reflection;
        if (ReadAll(json, reflection))
            Reflect(reflection, out);
        // Looks for the name in the GLSL text, not in the translation; a fragment stage leaves
        // this false.
        out.writesPointSize = vertex && text.find("gl_PointSize") != std::string::npos;
    }
    else
        error = output;
    // Runs on success and failure alike. Removing a file that was not made does nothing, and the
    // folder must be empty before rmdir can delete it.
    for (const std::string& f : {glsl, spv, msl, json})
        std::remove(f.c_str());
    rmdir(scratch);
    return ok;
}

std::vector<uint8_t> ShaderPackMetal::WriteBlob(const ShaderPackMetalStage& stage)
{
    // Ten 32-bit words make the 40 bytes. The source begins after the entry name and its
    // terminating zero: "vertexMain" has 10 characters, so its source starts at 40 + 10 + 1 = 51.
    // The source itself gets no terminator and runs to the end of the blob.
    const uint32_t kHeader = 40;
    const uint32_t sourceOffset = kHeader + uint32_t(stage.entry.size()) + 1;
    const uint32_t words[10] = {0xF00DCAFE, kHeader, 3, sourceOffset, 0, 0, 0, 0, 0, stage.writesPointSize ? 0u : 1u};
    std::vector<uint8_t> blob(kHeader);
    std::memcpy(blob.data(), words, sizeof(words));
    blob.insert(blob.end(), stage.entry.begin(), stage.entry.end());
    blob.push_back(0);
    blob.insert(blob.end(), stage.source.begin(), stage.source.end());
    return blob;
}
