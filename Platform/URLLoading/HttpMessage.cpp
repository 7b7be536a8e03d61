/*
 * Parses and rebuilds the text side of HTTP: URLs, response heads, body framing, chunked bodies
 * and cookies. For a response, FindHeadEnd locates the end of the head, ParseResponseHead splits
 * it into fields, and ResponseFraming reads those fields to say how the body ends; a chunked body
 * then goes through ChunkedDecoder. ParsedURL is shared by redirect resolution and by the cookie
 * functions, which compare against its lower-cased host. The parsing functions build a local
 * result and write their output argument only on success, whereas ChunkedDecoder carries state
 * from call to call.
 */
#include "Platform/URLLoading/HttpMessage.h"

#include <cstring>

namespace urlloading
{
namespace
{
    // Works on ASCII alone and ignores the locale, so bytes above 0x7f pass through unchanged.
    char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

    std::string Lower(std::string_view s)
    {
        std::string out(s);
        for (char& c : out)
            c = LowerAscii(c);
        return out;
    }

    bool IsTokenChar(char c)
    {
        if (c >= '0' && c <= '9')
            return true;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
        // strchr also finds the terminating zero of its string, so a NUL character has to be
        // excluded separately.
        return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
    }

    std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    uint16_t DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

    // Removes "." and ".." segments of an absolute path.
    std::string RemoveDotSegments(std::string_view path)
    {
        // Views into the caller's path, used as a stack: a normal segment is pushed and ".." pops
        // one. "/a/b/../c" becomes "/a/c", and ".." at the root has nothing to pop and is dropped.
        std::vector<std::string_view> segments;
        size_t start = 1;
        while (start <= path.size())
        {
            size_t end = path.find('/', start);
            if (end == std::string_view::npos)
                end = path.size();
            const std::string_view segment = path.substr(start, end - start);
            const bool last = end == path.size();
            if (segment == "..")
            {
                if (!segments.empty())
                    segments.pop_back();
                // The empty segment keeps the trailing slash, so "/a/b/.." gives "/a/" and not
                // "/a".
                if (last)
                    segments.push_back("");
            }
            else if (segment == ".")
            {
                if (last)
                    segments.push_back("");
            }
            else
                segments.push_back(segment);
            start = end + 1;
        }
        std::string out;
        for (std::string_view s : segments)
        {
            out += '/';
            out.append(s);
        }
        return out.empty() ? std::string("/") : out;
    }
} // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string ParsedURL::Target() const
{
    std::string out = path;
    if (!query.empty())
    {
        out += '?';
        out += query;
    }
    return out;
}

std::string ParsedURL::HostHeader() const
{
    // ParseURL strips the brackets of an IPv6 literal, so they are put back here; otherwise its
    // colons would run into the port. A port equal to the scheme's default is left out even when
    // the URL spelled it.
    std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != DefaultPort(scheme))
    {
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

std::string ParsedURL::ToString() const
{
    std::string out = scheme;
    out += "://";
    out += HostHeader();
    out += Target();
    return out;
}

bool ParseURL(std::string_view text, ParsedURL& out)
{
    // Spaces and control characters are refused up front, so none can reach a request line or Host
    // header built from the result.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return false;
    ParsedURL url;
    url.scheme = Lower(text.substr(0, colon));
    for (char c : url.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    std::string_view rest = text.substr(colon + 3);
    // The fragment goes first, so a '/' or '?' inside it cannot be taken for the end of the
    // authority.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathAndQuery = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // User information is dropped before the port is looked for, because it may hold a colon of
    // its own: "u:p@host:81" leaves "host:81".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        // The colons inside the brackets belong to the address, so only text after the closing
        // bracket can be a port: "[::1]:8080" gives host "::1" and port 8080.
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty())
        {
            if (after.front() != ':')
                return false;
            portText = after.substr(1);
        }
    }
    else if (const size_t c = authority.rfind(':'); c != std::string_view::npos)
    {
        host = authority.substr(0, c);
        portText = authority.substr(c + 1);
    }
    if (host.empty())
        return false;
    url.host = Lower(host);
    url.port = DefaultPort(url.scheme);
    if (!portText.empty())
    {
        // Five digits at most keep the sum below from overflowing; 99999 still fits and is then
        // refused by the range check. A colon with nothing after it skips this block and keeps the
        // default port.
        if (portText.size() > 5)
            return false;
        unsigned value = 0;
        for (char c : portText)
        {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + unsigned(c - '0');
        }
        if (value == 0 || value > 65535)
            return false;
        url.port = uint16_t(value);
        url.explicitPort = true;
    }
    const size_t q = pathAndQuery.find('?');
    const std::string_view path = pathAndQuery.substr(0, q);
    if (q != std::string_view::npos)
        url.query = std::string(pathAndQuery.substr(q + 1));
    // Records whether the text had a path, since the stored path becomes "/" when it had none.
    url.hasPath = !path.empty();
    url.path = path.empty() ? std::string("/") : std::string(path);
    out = std::move(url);
    return true;
}

bool ResolveURL(const ParsedURL& base, std::string_view reference, ParsedURL& out)
{
    // Plain spaces are let through here because Trim removes the outer ones next. Inner ones are
    // refused later, either by ParseURL or by the check before the relative case.
    for (char c : reference)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    reference = Trim(reference);
    if (reference.find("://") != std::string_view::npos)
        return ParseURL(reference, out);
    // A reference such as "//host/x" takes only the scheme from the base.
    if (reference.substr(0, 2) == "//")
        return ParseURL(base.scheme + ":" + std::string(reference), out);
    if (reference.find(' ') != std::string_view::npos)
        return false;
    // Scheme, host and port carry over from the base; only path and query can change from here on.
    ParsedURL url = base;
    if (const size_t hash = reference.find('#'); hash != std::string_view::npos)
        reference = reference.substr(0, hash);
    const size_t q = reference.find('?');
    const std::string_view path = reference.substr(0, q);
    // The base query survives only when the reference has neither path nor '?', as with "#top".
    // "?x" replaces the query alone, and "c" clears it.
    url.query = q == std::string_view::npos ? (path.empty() ? base.query : std::string()) : std::string(reference.substr(q + 1));
    if (!path.empty())
    {
        std::string merged;
        if (path.front() == '/')
            merged = std::string(path);
        else
        {
            const size_t slash = base.path.rfind('/');
            // Everything after the base's last slash is replaced. Base "/a/b" with "../next?x=1"
            // merges to "/a/../next", which reduces to "/next" with query "x=1".
            merged = base.path.substr(0, slash + 1);
            merged.append(path);
        }
        url.path = RemoveDotSegments(merged);
        url.hasPath = true;
    }
    out = std::move(url);
    return true;
}

bool IsValidHeaderName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!IsTokenChar(c))
            return false;
    return true;
}

bool IsValidHeaderValue(std::string_view value)
{
    // Any of these could end the field line early and let the remainder pass for another field.
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool IsValidMethod(std::string_view method) { return IsValidHeaderName(method); }

const std::string* HttpResponseHead::Find(std::string_view name) const
{
    // The first match wins. The returned pointer refers into fields, so it is good only until that
    // vector changes.
    for (const auto& field : fields)
        if (EqualsIgnoreCase(field.first, name))
            return &field.second;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> HttpResponseHead::Combined() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& field : fields)
    {
        bool merged = false;
        // Cookie attributes hold commas ("Expires=Wed, 21 Oct ..."): joined
        // lines could not be told apart again.
        if (EqualsIgnoreCase(field.first, "Set-Cookie"))
        {
            out.push_back(field);
            continue;
        }
        for (auto& existing : out)
            if (EqualsIgnoreCase(existing.first, field.first))
            {
                // The first spelling and position are kept: "X-A: 1" followed by "x-a: 2" gives
                // one field, "X-A" with "1, 2".
                existing.second += ", ";
                existing.second += field.second;
                merged = true;
                break;
            }
        if (!merged)
            out.push_back(field);
    }
    return out;
}

size_t FindHeadEnd(std::string_view bytes)
{
    // The result is the offset just past the blank line, 0 when more bytes are needed, or SIZE_MAX
    // when the limit is reached without one. A blank line straddling the limit can give an end up
    // to two bytes beyond it, which ParseResponseHead refuses.
    const size_t limit = bytes.size() < kMaxResponseHead ? bytes.size() : kMaxResponseHead;
    for (size_t i = 0; i < limit; ++i)
    {
        if (bytes[i] != '\n')
            continue;
        // Bare LF endings count as well as CRLF: "HTTP/1.0 204\nA: b\n\n" ends at 19.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return bytes.size() >= kMaxResponseHead ? SIZE_MAX : 0;
}

bool ParseResponseHead(std::string_view head, HttpResponseHead& out)
{
    if (head.size() > kMaxResponseHead)
        return false;
    HttpResponseHead result;
    bool first = true;
    while (!head.empty())
    {
        size_t eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first)
        {
            // "HTTP/1.x NNN reason"
            if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[7] < '0' || line[7] > '9' || line[8] != ' ')
                return false;
            int code = 0;
            for (int i = 9; i < 12; ++i)
            {
                if (line[size_t(i)] < '0' || line[size_t(i)] > '9')
                    return false;
                code = code * 10 + (line[size_t(i)] - '0');
            }
            // The code may end the line or be followed by a space, so "HTTP/1.1 200" passes and
            // "HTTP/1.1 2000" does not.
            if (code < 100 || (line.size() > 12 && line[12] != ' '))
                return false;
            result.statusCode = code;
            result.reason = std::string(line.size() > 13 ? line.substr(13) : std::string_view());
            first = false;
            continue;
        }
        if (line.empty())
            break;
        // Folded continuation lines are obsolete and ambiguous: refused.
        if (line.front() == ' ' || line.front() == '\t')
            return false;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return false;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trim(line.substr(colon + 1));
        // A space is no token character, so "Name : x" is refused. A stray CR or NUL inside the
        // value is refused too.
        if (!IsValidHeaderName(name) || !IsValidHeaderValue(value))
            return false;
        if (result.fields.size() >= kMaxHeaderCount)
            return false;
        result.fields.emplace_back(std::string(name), std::string(value));
    }
    if (first)
        return false;
    out = std::move(result);
    return true;
}

bool ParseContentLength(std::string_view text, uint64_t& out)
{
    text = Trim(text);
    // Nineteen digits always fit in 64 bits, so the loop cannot overflow; the tighter bound of
    // 2^62 is applied afterwards.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > (uint64_t(1) << 62))
        return false;
    out = value;
    return true;
}

bool ResponseFraming(const HttpResponseHead& head, bool requestWasHead, BodyFraming& out)
{
    const int code = head.statusCode;
    // These responses have no body whatever their fields say, so the length fields are not even
    // examined.
    if (requestWasHead || (code >= 100 && code < 200) || code == 204 || code == 304)
    {
        out = BodyFraming{BodyFraming::kNone, 0};
        return true;
    }
    bool chunked = false;
    bool haveLength = false;
    uint64_t length = 0;
    for (const auto& field : head.fields)
    {
        if (EqualsIgnoreCase(field.first, "Transfer-Encoding"))
        {
            // The last coding decides; chunked must be it.
            std::string_view v = field.second;
            const size_t comma = v.rfind(',');
            if (comma != std::string_view::npos)
                v = v.substr(comma + 1);
            // "gzip, chunked" passes and "chunked, gzip" fails. Each Transfer-Encoding field is
            // held to this, not just the last one.
            chunked = EqualsIgnoreCase(Trim(v), "chunked");
            if (!chunked)
                return false;
        }
        else if (EqualsIgnoreCase(field.first, "Content-Length"))
        {
            // "5, 5" from a proxy that merged two fields is one length.
            std::string_view v = field.second;
            while (!v.empty())
            {
                const size_t comma = v.find(',');
                uint64_t value = 0;
                if (!ParseContentLength(v.substr(0, comma), value))
                    return false;
                // Repeats must agree, whether in one field or several: "5, 5" is 5, while 5 and
                // then 6 fails, because the end of the body would be ambiguous.
                if (haveLength && value != length)
                    return false;
                length = value;
                haveLength = true;
                v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
            }
        }
    }
    // Chunked outranks a length, though any length present has already had to parse and agree.
    // With neither, the body runs until the connection closes.
    if (chunked)
        out = BodyFraming{BodyFraming::kChunked, 0};
    else if (haveLength)
        out = BodyFraming{BodyFraming::kContentLength, length};
    else
        out = BodyFraming{BodyFraming::kUntilClose, 0};
    return true;
}

ChunkedDecoder::Status ChunkedDecoder::Feed(const char* data, size_t size, const Sink& sink, size_t& used)
{
    // Lines of a chunk size or a trailer longer than this are refused.
    constexpr size_t kMaxLine = 4096;
    // The input may be cut anywhere, even inside a size or between CR and LF, since all progress
    // lives in members. Reading stops at the end of the body, and bytes beyond the used count are
    // left for the caller.
    size_t i = 0;
    while (i < size && m_State != kEnd && m_State != kFailed)
    {
        const char c = data[i];
        switch (m_State)
        {
        case kSize:
        {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0)
            {
                // Fifteen hex digits are 60 bits, so the multiplication cannot overflow. Leading
                // zeros count towards the limit.
                if (++m_Digits > 15)
                    m_State = kFailed;
                else
                    m_Remaining = m_Remaining * 16 + uint64_t(digit);
                ++i;
            }
            else if (m_Digits == 0)
                m_State = kFailed;
            else if (c == ';' || c == ' ' || c == '\t')
            {
                m_State = kSizeExtension;
                m_LineLength = 0;
                ++i;
            }
            else if (c == '\r')
            {
                m_State = kSizeLF;
                ++i;
            }
            else if (c == '\n')
            {
                // Size 0 marks the last chunk and leads to the trailer. In
                // "4;ext=1\r\nWiki\r\n0\r\n\r\n" the 4 leads to data, and the 0 leads to an empty
                // trailer line and the end.
                m_State = m_Remaining == 0 ? kTrailer : kData;
                m_LineLength = 0;
                ++i;
            }
            else
                m_State = kFailed;
            break;
        }
        case kSizeExtension:
            if (c == '\n')
            {
                m_State = m_Remaining == 0 ? kTrailer : kData;
                // The counter is shared with the trailer, which relies on starting from 0 to
                // recognise an empty line.
                m_LineLength = 0;
            }
            else if (++m_LineLength > kMaxLine)
                m_State = kFailed;
            ++i;
            break;
        case kSizeLF:
            if (c != '\n')
            {
                m_State = kFailed;
                break;
            }
            m_State = m_Remaining == 0 ? kTrailer : kData;
            m_LineLength = 0;
            ++i;
            break;
        case kData:
        {
            const uint64_t available = uint64_t(size - i);
            // m_Remaining is above 0 whenever this state is entered, so each pass consumes
            // something. The result never exceeds the bytes at hand, so the cast loses nothing.
            const size_t take = size_t(available < m_Remaining ? available : m_Remaining);
            // The sink gets a pointer straight into the caller's buffer, and one chunk may arrive
            // in several pieces. An empty sink discards the data.
            if (sink)
                sink(data + i, take);
            i += take;
            m_Remaining -= take;
            if (m_Remaining == 0)
                m_State = kDataCR;
            break;
        }
        case kDataCR:
            if (c == '\r')
                m_State = kDataLF;
            else if (c == '\n')
            {
                m_State = kSize;
                // Only the digit count needs resetting, because kData is left only once
                // m_Remaining has reached 0.
                m_Digits = 0;
            }
            else
            {
                m_State = kFailed;
                break;
            }
            ++i;
            break;
        case kDataLF:
            if (c != '\n')
            {
                m_State = kFailed;
                break;
            }
            m_State = kSize;
            m_Digits = 0;
            ++i;
            break;
        case kTrailer:
            // A line of its own: empty ends the body.
            if (c == '\n')
            {
                // Trailer fields are skipped, not stored. The length counts characters other than
                // CR and LF, so 0 here means a blank line.
                if (m_LineLength == 0)
                    m_State = kEnd;
                m_LineLength = 0;
            }
            else if (c == '\r')
            {
                // Only a CR at the start of a line opens the final blank line; after other
                // characters it is ignored and the LF ends the line.
                if (m_LineLength == 0)
                    m_State = kTrailerLF;
            }
            else if (++m_LineLength > kMaxLine)
                m_State = kFailed;
            ++i;
            break;
        case kTrailerLF:
            if (c != '\n')
            {
                m_State = kFailed;
                break;
            }
            m_State = kEnd;
            ++i;
            break;
        case kEnd:
        case kFailed:
            break;
        }
    }
    // Written on failure as well. Once the decoder is done or has failed, further calls consume
    // nothing and repeat the same status.
    used = i;
    if (m_State == kFailed)
        return kError;
    return m_State == kEnd ? kDone : kNeedMore;
}

namespace
{
    bool DomainMatches(const std::string& host, const std::string& domain)
    {
        if (domain.empty())
            return false;
        // The leading dot tells the two kinds of cookie apart: without it the cookie belongs to
        // exactly one host, with it subdomains match too.
        if (domain.front() != '.')
            return host == domain;
        const std::string bare = domain.substr(1);
        if (host == bare)
            return true;
        return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
    }
} // namespace

bool ParseSetCookie(std::string_view line, const ParsedURL& requestURL, Cookie& out)
{
    Cookie cookie;
    bool firstPart = true;
    while (!line.empty())
    {
        const size_t semi = line.find(';');
        std::string_view part = Trim(line.substr(0, semi));
        line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
        // Splits at the first '=' only, so "a=b=c" has the value "b=c".
        const size_t eq = part.find('=');
        const std::string_view key = Trim(part.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(part.substr(eq + 1));
        if (firstPart)
        {
            // The first part must be the name and value pair; without a valid one the whole line
            // is refused. Unknown attributes later on are skipped.
            if (eq == std::string_view::npos || key.empty() || !IsValidHeaderName(key) || !IsValidHeaderValue(value))
                return false;
            cookie.name = std::string(key);
            cookie.value = std::string(value);
            firstPart = false;
        }
        else if (EqualsIgnoreCase(key, "Domain") && !value.empty())
        {
            std::string domain = Lower(value);
            // Stored with a leading dot whether or not the server sent one, which makes it a
            // subdomain match in DomainMatches. A domain that does not cover the requesting host
            // refuses the cookie.
            if (domain.front() != '.')
                domain.insert(domain.begin(), '.');
            if (domain.size() < 2 || !DomainMatches(requestURL.host, domain))
                return false;
            cookie.domain = domain;
        }
        else if (EqualsIgnoreCase(key, "Path") && !value.empty() && value.front() == '/')
            cookie.path = std::string(value);
        else if (EqualsIgnoreCase(key, "Secure"))
            cookie.secure = true;
    }
    if (firstPart)
        return false;
    // No dot is added here, so a cookie without a Domain attribute goes back only to the host that
    // set it.
    if (cookie.domain.empty())
        cookie.domain = requestURL.host;
    if (cookie.path.empty())
    {
        const size_t slash = requestURL.path.rfind('/');
        // The default is the request path up to its last slash: "/a/b" gives "/a", and "/a" gives
        // "/".
        cookie.path = slash == 0 || slash == std::string::npos ? std::string("/") : requestURL.path.substr(0, slash);
    }
    out = std::move(cookie);
    return true;
}

bool CookieMatches(const Cookie& cookie, const ParsedURL& url)
{
    if (!DomainMatches(url.host, cookie.domain))
        return false;
    if (cookie.secure && url.scheme != "https")
        return false;
    // A URL path shorter than the cookie's fails here, so the index in the next step stays within
    // the string.
    if (url.path.compare(0, cookie.path.size(), cookie.path) != 0)
        return false;
    // The prefix must end at a segment boundary: "/a" covers "/a" and "/a/b" but not "/ab".
    // ParseSetCookie always fills in a path, which back() needs.
    return url.path.size() == cookie.path.size() || cookie.path.back() == '/' || url.path[cookie.path.size()] == '/';
}
} // namespace urlloading
