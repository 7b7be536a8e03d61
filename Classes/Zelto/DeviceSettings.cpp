/*
 * Answers questions about the device by asking Platform/UIKit and remembering most answers in one
 * process-wide Cache. Text passes through Cached and AllocCString into blocks that are never
 * freed. The model string feeds ParseDeviceGeneration, and the number it gives drives the DPI,
 * orientation and stylus answers through the zelto functions at the end. Low power mode, physical
 * memory, dimming and colour gamut are read afresh on each call.
 */
#include "Classes/Zelto/DeviceSettings.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Screen.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
    enum Family
    {
        kOther = 0,
        kIPhone = 1,
        kIPad = 2,
        kIPod = 3,
        kAppleTV = 4,
    };

    // Both minor bounds are inclusive: the row {kIPad, 2, 5, 7, 15} takes iPad2,5, iPad2,6 and
    // iPad2,7 to generation 15.
    struct GenerationRow
    {
        int family, major, minorLow, minorHigh, generation;
    };
    // Searched in this order: the first row that matches wins.
    const GenerationRow kGenerations[] = {
        {kIPhone, 2, 1, 1, 3},     {kIPhone, 3, 1, 3, 8},     {kIPhone, 4, 1, 1, 11},    {kIPhone, 5, 3, 4, 17},
        {kIPhone, 5, 1, 2, 13},    {kIPhone, 6, 1, 2, 18},    {kIPhone, 7, 2, 2, 21},    {kIPhone, 7, 1, 1, 22},
        {kIPhone, 8, 1, 1, 25},    {kIPhone, 8, 2, 2, 26},    {kIPhone, 8, 4, 4, 29},    {kIPhone, 9, 1, 1, 31},
        {kIPhone, 9, 3, 3, 31},    {kIPhone, 9, 2, 2, 32},    {kIPhone, 9, 4, 4, 32},    {kIPhone, 10, 1, 1, 37},
        {kIPhone, 10, 4, 4, 37},   {kIPhone, 10, 2, 2, 38},   {kIPhone, 10, 5, 5, 38},   {kIPhone, 10, 3, 3, 39},
        {kIPhone, 10, 6, 6, 39},   {kIPhone, 11, 8, 8, 42},   {kIPhone, 11, 2, 2, 40},   {kIPhone, 11, 4, 4, 41},
        {kIPhone, 11, 6, 6, 41},   {kIPhone, 12, 1, 1, 48},   {kIPhone, 12, 3, 3, 49},   {kIPhone, 12, 5, 5, 50},
        {kIPod, 4, 1, 1, 9},       {kIPod, 5, 1, 1, 14},      {kIPod, 7, 1, 1, 33},      {kIPod, 9, 1, 1, 51},
        {kIPad, 2, 5, 7, 15},      {kIPad, 4, 4, 6, 20},      {kIPad, 4, 7, 9, 23},      {kIPad, 5, 1, 2, 28},
        {kIPad, 2, 1, 4, 10},      {kIPad, 3, 1, 3, 12},      {kIPad, 3, 4, 6, 16},      {kIPad, 6, 11, 12, 34},
        {kIPad, 7, 5, 6, 45},      {kIPad, 7, 11, 12, 52},    {kIPad, 4, 1, 3, 19},      {kIPad, 5, 3, 4, 24},
        {kIPad, 6, 7, 8, 27},      {kIPad, 7, 1, 2, 35},      {kIPad, 6, 3, 4, 30},      {kIPad, 7, 3, 4, 36},
        {kIPad, 8, 1, 4, 43},      {kIPad, 8, 5, 8, 44},      {kAppleTV, 5, 3, 3, 1001}, {kAppleTV, 6, 2, 2, 1002},
    };

    // Each default doubles as the marker for "not known yet". For dpi the marker is -1 and not 0,
    // because 0 is a real answer there: the generation has no DPI in the table.
    struct Cache
    {
        const char* vendorIdentifier = nullptr;
        const char* uniqueIdentifier = nullptr;
        const char* deviceName = nullptr;
        const char* systemName = nullptr;
        const char* systemVersion = nullptr;
        const char* model = nullptr;
        const char* language = nullptr;
        int cpuCount = -1;
        int generation = 0;
        float dpi = -1.0f;
        const char** fonts = nullptr;
    };
    Cache& TheCache()
    {
        static Cache cache;
        return cache;
    }

    // Every block handed out stays reachable from here for the life of
    // the process (a test's reset forgets the caches, never the blocks).
    void* KeepForever(size_t bytes)
    {
        // The vector itself is allocated and never deleted, so the blocks stay reachable even
        // while static objects are torn down at exit.
        static std::vector<void*>* kept = new std::vector<void*>();
        void* block = std::malloc(bytes);
        if (block != nullptr)
            kept->push_back(block);
        return block;
    }

    // Copies the text into storage kept for the life of the process (the
    // caches hand these out as plain C strings).
    const char* AllocCString(const std::optional<std::string>& text)
    {
        if (!text)
            return nullptr;
        char* copy = static_cast<char*>(KeepForever(text->size() + 1));
        if (copy == nullptr)
            return nullptr;
        // size() + 1 bytes bring the terminating zero along from c_str().
        std::memcpy(copy, text->c_str(), text->size() + 1);
        return copy;
    }

    // The slot is a reference into TheCache, so the assignment here is what caches. The first
    // value present wins: a device name that changes later is not picked up. An empty string
    // counts as a value and gives a non-null pointer to "", while nullopt leaves the slot null for
    // the next call.
    const char* Cached(const char*& slot, const std::optional<std::string>& value)
    {
        if (slot == nullptr)
            slot = AllocCString(value);
        return slot;
    }

    // Moves `text` only on a match, so a failed try leaves it in place for the next prefix.
    // "iPhone10,4" tried with "iPhone" leaves "10,4".
    bool SkipPrefix(const char*& text, const char* prefix)
    {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(text, prefix, length) != 0)
            return false;
        text += length;
        return true;
    }

    // A decimal number at `text` (0 when there are no digits), advancing it.
    int ReadNumber(const char*& text)
    {
        int value = 0;
        while (*text >= '0' && *text <= '9')
        {
            // Saturate rather than overflow on absurd inputs.
            if (value < 100000000)
                value = value * 10 + (*text - '0');
            // Digits beyond the limit are still consumed, so the caller finds the separator or the
            // end here. The largest possible result is 99999999 * 10 + 9 = 999999999, which fits
            // an int.
            ++text;
        }
        return value;
    }

    const char* const kDefaultFonts[] = {"Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "Apple SD Gothic Neo", ".Sukhumvit Set UI",
                                         "AppleGothic", "Noto Sans Yi", "Helvetica", "Helvetica Neue", "Arial Hebrew",
                                         "Kohinoor Devanagari", "Kohinoor Bangla", "Kohinoor Telugu", "Lao Sangam MN", "Geeza Pro",
                                         "Kailasa", ".PhoneFallback", ".LastResort"};
    // This list and the next reorder the same four names that open kDefaultFonts, so copying one
    // over the first four slots neither drops nor repeats a font. ZeltoFontFallbacks copies
    // exactly four entries, so both must keep that length.
    const char* const kKoreanFirst[] = {"Apple SD Gothic Neo", "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC"};
    const char* const kChineseFirst[] = {"Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"};
} // namespace

extern "C" const char* ZeltoAdvertisingIdentifier()
{
    // No advertising identifier is collected.
    return nullptr;
}

extern "C" bool ZeltoAdvertisingTrackingEnabled()
{
    return false;
}

extern "C" const char* ZeltoVendorIdentifier()
{
    return Cached(TheCache().vendorIdentifier, uikit::Device::Current().vendorIdentifier);
}

extern "C" const char* ZeltoDeviceUniqueIdentifier()
{
    const char* vendor = ZeltoVendorIdentifier();
    // Holds its own copy of the vendor identifier's text; while there is no vendor identifier this
    // stays null too and is tried again.
    return Cached(TheCache().uniqueIdentifier, vendor != nullptr ? std::optional<std::string>(vendor) : std::nullopt);
}

extern "C" bool ZeltoGetLowPowerModeEnabled()
{
    return uikit::Device::Current().lowPowerMode;
}

extern "C" bool ZeltoGetWantsSoftwareDimming()
{
    return uikit::Screen::Main()->WantsSoftwareDimming();
}

extern "C" void ZeltoSetWantsSoftwareDimming(int enabled)
{
    uikit::Screen::Main()->SetWantsSoftwareDimming(enabled != 0);
}

extern "C" const char* ZeltoDeviceName()
{
    return Cached(TheCache().deviceName, uikit::Device::Current().name);
}

extern "C" const char* ZeltoSystemName()
{
    return Cached(TheCache().systemName, uikit::Device::Current().systemName);
}

extern "C" const char* ZeltoSystemVersion()
{
    return Cached(TheCache().systemVersion, uikit::Device::Current().systemVersion);
}

extern "C" const char* ZeltoDeviceModel()
{
    return Cached(TheCache().model, uikit::Device::Current().model);
}

extern "C" int ZeltoDeviceCPUCount()
{
    Cache& cache = TheCache();
    if (cache.cpuCount <= 0)
        cache.cpuCount = uikit::Device::Current().cpuCount;
    return cache.cpuCount;
}

extern "C" int ZeltoGetPhysicalMemory()
{
    // Divides by 1048576 and drops the remainder, which brings the figure into int range:
    // 4294967296 gives 4096.
    return int(uikit::Device::Current().physicalMemory >> 20);
}

extern "C" const char* ZeltoSystemLanguage()
{
    const std::vector<std::string>& languages = uikit::Device::Current().languages;
    // Only the first entry of the list counts. An empty list gives null and caches nothing.
    return Cached(TheCache().language, languages.empty() ? std::nullopt : std::optional<std::string>(languages.front()));
}

// Splits the model into family, major and minor number, then searches the table. "iPhone10,4"
// gives kIPhone, 10 and 4, which the row {kIPhone, 10, 4, 4, 37} turns into 37. A phone, pad or
// pod without a row falls back to its family number, so "iPhone99,1" gives 10001. Null, an unknown
// family and an AppleTV without a row give 0.
extern "C" int ParseDeviceGeneration(const char* model)
{
    if (model == nullptr)
        return 0;
    const char* text = model;
    int family = kOther;
    if (SkipPrefix(text, "iPhone"))
        family = kIPhone;
    else if (SkipPrefix(text, "iPad"))
        family = kIPad;
    else if (SkipPrefix(text, "iPod"))
        family = kIPod;
    else if (SkipPrefix(text, "AppleTV"))
        family = kAppleTV;

    const int major = ReadNumber(text);
    // Exactly one separator; a model that ends after its major number has
    // none and so matches no row.
    bool exact = false;
    int minor = 0;
    if (*text != '\0')
    {
        // Whatever single character stands here is taken as the separator; it need not be a comma.
        ++text;
        minor = ReadNumber(text);
        // Text left over after the minor number rules the table out: "iPad8,1x" becomes the
        // fallback 10002, not 43.
        exact = *text == '\0';
    }
    if (exact && family != kOther)
    {
        for (const GenerationRow& row : kGenerations)
            if (row.family == family && row.major == major && minor >= row.minorLow && minor <= row.minorHigh)
                return row.generation;
    }
    switch (family)
    {
        case kIPhone: return 10001;
        case kIPad: return 10002;
        case kIPod: return 10003;
        default: return 0;
    }
}

extern "C" int ZeltoDeviceGeneration()
{
    Cache& cache = TheCache();
    if (cache.generation == 0)
        cache.generation = ParseDeviceGeneration(ZeltoDeviceModel());
    return cache.generation;
}

extern "C" bool ZeltoDeviceSupportsUpsideDown()
{
    return zelto::GenerationSupportsUpsideDown(ZeltoDeviceGeneration());
}

extern "C" int ZeltoDeviceSupportedOrientations()
{
    // The three fixed bits make 26; a device that supports upside-down adds 4 and gives 30.
    return 2 | 8 | 16 | (ZeltoDeviceSupportsUpsideDown() ? 4 : 0);
}

extern "C" bool ZeltoDeviceIsStylusTouchSupported()
{
    return zelto::GenerationSupportsStylus(ZeltoDeviceGeneration());
}

extern "C" bool ZeltoDeviceCanShowWideColor()
{
    return uikit::Screen::Main()->DisplayGamut() == 1;
}

extern "C" float ZeltoDeviceDPI()
{
    Cache& cache = TheCache();
    // A stored 0 passes as known, so a generation without a DPI is looked up just once.
    if (cache.dpi < 0.0f)
        cache.dpi = zelto::DPIForGeneration(ZeltoDeviceGeneration());
    return cache.dpi;
}

// Builds the null-terminated list once: the default order first, then the language's preferred
// four written over its start. The language is read only during that build, so a later change of
// language keeps the order. A failed allocation caches nothing and is tried again on the next
// call.
extern "C" const char** ZeltoFontFallbacks()
{
    Cache& cache = TheCache();
    if (cache.fonts != nullptr)
        return cache.fonts;
    constexpr size_t count = sizeof(kDefaultFonts) / sizeof(kDefaultFonts[0]);
    // Kept for the life of the process, like every cached string here.
    const char** list = static_cast<const char**>(KeepForever((count + 1) * sizeof(const char*)));
    if (list == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        list[i] = kDefaultFonts[i];
    // With 18 default names this is index 18, the extra slot allocated above; callers find the end
    // of the list by it.
    list[count] = nullptr;
    const char* language = ZeltoSystemLanguage();
    const char* const* first = nullptr;
    // Only the first two letters are compared, so "zh-Hans" and "zh-Hant" both get the Chinese
    // order.
    if (language != nullptr && std::strncmp(language, "ko", 2) == 0)
        first = kKoreanFirst;
    else if (language != nullptr && std::strncmp(language, "zh", 2) == 0)
        first = kChineseFirst;
    if (first != nullptr)
        for (size_t i = 0; i < 4; ++i)
            list[i] = first[i];
    cache.fonts = list;
    return list;
}

namespace zelto
{
float DPIForGeneration(int generation)
{
    // The family fallbacks have entries as well: 10001 and 10003 give 326, 10002 gives 264. The
    // AppleTV generations 1001 and 1002, and 0, end in the default.
    switch (generation)
    {
        case 3: case 15: return 163.0f;
        case 8: case 9: case 11: case 13: case 14: case 17: case 18: case 20: case 21: case 23: case 25: case 28: case 29:
        case 31: case 33: case 37: case 42: case 48: case 51: case 52: case 10001: case 10003: return 326.0f;
        case 10: return 132.0f;
        case 12: case 16: case 19: case 24: case 27: case 30: case 34: case 35: case 36: case 43: case 44: case 45: case 10002:
            return 264.0f;
        case 22: case 26: case 32: case 38: return 401.0f;
        case 39: case 40: case 41: case 49: case 50: return 458.0f;
        default: return 0.0f;
    }
}

// Lists the exceptions, 39 to 42 and 48 to 50, so every other number gives true, including 0 for
// an unrecognised model.
bool GenerationSupportsUpsideDown(int generation)
{
    return !((generation >= 39 && generation <= 42) || (generation >= 48 && generation <= 50));
}

// Lists the supporting generations, the reverse of the function above: any number not named, the
// fallback 10002 among them, gives false.
bool GenerationSupportsStylus(int generation)
{
    switch (generation)
    {
        case 27: case 30: case 35: case 36: case 43: case 44: case 45: return true;
        default: return false;
    }
}

void ResetDeviceSettingsForTests()
{
    // A fresh Cache brings all the "not known yet" markers back; only the pointers are dropped
    // here, and the blocks stay in KeepForever's list.
    TheCache() = Cache();
}
} // namespace zelto
