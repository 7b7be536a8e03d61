#pragma once
// The XR input device model: what an input provider declares about a device
// (name, manufacturer, serial number, characteristic bits, a list of input
// features with names, types and usage hints) and where the engine reads the
// device's current values. Every XR input consumer finds features by usage,
// never by position.
//
// Providers fill a definition only through IZeltoXRInputDeviceDefinition:
// invalid text (null or 128 characters and more), a custom type passed to
// AddFeature, an unset type or an oversize custom feature is refused with a
// warning (no stack trace) and changes nothing.
// Ownership: a definition owns its strings and feature list (VR label); a
// device's state buffer and offset table belong to the subsystem that keeps
// the device and are only read here.
// Threads: none of its own; a device is used on the thread of its subsystem.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

typedef uint32_t ZeltoXRInputFeatureType;
enum : ZeltoXRInputFeatureType
{
    kZeltoXRInputFeatureTypeCustom = 0,
    kZeltoXRInputFeatureTypeBinary = 1,
    kZeltoXRInputFeatureTypeAxis1D = 3,
    kZeltoXRInputFeatureTypeAxis2D = 4,
    kZeltoXRInputFeatureTypeInvalid = 0xFFFFFFFFu,
};

typedef uint32_t ZeltoXRInputDeviceCharacteristics;
enum : ZeltoXRInputDeviceCharacteristics
{
    kZeltoXRInputDeviceCharacteristicsHeadMounted = 0x1,
    kZeltoXRInputDeviceCharacteristicsCamera = 0x2,
    kZeltoXRInputDeviceCharacteristicsHeldInHand = 0x4,
    kZeltoXRInputDeviceCharacteristicsTrackedDevice = 0x20,
    kZeltoXRInputDeviceCharacteristicsController = 0x40,
    kZeltoXRInputDeviceCharacteristicsTrackingReference = 0x80,
    kZeltoXRInputDeviceCharacteristicsLeft = 0x100,
    kZeltoXRInputDeviceCharacteristicsRight = 0x200,
};

constexpr uint32_t kXRInputInvalidIndex = 0xFFFFFFFFu;
// Result codes of the provider interface.
constexpr int kZeltoXRResultSuccess = 0;
constexpr int kZeltoXRResultInvalidArgument = 2;
// Largest custom feature, and the longest valid text (before its terminator).
constexpr uint32_t kXRInputMaxCustomFeatureSize = 128;
constexpr size_t kXRInputMaxTextLength = 127;
constexpr uint32_t kXRInputUsageHashSeed = 0x8F37154Bu;

// A usage hint: its text and the text's hash. Two usages are the same usage
// when their hashes are equal; the text is not compared.
struct XRInputFeatureUsageId
{
    XRInputFeatureUsageId() : content(kMemVR) {}
    explicit XRInputFeatureUsageId(const char* text);
    bool operator==(const XRInputFeatureUsageId& other) const { return id == other.id; }
    bool operator!=(const XRInputFeatureUsageId& other) const { return id != other.id; }

    core::string content;
    uint32_t id = 0;
};

// XXH32 of the text's bytes (no terminator) with the usage seed.
uint32_t XRInputUsageHash(const char* text, size_t length);

struct XRInputFeatureDefinition
{
    XRInputFeatureDefinition() : name(kMemVR), usageHints(kMemVR) {}

    core::string name;
    ZeltoXRInputFeatureType featureType = kZeltoXRInputFeatureTypeInvalid;
    dynamic_array<XRInputFeatureUsageId> usageHints;
    uint32_t customSize = 0xFFFFFFFFu;  // bytes of a custom feature only
};

// The provider's view of a definition. The slot order is the plug-in ABI;
// there is no virtual destructor, so a provider never deletes through it.
class IZeltoXRInputDeviceDefinition
{
public:
    virtual int SetName(const char* name) = 0;
    virtual int SetCharacteristics(ZeltoXRInputDeviceCharacteristics characteristics) = 0;
    virtual int SetManufacturer(const char* manufacturer) = 0;
    virtual int SetSerialNumber(const char* serialNumber) = 0;
    virtual int SetCanQueryForDeviceStateAtTime(bool canQuery) = 0;
    virtual uint32_t AddFeature(const char* name, ZeltoXRInputFeatureType type) = 0;
    virtual uint32_t AddCustomFeature(const char* name, uint32_t size) = 0;
    virtual uint32_t AddFeatureWithUsage(const char* name, ZeltoXRInputFeatureType type, const char* usage) = 0;
    virtual int AddUsageAtIndex(uint32_t featureIndex, const char* usage) = 0;

protected:
    ~IZeltoXRInputDeviceDefinition() = default;
};

class ZeltoXRInputDeviceDefinition : public IZeltoXRInputDeviceDefinition
{
public:
    ZeltoXRInputDeviceDefinition();
    ZeltoXRInputDeviceDefinition(const ZeltoXRInputDeviceDefinition& other);
    ZeltoXRInputDeviceDefinition& operator=(const ZeltoXRInputDeviceDefinition& other) = default;
    virtual ~ZeltoXRInputDeviceDefinition() = default;

    int SetName(const char* name) override;
    int SetCharacteristics(ZeltoXRInputDeviceCharacteristics characteristics) override;
    int SetManufacturer(const char* manufacturer) override;
    int SetSerialNumber(const char* serialNumber) override;
    int SetCanQueryForDeviceStateAtTime(bool canQuery) override;
    uint32_t AddFeature(const char* name, ZeltoXRInputFeatureType type) override;
    uint32_t AddCustomFeature(const char* name, uint32_t size) override;
    uint32_t AddFeatureWithUsage(const char* name, ZeltoXRInputFeatureType type, const char* usage) override;
    int AddUsageAtIndex(uint32_t featureIndex, const char* usage) override;

    // A new definition with the same texts, characteristics, device id and
    // features; the can-query flag keeps its default (copy construction
    // carries it too). The caller owns the result (VR label).
    ZeltoXRInputDeviceDefinition* Clone() const;

    core::string deviceName;
    core::string manufacturer;
    core::string serialNumber;
    ZeltoXRInputDeviceCharacteristics characteristics = 0;
    bool canQueryForDeviceStateAtTime = false;
    uint64_t deviceId = 0;
    dynamic_array<XRInputFeatureDefinition> inputFeatures;
};

// A device's current values as its subsystem keeps them: one byte offset
// per feature index into the state buffer.
struct ZeltoXRInputDeviceState
{
    uint32_t featureCount = 0;
    const uint32_t* offsets = nullptr;
    const uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
};

class XRInputDevice : public ZeltoXRInputDeviceDefinition
{
public:
    // The first feature (index order, then hint order) holding the usage;
    // kXRInputInvalidIndex when none does.
    uint32_t FindFeatureIndexByUsage(const XRInputFeatureUsageId& usage) const;
    // The feature's type; kZeltoXRInputFeatureTypeInvalid for a bad index.
    ZeltoXRInputFeatureType GetFeatureType(uint32_t index) const;
    // True with the value when the index names a feature of the matching
    // type (binary, one axis, two axes) that the state covers; otherwise
    // false and `out` untouched. An offset that would read past the state
    // buffer is refused the same way.
    bool TryGetFeatureValue(uint32_t index, bool& out) const;
    bool TryGetFeatureValue(uint32_t index, float& out) const;
    bool TryGetFeatureValue(uint32_t index, Vector2f& out) const;

    ZeltoXRInputDeviceState state;

private:
    const uint8_t* ValueAt(uint32_t index, ZeltoXRInputFeatureType type, uint32_t size) const;
};
