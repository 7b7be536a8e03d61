// Drives everything a server's bytes reach in the URL loading layer: the
// response head (found and parsed), its framing, a chunked body fed in
// slices whose sizes come from the input, the Set-Cookie fields against a
// request URL, and Location references resolved against it.
#include "Platform/URLLoading/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the slice size of the body feed.
    const size_t slice = size_t(data[0] % 17) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    urlloading::ParsedURL requestURL;
    urlloading::ParseURL("https://www.example.com/a/b?c", requestURL);

    const size_t end = urlloading::FindHeadEnd(bytes);
    if (end == 0 || end == SIZE_MAX)
        return 0;
    urlloading::HttpResponseHead head;
    if (!urlloading::ParseResponseHead(bytes.substr(0, end), head))
        return 0;
    (void)head.Combined();
    urlloading::BodyFraming framing;
    const bool framed = urlloading::ResponseFraming(head, false, framing);
    for (const auto& field : head.fields)
    {
        urlloading::Cookie cookie;
        if (urlloading::EqualsIgnoreCase(field.first, "Set-Cookie") && urlloading::ParseSetCookie(field.second, requestURL, cookie))
            (void)urlloading::CookieMatches(cookie, requestURL);
        urlloading::ParsedURL next;
        if (urlloading::EqualsIgnoreCase(field.first, "Location") && urlloading::ResolveURL(requestURL, field.second, next))
            (void)next.ToString();
    }
    if (!framed || framing.kind != urlloading::BodyFraming::kChunked)
        return 0;
    const std::string_view body = bytes.substr(end);
    urlloading::ChunkedDecoder decoder;
    size_t decoded = 0;
    size_t offset = 0;
    while (offset < body.size())
    {
        const size_t n = body.size() - offset < slice ? body.size() - offset : slice;
        size_t used = 0;
        const auto status = decoder.Feed(body.data() + offset, n, [&](const char*, size_t s) { decoded += s; }, used);
        if (used > n)
            __builtin_trap();
        offset += used;
        if (status != urlloading::ChunkedDecoder::kNeedMore)
            break;
    }
    if (decoded > body.size())
        __builtin_trap();
    return 0;
}
