#pragma once
// The three handlers a web request hands its exchanges to: the download
// handler takes the body, the upload handler gives it, the certificate
// handler may refuse a server. The request owns its handlers (it deletes
// them with the web request memory label) and the transport only borrows
// them for one exchange.
//
// Threads: the transport calls them on its callback threads, one call at a
// time per exchange; Prepare comes from the request's job thread before the
// exchange starts.
#include "Modules/WebRequest/Public/HeaderHelper.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class DownloadHandler
{
public:
    virtual ~DownloadHandler() = default;
    // False refuses the bytes (the handler is full).
    virtual bool OnReceiveData(const void* bytes, uint64_t length) = 0;
    // The body length the server announced (64-bit: bodies past 4 GiB are
    // real), 0 when it said none.
    virtual void OnReceiveContentLength(uint64_t expectedLength) = 0;
    virtual void OnHeadersReceived(const HeaderHelper& headers) = 0;
    bool HasReceivedResponse() const { return m_ReceivedResponse.load() != 0; }
    void SetReceivedResponse() { m_ReceivedResponse.store(1); }

private:
    std::atomic<uint8_t> m_ReceivedResponse{0};
};

class UploadHandler
{
public:
    virtual ~UploadHandler() = default;
    // Before every exchange: the body starts again from its first byte.
    virtual void Prepare() = 0;
    // In: *length is the most bytes wanted; out: the bytes available. Null
    // and 0 at the end.
    virtual const void* GetData(uint64_t* length) = 0;
    virtual void Consume(uint64_t count) = 0;
};

class CertificateHandler
{
public:
    virtual ~CertificateHandler() = default;
    // The server's leaf certificate (a TLS certificate reference) that the
    // trust store and the host-name check already accepted; false refuses it.
    virtual bool ValidateCertificate(uint64_t certificateReference) = 0;
};

// Keeps the whole body in memory, up to a limit of its own; a body past the
// limit is refused, however long the server says it is.
class DownloadHandlerBuffer : public DownloadHandler
{
public:
    explicit DownloadHandlerBuffer(uint64_t limit = uint64_t(256) << 20) : m_Limit(limit), m_Data(kMemWebRequest) {}
    bool OnReceiveData(const void* bytes, uint64_t length) override;
    void OnReceiveContentLength(uint64_t expectedLength) override;
    void OnHeadersReceived(const HeaderHelper&) override {}

    // Read once the request is done.
    const dynamic_array<uint8_t>& GetData() const { return m_Data; }
    uint64_t GetExpectedLength() const { return m_Expected.load(); }
    bool Overflowed() const { return m_Overflowed.load(); }

private:
    uint64_t m_Limit;
    std::mutex m_Lock;
    dynamic_array<uint8_t> m_Data;
    std::atomic<uint64_t> m_Expected{0};
    std::atomic<bool> m_Overflowed{false};
};

// A body of bytes known up front.
class UploadHandlerRaw : public UploadHandler
{
public:
    UploadHandlerRaw(const void* bytes, size_t length);
    void Prepare() override { m_Position = 0; }
    const void* GetData(uint64_t* length) override;
    void Consume(uint64_t count) override;
    uint64_t Size() const { return m_Data.size(); }

private:
    dynamic_array<uint8_t> m_Data;
    uint64_t m_Position = 0;
};
