/*
 * Builds the description of an XR input device and reads typed values from its state buffer. A
 * provider fills in the texts and adds features; each accepted feature gets the next index, and
 * usages are attached by that index. Reading goes the other way: a usage hash leads to a feature
 * index, and the index leads through the state's offset table to bytes in the buffer. Feature list
 * and offset table must therefore be in the same order.
 */
#include "Modules/XR/XRInputDevice.h"

#include "Runtime/Logging/LogAssert.h"

#include <xxhash.h>
#include <cstring>

namespace
{
    // Looks at no more than one character past the limit, so an overlong text is not scanned to
    // its end. A text of exactly the maximum length passes, and so does an empty one; null does
    // not.
    bool IsValidText(const char* text)
    {
        return text != nullptr && strnlen(text, kXRInputMaxTextLength + 1) <= kXRInputMaxTextLength;
    }

    void WarnRefused(const char* message)
    {
        // The message is passed as an argument, so a percent sign in it would be printed as it is.
        DebugStringToFileFormatted(kAssetImportWarning | kDontExtractStacktrace, __FILE__, __LINE__, 0, "%s", message);
    }
}

// Ids can be compared only when made with this same seed and over the same bytes, without the
// terminating zero.
uint32_t XRInputUsageHash(const char* text, size_t length)
{
    return XXH32(text, length, kXRInputUsageHashSeed);
}

// Null is treated as empty text. The id is hashed from content, so content has to be declared
// before id in the class: members are initialised in declaration order.
XRInputFeatureUsageId::XRInputFeatureUsageId(const char* text)
    : content(text != nullptr ? text : "", kMemVR)
    , id(XRInputUsageHash(content.c_str(), content.size()))
{
}

ZeltoXRInputDeviceDefinition::ZeltoXRInputDeviceDefinition()
    : deviceName(kMemVR), manufacturer(kMemVR), serialNumber(kMemVR), inputFeatures(kMemVR)
{
}

ZeltoXRInputDeviceDefinition::ZeltoXRInputDeviceDefinition(const ZeltoXRInputDeviceDefinition& other)
    : IZeltoXRInputDeviceDefinition()
    , deviceName(other.deviceName), manufacturer(other.manufacturer), serialNumber(other.serialNumber)
    , characteristics(other.characteristics), canQueryForDeviceStateAtTime(other.canQueryForDeviceStateAtTime)
    , deviceId(other.deviceId), inputFeatures(other.inputFeatures, kMemVR)
{
}

// A refused text leaves the earlier name in place; the two other text setters behave the same way.
int ZeltoXRInputDeviceDefinition::SetName(const char* name)
{
    if (!IsValidText(name))
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::SetName Failed. deviceName was invalid.");
        return kZeltoXRResultInvalidArgument;
    }
    deviceName = name;
    return kZeltoXRResultSuccess;
}

// Replaces the whole bit set and does not add to it; the value is not checked.
int ZeltoXRInputDeviceDefinition::SetCharacteristics(ZeltoXRInputDeviceCharacteristics value)
{
    characteristics = value;
    return kZeltoXRResultSuccess;
}

int ZeltoXRInputDeviceDefinition::SetManufacturer(const char* text)
{
    if (!IsValidText(text))
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::SetManufacturer Failed. manufacturer was invalid.");
        return kZeltoXRResultInvalidArgument;
    }
    manufacturer = text;
    return kZeltoXRResultSuccess;
}

int ZeltoXRInputDeviceDefinition::SetSerialNumber(const char* text)
{
    if (!IsValidText(text))
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::SetSerialNumber Failed. serialNumber was invalid.");
        return kZeltoXRResultInvalidArgument;
    }
    serialNumber = text;
    return kZeltoXRResultSuccess;
}

int ZeltoXRInputDeviceDefinition::SetCanQueryForDeviceStateAtTime(bool canQuery)
{
    canQueryForDeviceStateAtTime = canQuery;
    return kZeltoXRResultSuccess;
}

// Returns the new feature's position, so the third accepted feature gives 2. A refused call adds
// nothing, which keeps the indices without gaps.
uint32_t ZeltoXRInputDeviceDefinition::AddFeature(const char* name, ZeltoXRInputFeatureType type)
{
    // The type is checked before the name.
    if (type == kZeltoXRInputFeatureTypeCustom)
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature function does not take custom feature types, "
                    "please use AddCustomFeature to add a custom feature.");
        return kXRInputInvalidIndex;
    }
    if (type == kZeltoXRInputFeatureTypeInvalid)
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed.  featureType was out of range. See ZeltoXRInputFeatureType.");
        return kXRInputInvalidIndex;
    }
    if (!IsValidText(name))
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed. The name was invalid.");
        return kXRInputInvalidIndex;
    }
    XRInputFeatureDefinition feature;
    feature.name = name;
    feature.featureType = type;
    inputFeatures.push_back(feature);
    return uint32_t(inputFeatures.size() - 1);
}

// The size is checked before the name. Exactly the maximum is accepted, and so is 0.
uint32_t ZeltoXRInputDeviceDefinition::AddCustomFeature(const char* name, uint32_t size)
{
    if (size > kXRInputMaxCustomFeatureSize)
    {
        DebugStringToFileFormatted(kAssetImportWarning | kDontExtractStacktrace, __FILE__, __LINE__, 0,
                                   "XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed.  Size was too big, max size is %i bytes.",
                                   int(kXRInputMaxCustomFeatureSize));
        return kXRInputInvalidIndex;
    }
    if (!IsValidText(name))
    {
        WarnRefused("XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed. The name was invalid.");
        return kXRInputInvalidIndex;
    }
    XRInputFeatureDefinition feature;
    feature.name = name;
    feature.featureType = kZeltoXRInputFeatureTypeCustom;
    feature.customSize = size;
    inputFeatures.push_back(feature);
    return uint32_t(inputFeatures.size() - 1);
}

uint32_t ZeltoXRInputDeviceDefinition::AddFeatureWithUsage(const char* name, ZeltoXRInputFeatureType type, const char* usage)
{
    // Through the interface, so a provider's own definition type is honoured.
    IZeltoXRInputDeviceDefinition& self = *this;
    // The usage is attached only if the feature was accepted. A null usage is refused by
    // AddUsageAtIndex, but the feature stays and its index is still returned.
    const uint32_t index = self.AddFeature(name, type);
    if (index != kXRInputInvalidIndex)
        self.AddUsageAtIndex(index, usage);
    return index;
}

// Appends without looking for duplicates, and refuses a bad index or null usage without logging.
int ZeltoXRInputDeviceDefinition::AddUsageAtIndex(uint32_t featureIndex, const char* usage)
{
    if (featureIndex >= inputFeatures.size() || usage == nullptr)
        return kZeltoXRResultInvalidArgument;
    inputFeatures[featureIndex].usageHints.push_back(XRInputFeatureUsageId(usage));
    return kZeltoXRResultSuccess;
}

ZeltoXRInputDeviceDefinition* ZeltoXRInputDeviceDefinition::Clone() const
{
    ZeltoXRInputDeviceDefinition* copy = ZELTO_NEW(ZeltoXRInputDeviceDefinition, kMemVR)();
    copy->deviceName = deviceName;
    copy->manufacturer = manufacturer;
    copy->serialNumber = serialNumber;
    copy->characteristics = characteristics;
    copy->deviceId = deviceId;
    copy->inputFeatures = inputFeatures;
    return copy;
}

// Compares hashes and not the text. Features are searched in the order they were added, so the
// first of several with the same usage is found.
uint32_t XRInputDevice::FindFeatureIndexByUsage(const XRInputFeatureUsageId& usage) const
{
    for (size_t i = 0; i < inputFeatures.size(); ++i)
        for (const XRInputFeatureUsageId& hint : inputFeatures[i].usageHints)
            if (hint.id == usage.id)
                return uint32_t(i);
    return kXRInputInvalidIndex;
}

// An index past the end, including kXRInputInvalidIndex from a failed search, gives the invalid
// type.
ZeltoXRInputFeatureType XRInputDevice::GetFeatureType(uint32_t index) const
{
    return index < inputFeatures.size() ? inputFeatures[index].featureType : kZeltoXRInputFeatureTypeInvalid;
}

// Gives null unless the feature exists, has exactly the requested type and is covered by the
// state. The feature list and state.featureCount are checked separately, because the state may
// describe fewer features than the definition.
const uint8_t* XRInputDevice::ValueAt(uint32_t index, ZeltoXRInputFeatureType type, uint32_t size) const
{
    if (index >= inputFeatures.size() || inputFeatures[index].featureType != type || index >= state.featureCount ||
        state.buffer == nullptr || state.offsets == nullptr)
        return nullptr;
    // The offset is compared with the buffer size first, so the unsigned subtraction cannot wrap,
    // and no sum of offset and size is formed that could overflow. With 8 bytes, offset 6 and size
    // 4, only 2 bytes remain and the result is null.
    const uint32_t offset = state.offsets[index];
    // A provider's offset table is outside data: never read past its buffer.
    if (offset > state.bufferSize || state.bufferSize - offset < size)
        return nullptr;
    return state.buffer + offset;
}

// Any nonzero byte counts as true. On failure out keeps its old value, as in the other overloads.
bool XRInputDevice::TryGetFeatureValue(uint32_t index, bool& out) const
{
    const uint8_t* value = ValueAt(index, kZeltoXRInputFeatureTypeBinary, 1);
    if (value == nullptr)
        return false;
    out = *value != 0;
    return true;
}

bool XRInputDevice::TryGetFeatureValue(uint32_t index, float& out) const
{
    const uint8_t* value = ValueAt(index, kZeltoXRInputFeatureTypeAxis1D, 4);
    if (value == nullptr)
        return false;
    // Copied bytewise because the offset need not be a multiple of four.
    std::memcpy(&out, value, 4);
    return true;
}

bool XRInputDevice::TryGetFeatureValue(uint32_t index, Vector2f& out) const
{
    const uint8_t* value = ValueAt(index, kZeltoXRInputFeatureTypeAxis2D, 8);
    if (value == nullptr)
        return false;
    // The buffer holds x and then y as two adjacent four-byte floats; copying them one by one does
    // not depend on the layout of Vector2f.
    std::memcpy(&out.x, value, 4);
    std::memcpy(&out.y, value + 4, 4);
    return true;
}
