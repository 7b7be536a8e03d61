#pragma once
// Pre-initialisation of XR providers: before the engine creates its
// graphics device a provider may say how the device must be set up. The
// before-graphics hook registers the pre-initialisation table in the plug-in
// interface registry and loads the optional library that the boot option
// "xrsdk-pre-init-library" names, calling its exported "XRSDKPreInit" with
// the registry; the library registers its provider from inside that call.
// The engine's queries are answered from the registered provider, or with
// the fixed defaults below when there is none.
//
// The boot option is outside input: it must be a plain file name (no path
// separators, no ".."); the library opens only from the plug-in folder, as
// "<name>.bundle". A bad name, a missing library or a library without the
// entry point is refused with a log line and nothing is called.
// Ownership: one runtime static (order 0), handed to the engine core with
// SetIXRPreInit while it lives. It keeps the library it opened open until it
// is destroyed (the provider's functions live there) and then closes it.
// Threads: a provider may register from any thread while the engine queries;
// the provider copy is guarded by one mutex. The hook runs on the thread
// that initialises graphics.
#include <cstdint>
#include <mutex>

typedef int32_t ZeltoXRPreInitRenderer;

struct ZeltoXRPreInitProvider
{
    void* userData;
    bool (*GetPreInitFlags)(void* userData, unsigned long long* flags);
    bool (*GetGraphicsAdapterId)(void* userData, ZeltoXRPreInitRenderer renderer, unsigned long long rendererData,
                                 unsigned long long* adapterId);
    bool (*GetVulkanInstanceExtensions)(void* userData, unsigned capacity, unsigned* count, char* buffer);
    bool (*GetVulkanDeviceExtensions)(void* userData, unsigned capacity, unsigned* count, char* buffer);
};

// The table registered under kZeltoXRPreInitInterfaceHigh/Low.
struct IZeltoXRPreInitInterface
{
    void (*RegisterPreInitProvider)(const ZeltoXRPreInitProvider* provider);
};
constexpr uint64_t kZeltoXRPreInitInterfaceHigh = 0x4E5EB567159F4848ULL;
constexpr uint64_t kZeltoXRPreInitInterfaceLow = 0x9969601F505A455EULL;

// The exported entry of a pre-initialisation library.
struct IZeltoInterfaces;
typedef void (*XRSDKPreInitFunction)(IZeltoInterfaces* interfaces);

class IXRPreInit
{
public:
    virtual ~IXRPreInit() = default;
    virtual bool GetPreInitFlags(unsigned long long* flags) const = 0;
    virtual bool GetGraphicsAdapterId(ZeltoXRPreInitRenderer renderer, unsigned long long rendererData,
                                      unsigned long long* adapterId) const = 0;
    virtual bool GetVulkanInstanceExtensions(unsigned capacity, unsigned* count, char* buffer) const = 0;
    virtual bool GetVulkanDeviceExtensions(unsigned capacity, unsigned* count, char* buffer) const = 0;
};

class XRPreInit : public IXRPreInit
{
public:
    XRPreInit();
    ~XRPreInit() override;

    static XRPreInit& Get();
    static XRPreInit* GetIfInitialized();

    // The before-graphics work: registers the table, then loads the boot
    // option's library (once while this object lives) and calls its entry.
    void Initialize();
    // Copies the provider (null is ignored); a later one replaces it.
    void ImplRegisterPreInitProvider(const ZeltoXRPreInitProvider& provider);

    // Without a provider function: flags 0 and true; adapter 0 and false;
    // extensions: an empty list (first byte 0, count 1) when there is room,
    // else count 0; true.
    bool GetPreInitFlags(unsigned long long* flags) const override;
    bool GetGraphicsAdapterId(ZeltoXRPreInitRenderer renderer, unsigned long long rendererData,
                              unsigned long long* adapterId) const override;
    bool GetVulkanInstanceExtensions(unsigned capacity, unsigned* count, char* buffer) const override;
    bool GetVulkanDeviceExtensions(unsigned capacity, unsigned* count, char* buffer) const override;

    bool HasLoadedLibrary() const { return m_Library != nullptr; }
    // Forgets the provider and closes the library it came from (also done
    // at destruction); the next graphics initialisation may load again.
    void UnloadLibrary();

private:
    void LoadPreInitLibrary(const char* name);

    mutable std::mutex m_Mutex;
    ZeltoXRPreInitProvider m_Provider{};
    void* m_Library = nullptr;
};

// The boot option naming the library, and the entry it must export.
constexpr const char* kXRPreInitLibraryBootOption = "xrsdk-pre-init-library";
constexpr const char* kXRPreInitEntryPoint = "XRSDKPreInit";
