#pragma once
// Where a clip's bytes come from. The media loader makes a file provider
// for a slice of a local file (a clip packed inside a bigger file) and the
// custom-scheme byte serving reads it on the player's resource-loading
// thread; the slice is presented as a whole file starting at 0.
//
// Ownership: the loader owns its provider; the provider owns its open file.
// Threads: one caller at a time (the loader's data-provider lock serialises
// reads). Failures answer false or 0 bytes; nothing throws.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

class File;

class VideoDataProvider
{
public:
    virtual ~VideoDataProvider() = default;

    virtual bool Init(const char* path, uint64_t offset, uint64_t size) = 0;
    // At the current position; returns the bytes read.
    virtual uint64_t Read(uint64_t size, void* buffer) = 0;
    // At offset within the slice; the current position moves with it.
    virtual uint64_t Read(uint64_t offset, uint64_t size, void* buffer) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint64_t GetPosition() const = 0;

    // "file://..." (any case) loses its prefix and becomes absolute; other
    // URLs ("scheme://") stay as they are; anything else is a path made
    // absolute.
    static core::string ConvertFileURLToAbsolutePath(const core::string& url);
};

class VideoDataFileProvider : public VideoDataProvider
{
public:
    VideoDataFileProvider();
    ~VideoDataFileProvider() override;
    VideoDataFileProvider(const VideoDataFileProvider&) = delete;
    VideoDataFileProvider& operator=(const VideoDataFileProvider&) = delete;

    // Opens path for reading; the slice starts at min(length, offset) and
    // runs size bytes, or to the end of the file when size is 0 or reaches
    // past it. False when the file cannot be opened.
    bool Init(const char* path, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t size, void* buffer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    // Clamped to the slice's end.
    bool Seek(uint64_t position) override;
    uint64_t GetSize() const override { return m_Size; }
    uint64_t GetPosition() const override;

    const core::string& GetPath() const { return m_Path; }

private:
    void CloseFile();

    File* m_File = nullptr;
    core::string m_Path;
    uint64_t m_Size = 0;
    uint64_t m_Start = 0;
};
