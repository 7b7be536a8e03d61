// tavrin-make-data-folder <out folder> [--source <json>] [--old-layout <alteration>]...
// Writes the engine's data folder from its readable source (by default the
// repository's Data/DataFolder.json). Each --old-layout stores a class in an
// altered, older layout (see LayoutAlteration.h: "GameObject:reorder",
// "Transform:rename:m_LocalPosition=m_Position", "GameObject:retype:m_Layer=UInt16",
// "GameObject:drop:m_Tag", "GameObject:extra:m_Legacy=int"), making fixtures
// that the engine reads through its safe reader. Prints each file written and what was
// left out; exit status 1 on a bad source or a file that cannot be written,
// 2 on bad arguments.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef TAVRIN_DATA_FOLDER_SOURCE
#define TAVRIN_DATA_FOLDER_SOURCE "Data/DataFolder.json"
#endif

int main(int argc, char** argv)
{
    std::string out;
    std::string sourcePath = TAVRIN_DATA_FOLDER_SOURCE;
    std::vector<LayoutAlteration> alterations;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc)
            sourcePath = argv[++i];
        else if (std::strcmp(argv[i], "--old-layout") == 0 && i + 1 < argc)
        {
            LayoutAlteration alteration;
            std::string error;
            if (!ParseLayoutAlteration(argv[++i], alteration, error))
            {
                std::fprintf(stderr, "--old-layout %s\n", error.c_str());
                return 2;
            }
            alterations.push_back(alteration);
        }
        else if (out.empty() && argv[i][0] != '-')
            out = argv[i];
        else
            out.clear(), i = argc;
    }
    if (out.empty())
    {
        std::fprintf(stderr, "usage: %s <out folder> [--source <json>] [--old-layout <Class>:<alteration>]...\n", argv[0]);
        return 2;
    }
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "%s: cannot be read\n", sourcePath.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    DataFolderSource source;
    std::string error;
    if (!DataFolder::ParseSource(text.str(), source, error))
    {
        std::fprintf(stderr, "%s: %s\n", sourcePath.c_str(), error.c_str());
        return 1;
    }
    DataFolder::ResolveShaderPath(source, sourcePath);
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made)
    {
        std::fprintf(stderr, "%s: cannot create the folder (%s)\n", out.c_str(), made.message().c_str());
        return 1;
    }
    EnsureObjectSystemInitialized();
    std::vector<std::string> notes;
    if (!DataFolder::Write(source, out, error, notes, alterations))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const char* name : {DataFolder::kGlobalManagers, DataFolder::kGlobalManagersAssets, DataFolder::kLevel0,
             DataFolder::kSharedAssets0, DataFolder::kBuiltinResources})
        std::printf("wrote %s/%s\n", out.c_str(), name);
    for (const std::string& note : notes)
        std::printf("  left out: %s\n", note.c_str());
    return 0;
}
