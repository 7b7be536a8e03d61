#pragma once
// The HTTP/1.1 text the URL loading layer reads and writes: URLs, request
// heads, response heads and chunked bodies, and Set-Cookie lines.
//
// Everything that reads bytes from a server is here, apart from the socket
// code, so that one fuzz target drives all of it (Fuzz/HttpResponseFuzzer).
// Readers never trust a length they are given: a response head is at most
// kMaxResponseHead bytes with at most kMaxHeaderCount fields, lengths are
// 64-bit and checked for overflow, and every malformed input is refused with
// false (or a decoder error), never read past.
//
// Threads: plain values and functions; any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace urlloading
{
enum : size_t
{
    kMaxResponseHead = 64 * 1024,
    kMaxHeaderCount = 256,
};

// An absolute http or https URL, taken apart. Any other scheme parses (the
// caller refuses it as unsupported); text with spaces, control characters or
// no host does not.
struct ParsedURL
{
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 literal without its brackets
    uint16_t port = 0;   // the scheme's default when the URL gives none
    bool explicitPort = false;
    std::string path;    // starts with '/'; "/" when the URL gives none
    std::string query;   // without '?'
    bool hasPath = false;  // the URL itself had a non-empty path

    // "path?query" as a request target.
    std::string Target() const;
    // The host as the Host header writes it (with a non-default port).
    std::string HostHeader() const;
    std::string ToString() const;
};
bool ParseURL(std::string_view text, ParsedURL& out);
// A Location value against the URL it came with (absolute, scheme-relative,
// absolute-path or relative-path references); false when it does not make
// an http(s) URL.
bool ResolveURL(const ParsedURL& base, std::string_view reference, ParsedURL& out);

// Header names are tokens; values have no CR, LF or NUL. Anything else could
// end a header early and add lines the caller never wrote.
bool IsValidHeaderName(std::string_view name);
bool IsValidHeaderValue(std::string_view value);
bool IsValidMethod(std::string_view method);

struct HttpResponseHead
{
    int statusCode = 0;
    std::string reason;
    // In arrival order, names as the server wrote them.
    std::vector<std::pair<std::string, std::string>> fields;

    // The first field of that name (case-insensitive), or null.
    const std::string* Find(std::string_view name) const;
    // Every field of that name joined with ", ", as one dictionary entry;
    // Set-Cookie lines stay one entry each.
    std::vector<std::pair<std::string, std::string>> Combined() const;
};

// Length of the head (through the blank line) when `bytes` holds a whole
// one, 0 when more bytes are needed, SIZE_MAX when no head can end within
// kMaxResponseHead.
size_t FindHeadEnd(std::string_view bytes);
// Parses a whole head ("HTTP/1.x NNN reason" and fields, CRLF or LF line
// ends, the blank line included or not).
bool ParseResponseHead(std::string_view head, HttpResponseHead& out);

// How the body of a response is delimited.
struct BodyFraming
{
    enum Kind
    {
        kNone,           // no body (HEAD, 1xx, 204, 304)
        kContentLength,
        kChunked,
        kUntilClose,
    } kind = kUntilClose;
    uint64_t length = 0;
};
// False for a framing the head states in conflicting or unreadable ways
// (two different lengths, a length that is not a decimal number).
bool ResponseFraming(const HttpResponseHead& head, bool requestWasHead, BodyFraming& out);
// Content-Length as a number (decimal digits only, at most 2^62).
bool ParseContentLength(std::string_view text, uint64_t& out);

// Decodes a chunked body fed in pieces of any size; the data bytes go to
// `sink` as they are decoded. Trailers are read and dropped.
class ChunkedDecoder
{
public:
    enum Status
    {
        kNeedMore,
        kDone,
        kError,
    };
    using Sink = std::function<void(const char* data, size_t size)>;

    // Consumes bytes until the body ends or fails; `used` says how many
    // (bytes after the end belong to no one: the connection closes).
    Status Feed(const char* data, size_t size, const Sink& sink, size_t& used);

private:
    enum State
    {
        kSize,
        kSizeExtension,
        kSizeLF,
        kData,
        kDataCR,
        kDataLF,
        kTrailer,
        kTrailerLF,
        kEnd,
        kFailed,
    } m_State = kSize;
    uint64_t m_Remaining = 0;
    int m_Digits = 0;
    size_t m_LineLength = 0;
};

// One Set-Cookie line, read the way a cookie store keeps it.
struct Cookie
{
    std::string name;
    std::string value;
    std::string domain;  // a host, or ".domain" for a Domain attribute
    std::string path;
    bool secure = false;
};
// False for a line without "name=" or whose Domain the request host does
// not belong to (a server cannot set cookies for other sites).
bool ParseSetCookie(std::string_view line, const ParsedURL& requestURL, Cookie& out);
// Whether a cookie goes with a request for that URL.
bool CookieMatches(const Cookie& cookie, const ParsedURL& url);

// Case-insensitive ASCII comparison.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
} // namespace urlloading
