/*
 * Loads a file into a 16-byte-aligned block that the object owns and its destructor releases. A
 * file of length 0 allocates nothing and logs nothing.
 */
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

ResourceImage::ResourceImage(const core::string& path) : m_Data(nullptr), m_Size(GetFileLength(path))
{
    if (m_Size > 0 && m_Size <= uint64_t(SIZE_MAX))
        m_Data = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED_NULL(kMemResource, size_t(m_Size), 16));
    if (m_Data == nullptr && m_Size > 0)
    {
        // Back to 0, so that GetSize never promises bytes behind a null GetData.
        m_Size = 0;
        ErrorString("Resource image couldn't be loaded completely");
        return;
    }
    if (m_Size > 0 && !ReadFromFile(path, m_Data, 0, m_Size))
        ErrorString("Resource image couldn't be loaded completely");
}

ResourceImage::~ResourceImage()
{
    if (m_Data != nullptr)
        ZELTO_FREE(kMemResource, m_Data);
}
