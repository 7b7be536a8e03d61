/*
 * Turns a JSON description of compute shaders into engine objects, in stages joined by plain
 * description structs. ParseFile reads the text and hands it to ParseSource, which checks the
 * entries and loads the GLSL file each one names. Validate and Fill both take the parsed result
 * and build a kernel's text through KernelSource, so the validator is given the same text that
 * ends up in the engine object. No state is kept between calls, and a failure travels as a false
 * return with one message.
 */
#include "Tools/ShaderPack/ComputeShaderPack.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/Shaders/ComputeShader.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Returns false in every case, so a check can set the message and leave in one statement. The
    // place comes first, as in "computeShaders[0].kernels[1].name: a string is required".
    bool Fail(std::string& error, const std::string& where, const std::string& what)
    {
        error = where;
        error += ": ";
        error += what;
        return false;
    }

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

    // An absent optional key succeeds and leaves `out` as it was. A key that is present with
    // another type fails even when it is optional.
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

    // A keyword is a preprocessor name, optionally followed by one value of
    // letters, digits and underscores: nothing else reaches the source.
    bool IsKeyword(const std::string& keyword)
    {
        // "SKIN_BONES 2" splits into "SKIN_BONES" and "2". Without a space, find gives npos and
        // substr takes the whole keyword as the name.
        const size_t space = keyword.find(' ');
        const std::string name = keyword.substr(0, space);
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            return false;
        // The cast matters: isalnum is undefined for negative values, which a plain char can hold
        // for bytes above 127.
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return false;
        if (space == std::string::npos)
            return true;
        const std::string value = keyword.substr(space + 1);
        if (value.empty())
            return false;
        // A second space fails here too, so "A 1 2" is refused because its value would be "1 2".
        for (char c : value)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return false;
        return true;
    }

    // Appends to `kernel.keywords`, so the caller passes a fresh kernel for each entry. A kernel
    // without a "keywords" list is valid and compiles the source as it stands.
    bool ParseKernel(const rapidjson::Value& k, const std::string& where, ComputeShaderPackKernel& kernel, std::string& error)
    {
        if (!k.IsObject())
            return Fail(error, where, "must be an object");
        if (!GetString(k, "name", kernel.name, true, where, error))
            return false;
        if (kernel.name.empty())
            return Fail(error, where + ".name", "must not be empty");
        auto keywords = k.FindMember("keywords");
        if (keywords == k.MemberEnd())
            return true;
        if (!keywords->value.IsArray())
            return Fail(error, where + ".keywords", "must be an array of strings");
        for (const auto& word : keywords->value.GetArray())
        {
            // The type test has to come first, since GetString may only be called on a string
            // value.
            if (!word.IsString() || !IsKeyword(word.GetString()))
                return Fail(error, where + ".keywords", "each must be a name, optionally with one value (\"SKIN_BONES 2\")");
            kernel.keywords.emplace_back(word.GetString());
        }
        return true;
    }

    // Gathers the program's standard output and error into `output`, so its messages can be
    // reported whichever stream it uses.
    bool RunValidator(const std::string& validator, const std::string& file, std::string& output)
    {
        std::string command = "'";
        command += validator;
        command += "' '";
        command += file;
        command += "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        char buffer[512];
        // Reads until the end of the stream before pclose, so a long report cannot leave the child
        // blocked on a full pipe.
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        // Only a normal exit with code 0 passes. A child ended by a signal fails, and so does a
        // program the shell cannot start, which gives a non-zero code.
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
}

bool ComputeShaderPack::ParseSource(const std::string& json, const std::string& folder, std::vector<ComputeShaderPackShader>& shaders, std::string& error)
{
    // Cleared before any check, so results of an earlier call never mix with this one. On failure
    // the list may still hold the entries completed before the bad one.
    shaders.clear();
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError())
        return Fail(error, "description", std::string("not JSON (") + rapidjson::GetParseError_En(doc.GetParseError()) + ")");
    if (!doc.IsObject())
        return Fail(error, "description", "must be an object");
    const rapidjson::Value& top = doc;
    auto list = top.FindMember("computeShaders");
    // A description without this list is valid and gives no compute shaders.
    if (list == top.MemberEnd())
        return true;
    if (!list->value.IsArray())
        return Fail(error, "computeShaders", "must be an array");
    int si = 0;
    for (const auto& s : list->value.GetArray())
    {
        const std::string where = "computeShaders[" + std::to_string(si++) + "]";
        if (!s.IsObject())
            return Fail(error, where, "must be an object");
        ComputeShaderPackShader shader;
        if (!GetString(s, "name", shader.name, true, where, error) || !GetString(s, "resource", shader.resource, false, where, error) ||
            !GetString(s, "source", shader.sourcePath, true, where, error))
            return false;
        if (shader.name.empty())
            return Fail(error, where + ".name", "must not be empty");
        if (!ReadText(folder + "/" + shader.sourcePath, shader.source))
            return Fail(error, where + ".source", "\"" + shader.sourcePath + "\" cannot be read");
        // The literal is 15 characters long, and a shorter text compares unequal. KernelSource
        // relies on this check: it inserts the defines after the first line, which must therefore
        // be the version line.
        if (shader.source.compare(0, 15, "#version 310 es") != 0)
            return Fail(error, where + ".source", "must start with \"#version 310 es\"");
        auto kernels = s.FindMember("kernels");
        if (kernels == s.MemberEnd() || !kernels->value.IsArray() || kernels->value.Empty())
            return Fail(error, where + ".kernels", "a non-empty array is required");
        int ki = 0;
        for (const auto& k : kernels->value.GetArray())
        {
            ComputeShaderPackKernel kernel;
            if (!ParseKernel(k, where + ".kernels[" + std::to_string(ki++) + "]", kernel, error))
                return false;
            // Appending keeps the order of the JSON array, which fixes the kernel's index in the
            // engine object as well.
            shader.kernels.push_back(kernel);
        }
        shaders.push_back(shader);
    }
    return true;
}

bool ComputeShaderPack::ParseFile(const std::string& path, std::vector<ComputeShaderPackShader>& shaders, std::string& error)
{
    std::string json;
    if (!ReadText(path, json))
        return Fail(error, path, "cannot be read");
    // Source paths are relative to the description's own folder: "Data/Shaders/Shaders.json" gives
    // "Data/Shaders", and a bare "Shaders.json" gives ".".
    const size_t slash = path.find_last_of('/');
    return ParseSource(json, slash == std::string::npos ? std::string(".") : path.substr(0, slash), shaders, error);
}

std::string ComputeShaderPack::KernelSource(const ComputeShaderPackShader& shader, const ComputeShaderPackKernel& kernel)
{
    const size_t line = shader.source.find('\n');
    if (line == std::string::npos)
        return shader.source;
    // GLSL wants the version directive ahead of everything but comments and white space, so the
    // defines go after that line and before the rest of the text.
    std::string out = shader.source.substr(0, line + 1);
    for (const std::string& keyword : kernel.keywords)
    {
        out += "#define ";
        out += keyword;
        // "SKIN_BONES 2" becomes "#define SKIN_BONES 2", while a keyword with no space gets the
        // value 1.
        out += keyword.find(' ') == std::string::npos ? " 1\n" : "\n";
    }
    out.append(shader.source, line + 1, std::string::npos);
    return out;
}

bool ComputeShaderPack::Validate(const std::vector<ComputeShaderPackShader>& shaders, const std::string& validator, std::string& error)
{
    char scratch[] = "/tmp/computepack-XXXXXX";
    if (mkdtemp(scratch) == nullptr)
    {
        error = "cannot make a scratch folder";
        return false;
    }
    // One file is rewritten for each kernel. glslangValidator picks the shader stage from the
    // extension, so ".comp" has to stay.
    const std::string file = std::string(scratch) + "/kernel.comp";
    bool ok = true;
    for (const ComputeShaderPackShader& shader : shaders)
        for (const ComputeShaderPackKernel& kernel : shader.kernels)
        {
            // Leaves only the inner loop. Later shaders are still visited, but each stops here at
            // its first kernel, so the first failure's message is kept and the cleanup below still
            // runs.
            if (!ok)
                break;
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the validator opens it.
            std::ofstream(file, std::ios::binary) << KernelSource(shader, kernel);
            std::string output;
            if (!RunValidator(validator, file, output))
            {
                error = shader.name + " (" + shader.sourcePath + ", kernel " + kernel.name + "): " + output;
                ok = false;
            }
        }
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(file.c_str());
    rmdir(scratch);
    return ok;
}

void ComputeShaderPack::Fill(const ComputeShaderPackShader& description, ComputeShader& shader)
{
    shader.SetName(description.name.c_str());
    // Dropping existing variants leaves exactly one after the call, even when the shader is filled
    // again.
    shader.GetVariants().clear();
    ComputeShaderVariant& variant = shader.GetVariants().emplace_back();
    variant.targetRenderer = kGfxRendererOpenGLES3x;
    variant.targetLevel = kGfxLevelES31;
    for (const ComputeShaderPackKernel& k : description.kernels)
    {
        ComputeShaderKernel& kernel = variant.kernels.emplace_back();
        kernel.name = ZezadoDad::FastPropertyName(k.name.c_str());
        const std::string code = KernelSource(description, k);
        // Sized to the text alone: the copy below takes no terminating zero.
        kernel.code.resize_initialized(code.size());
        std::memcpy(kernel.code.data(), code.data(), code.size());
    }
}
