// Texture loading on outside bytes: a texture name (as templates and effect
// commands give it) and a file's contents. Whatever they say, a name the
// loader accepts resolves below the textures folder; a refused name reads
// nothing; the file's bytes are decoded by the engine's decoder without
// touching memory outside them; and the cache holds a texture exactly when
// the load succeeded.
//
// Input: one byte n, n bytes of name, then the file's bytes.
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "Modules/ImageConversion/ImageConversion.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace tavrin::compositing;

// An engine texture as the decoder fills it (no device upload).
class DecodedTexture final : public tavrin::compositing::Texture2D
{
public:
    DecodedTexture() : m_Texture(Object::Produce<::Texture2D>()) {}
    ~DecodedTexture() override { DestroySingleObject(m_Texture); }
    DecodedTexture(const DecodedTexture&) = delete;
    DecodedTexture& operator=(const DecodedTexture&) = delete;
    int32_t GetWidth() const override { return m_Texture->GetDataWidth(); }
    int32_t GetHeight() const override { return m_Texture->GetDataHeight(); }
    int32_t GetFormat() const override { return static_cast<int32_t>(m_Texture->GetTextureFormat()); }
    bool LoadRawTextureData(const void*, size_t) override { return false; }
    void Apply(bool) override {}
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override
    {
        const dynamic_array<uint8_t> data = m_Texture->GetRawTextureData();
        bytes.assign(data.begin(), data.end());
    }
    ::Texture2D& Engine() { return *m_Texture; }

private:
    ::Texture2D* m_Texture;
};

class DecoderGraphics final : public GraphicsFactory
{
public:
    explicit DecoderGraphics(std::string root) : m_Root(std::move(root)) {}
    std::shared_ptr<tavrin::compositing::Texture2D> CreateTexture2D(int32_t, int32_t, int32_t, bool) override
    {
        return std::make_shared<DecodedTexture>();
    }
    bool LoadImage(tavrin::compositing::Texture2D& texture, std::span<const uint8_t> bytes) override
    {
        return LoadMemoryBufferIntoTextureInternal(static_cast<DecodedTexture&>(texture).Engine(),
                                                   bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                                   kLoadImageUncompressed, false);
    }
    // Texture loads render nothing: there is no target to read.
    bool ReadActiveTargetTopFirst(int32_t, int32_t, int32_t, int32_t, std::span<uint8_t>, size_t) override { return false; }
    std::shared_ptr<tavrin::compositing::Material> LoadMaterial(std::string_view) override { return nullptr; }
    std::shared_ptr<tavrin::compositing::Texture> WhiteTexture() override { return nullptr; }
    std::string StreamingAssetsPath() override { return m_Root; }

private:
    std::string m_Root;
};

class CountingLog final : public CompositingLog
{
public:
    void LogError(std::string_view) override { ++errors; }
    int errors = 0;
};

// The streaming-assets folder of the run, removed at exit. The path lives in
// a plain buffer so the exit handler never reads a destroyed object.
char g_Root[] = "/tmp/texture-load-fuzz-XXXXXX";

std::filesystem::path Root()
{
    static const bool s_Made = [] {
        FuzzCheck(mkdtemp(g_Root) != nullptr);
        std::filesystem::create_directories(std::filesystem::path(g_Root) / names::kTexturesFolder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_Root, ignored);
        });
        return true;
    }();
    (void)s_Made;
    return std::filesystem::path(g_Root);
}

// Lexically, below the textures folder.
bool StaysInside(const std::string& name)
{
    const std::filesystem::path folder = (Root() / names::kTexturesFolder).lexically_normal();
    const std::filesystem::path resolved = (folder / name).lexically_normal();
    auto f = folder.begin();
    auto r = resolved.begin();
    for (; f != folder.end(); ++f, ++r)
        if (r == resolved.end() || *f != *r)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        EnsureObjectSystemInitialized();
        ::Texture::InitializeClass();
        return true;
    }();
    (void)s_Started;
    if (inputSize == 0)
        return 0;
    const size_t nameLength = std::min<size_t>(input[0], inputSize - 1);
    const std::string name(reinterpret_cast<const char*>(input + 1), nameLength);
    // An exact-size copy, so reading one byte past the file is caught.
    const std::vector<uint8_t> file(input + 1 + nameLength, input + inputSize);

    ScopedLogCapture quiet;
    DecoderGraphics graphics(Root().string());
    CountingLog log;
    Resources resources(graphics, log, 4);

    // A name the loader accepts never leaves the textures folder; backslash
    // separators count as separators too.
    std::string slashes = name;
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    if (Resources::IsAcceptableTextureName(name))
        FuzzCheck(slashes.find('\0') == std::string::npos && StaysInside(slashes));
    else
    {
        FuzzCheck(resources.LoadTexture(name) == nullptr);
        FuzzCheck(log.errors == 1 && resources.CachedTextureCount() == 0);
    }

    // The file's bytes through the loader: cached exactly when decoded.
    const std::filesystem::path path = Root() / names::kTexturesFolder / "input.img";
    if (FILE* out = std::fopen(path.c_str(), "wb"))
    {
        const bool written = file.empty() || std::fwrite(file.data(), 1, file.size(), out) == file.size();
        std::fclose(out);
        if (written)
        {
            std::shared_ptr<tavrin::compositing::Texture2D> texture = resources.LoadTexture("input.img");
            FuzzCheck((texture != nullptr) == resources.IsCached("input.img"));
            if (texture)
                FuzzCheck(texture->GetWidth() > 0 && texture->GetHeight() > 0);
            // The same bytes decode the same way without the file.
            FuzzCheck((resources.DecodeTexture(file) != nullptr) == (texture != nullptr));
        }
    }
    return 0;
}
