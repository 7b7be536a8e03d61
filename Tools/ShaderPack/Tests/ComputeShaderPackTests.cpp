// The shader pack's compute list: descriptions it refuses, the kernel code
// it makes (defines after the "#version" line, nothing else reaches the
// source), and the validator's refusal of a kernel that does not compile.
#include "Tools/ShaderPack/ComputeShaderPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ComputeShaderPackTestsFile
{

namespace
{
    // A scratch folder with a valid kernel source and a broken one.
    class ScratchSources
    {
    public:
        // The process id in the folder name keeps test programs running at the same time out of
        // each other's files. Within one process the name is the same for each instance, so only
        // one may be alive at a time: the destructor of a second would delete the folder under the
        // first.
        ScratchSources()
            : m_Folder((std::filesystem::temp_directory_path() / ("tavrin-compute-pack-" + std::to_string(::getpid()))).string())
        {
            std::filesystem::create_directories(m_Folder);
            // VALUE is left undefined here, so the kernel compiles only when its keywords define
            // it. The temporary stream closes at the end of the statement, so the text is on disk
            // before a test parses it.
            std::ofstream(m_Folder + "/Good.glsl") << "#version 310 es\nlayout(local_size_x = 1) in;\n"
                                                      "layout(std430, binding = 0) buffer Out { uint v[]; };\n"
                                                      "void main() { v[0] = uint(VALUE); }\n";
            // This file exists and can be read, so its refusal has to come from the version line
            // and not from a failed read.
            std::ofstream(m_Folder + "/Desktop.glsl") << "#version 430\nvoid main() {}\n";
        }
        ~ScratchSources() { std::filesystem::remove_all(m_Folder); }
        // A copy would remove the folder when destroyed, while the original still needs it.
        ScratchSources(const ScratchSources&) = delete;
        ScratchSources& operator=(const ScratchSources&) = delete;
        const std::string& Folder() const { return m_Folder; }

    private:
        std::string m_Folder;
    };
}

TEST(ComputeShaderPackTests, RefusedDescriptions)
{
    ScratchSources scratch;
    // Each row pairs a description with a fragment that the error must contain. The fragment is
    // the path of the offending entry or a few telling words, so the rest of the message may
    // change freely. Each row has a single flaw, which keeps the expected fragment unambiguous.
    const char* refused[][2] = {
        { R"({"computeShaders": {}})", "computeShaders: must be an array" },
        { R"({"computeShaders": [{"source": "Good.glsl", "kernels": [{"name": "K"}]}]})", "computeShaders[0].name" },
        { R"({"computeShaders": [{"name": "S", "kernels": [{"name": "K"}]}]})", "computeShaders[0].source" },
        { R"({"computeShaders": [{"name": "S", "source": "Missing.glsl", "kernels": [{"name": "K"}]}]})", "cannot be read" },
        { R"({"computeShaders": [{"name": "S", "source": "Desktop.glsl", "kernels": [{"name": "K"}]}]})", "#version 310 es" },
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": []}]})", "computeShaders[0].kernels" },
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": ""}]}]})", "kernels[0].name" },
        // Only a name and one plain value reach the source: no second line,
        // no expression.
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": "K", "keywords": ["A\n#error"]}]}]})", "kernels[0].keywords" },
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": "K", "keywords": ["A 1+1"]}]}]})", "kernels[0].keywords" },
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": "K", "keywords": ["1A"]}]}]})", "kernels[0].keywords" },
        { R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": "K", "keywords": [3]}]}]})", "kernels[0].keywords" },
    };
    for (const auto& row : refused)
    {
        // A new list and error for each row, so a message left by an earlier row can't satisfy the
        // search below.
        std::vector<ComputeShaderPackShader> shaders;
        std::string error;
        EXPECT_FALSE(ComputeShaderPack::ParseSource(row[0], scratch.Folder(), shaders, error)) << row[0];
        EXPECT_NE(std::string::npos, error.find(row[1])) << row[0] << ": " << error;
    }
    // A description without compute shaders has none.
    std::vector<ComputeShaderPackShader> none;
    std::string error;
    // An absent key is accepted and gives an empty list, whereas the first row above, where the
    // key is present but holds an object, is refused.
    EXPECT_TRUE(ComputeShaderPack::ParseSource(R"({"shaders": []})", scratch.Folder(), none, error)) << error;
    EXPECT_TRUE(none.empty());
}

TEST(ComputeShaderPackTests, KernelCodeDefinesItsKeywordsAfterTheVersionLine)
{
    ScratchSources scratch;
    std::vector<ComputeShaderPackShader> shaders;
    std::string error;
    ASSERT_TRUE(ComputeShaderPack::ParseSource(
        R"({"computeShaders": [{"name": "S", "resource": "R", "source": "Good.glsl",
            "kernels": [{"name": "Plain", "keywords": ["VALUE 7"]}, {"name": "Flag", "keywords": ["VALUE", "EXTRA_1"]}]}]})",
        scratch.Folder(), shaders, error)) << error;
    // Fatal checks guard the indexing that follows; an empty list would otherwise be read out of
    // bounds.
    ASSERT_EQ(1u, shaders.size());
    EXPECT_EQ("R", shaders[0].resource);
    ASSERT_EQ(2u, shaders[0].kernels.size());
    const std::string plain = ComputeShaderPack::KernelSource(shaders[0], shaders[0].kernels[0]);
    // Finding the text at position 0 means the kernel code begins with it. The define therefore
    // sits directly between the version line and the first source line: "VALUE 7" becomes "#define
    // VALUE 7".
    EXPECT_EQ(0u, plain.find("#version 310 es\n#define VALUE 7\nlayout(local_size_x = 1) in;\n")) << plain;
    const std::string flag = ComputeShaderPack::KernelSource(shaders[0], shaders[0].kernels[1]);
    // A keyword without a value is defined as 1, and several keywords keep the order of their
    // list.
    EXPECT_EQ(0u, flag.find("#version 310 es\n#define VALUE 1\n#define EXTRA_1 1\nlayout")) << flag;
}

TEST(ComputeShaderPackTests, TheValidatorRefusesAKernelThatDoesNotCompile)
{
    const char* validator = "/usr/bin/glslangValidator";
    if (::access(validator, X_OK) != 0)
        GTEST_SKIP() << "glslangValidator is not installed";
    ScratchSources scratch;
    std::vector<ComputeShaderPackShader> shaders;
    std::string error;
    // The second kernel leaves VALUE undefined.
    ASSERT_TRUE(ComputeShaderPack::ParseSource(
        R"({"computeShaders": [{"name": "S", "source": "Good.glsl", "kernels": [{"name": "Ok", "keywords": ["VALUE 3"]}, {"name": "Broken"}]}]})",
        scratch.Folder(), shaders, error)) << error;
    // "VALUE 3" turns the first kernel's body into uint(3), which compiles; the second is left
    // with an undeclared identifier, and one bad kernel fails the whole list.
    EXPECT_FALSE(ComputeShaderPack::Validate(shaders, validator, error));
    EXPECT_NE(std::string::npos, error.find("kernel Broken")) << error;
    // With the broken kernel removed, the same list passes, which shows that the refusal came from
    // that kernel and not from the validator or the shared source.
    shaders[0].kernels.pop_back();
    EXPECT_TRUE(ComputeShaderPack::Validate(shaders, validator, error)) << error;
}
} // namespace ComputeShaderPackTestsFile
