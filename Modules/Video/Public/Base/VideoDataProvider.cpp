/*
 * Serves a slice of an open file as if it were a whole file, adding the slice's start to positions
 * on the way in and taking it off on the way out. Init must succeed first; until then reads give 0
 * bytes. The file's own position is the only cursor, so both forms of Read and Seek move it.
 */
#include "Modules/Video/Public/Base/VideoDataProvider.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/VirtualFileSystem/File.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"

#include <algorithm>

core::string VideoDataProvider::ConvertFileURLToAbsolutePath(const core::string& url)
{
    static const char kFileScheme[] = "file://";
    if (url.size() >= 7 && StrNICmp(url.c_str(), kFileScheme, 7) == 0)
        return PathToAbsolutePath(core::string_ref(url.c_str() + 7, url.size() - 7));
    if (IsURL(url))
        return url;
    return PathToAbsolutePath(url);
}

VideoDataFileProvider::VideoDataFileProvider() : m_Path(kMemVideo) {}

VideoDataFileProvider::~VideoDataFileProvider()
{
    CloseFile();
}

void VideoDataFileProvider::CloseFile()
{
    if (m_File != nullptr)
    {
        m_File->Close();
        ZELTO_DELETE(m_File, kMemVideo);
    }
}

bool VideoDataFileProvider::Init(const char* path, uint64_t offset, uint64_t size)
{
    CloseFile();
    m_Size = 0;
    m_Start = 0;
    if (path == nullptr)
        return false;
    m_File = ZELTO_NEW(File, kMemVideo)();
    if (!m_File->Open(path, kFilePermissionRead))
        return false;

    const uint64_t length = m_File->GetFileLength();
    m_Start = std::min(length, offset);
    const uint64_t available = length - m_Start;
    // For a 1000-byte file, offset 300 leaves 700: size 200 is kept, while 0 or 900 gives 700.
    // Offset 2000 gives an empty slice at the end. Comparing with what is left avoids adding
    // offset and size, which could overflow.
    m_Size = (size >= 1 && size <= available) ? size : available;
    m_Path = path;
    // Moves the file from its own start to the slice's, where the first sequential Read has to
    // begin.
    Seek(0);
    return true;
}

uint64_t VideoDataFileProvider::Read(uint64_t size, void* buffer)
{
    if (m_File == nullptr || !m_File->IsValid() || buffer == nullptr)
        return 0;
    const uint64_t position = GetPosition();
    if (position >= m_Size)
        return 0;
    return m_File->Read(buffer, std::min(size, m_Size - position));
}

uint64_t VideoDataFileProvider::Read(uint64_t offset, uint64_t size, void* buffer)
{
    if (m_File == nullptr || !m_File->IsValid() || buffer == nullptr || offset >= m_Size)
        return 0;
    const uint64_t count = std::min(size, m_Size - offset);
    if (!m_File->Seek(int64_t(m_Start + offset), kFileOriginBegin))
        return 0;
    return m_File->Read(buffer, count);
}

bool VideoDataFileProvider::Seek(uint64_t position)
{
    if (m_File == nullptr || !m_File->IsValid())
        return false;
    position = std::min(position, m_Size);
    return m_File->Seek(int64_t(m_Start + position), kFileOriginBegin);
}

uint64_t VideoDataFileProvider::GetPosition() const
{
    if (m_File == nullptr || !m_File->IsValid())
        return 0;
    const uint64_t position = m_File->GetPosition();
    // A file position before the slice reads as 0, since the unsigned subtraction would wrap to a
    // huge value.
    return position > m_Start ? position - m_Start : 0;
}
