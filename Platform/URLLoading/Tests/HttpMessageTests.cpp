/*
 * Checks the HTTP text functions on fixed strings, with no socket or server. Most tests walk a
 * table of inputs and expected results, and print the input when a row fails. Rows that must be
 * refused check the return value alone, since nothing is expected of the output then. Accepted and
 * refused inputs often sit side by side at a limit, so changing a limit means changing its pair
 * here.
 */
#include "Platform/URLLoading/HttpMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace HttpMessageTestsFile
{
using namespace urlloading;

TEST(HttpMessage, ParsesURLsAndRefusesWhatCouldChangeTheRequest)
{
    struct Row
    {
        const char* text;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
        bool hasPath;
    };
    // The fragment and the "user:pw@" part are dropped, and "?q" without a path still gets "/" in
    // its target while hasPath stays false. The ftp row parses, with port 80, because refusing a
    // scheme is the caller's job. Ports 0 and 65536 lie just outside the valid range. The row with
    // CRLF would otherwise add a header line to the request.
    const Row rows[] = {
        {"http://Example.COM/a/b?x=1#frag", true, "http", "example.com", 80, "/a/b?x=1", true},
        {"https://host:8443", true, "https", "host", 8443, "/", false},
        {"http://user:pw@host:81/p", true, "http", "host", 81, "/p", true},
        {"http://[::1]:8080/v6", true, "http", "::1", 8080, "/v6", true},
        {"HTTPS://h?q", true, "https", "h", 443, "/?q", false},
        {"ftp://h/x", true, "ftp", "h", 80, "/x", true},
        {"http://h/a b", false, "", "", 0, "", false},
        {"http://h/a\r\nX-Injected: 1", false, "", "", 0, "", false},
        {"http://:80/", false, "", "", 0, "", false},
        {"http://h:0/", false, "", "", 0, "", false},
        {"http://h:65536/", false, "", "", 0, "", false},
        {"http://h:8x/", false, "", "", 0, "", false},
        {"no scheme", false, "", "", 0, "", false},
        {"://h", false, "", "", 0, "", false},
        {"http://[::1/", false, "", "", 0, "", false},
    };
    for (const Row& row : rows)
    {
        ParsedURL url;
        ASSERT_EQ(ParseURL(row.text, url), row.ok) << row.text;
        if (!row.ok)
            continue;
        EXPECT_EQ(url.scheme, row.scheme) << row.text;
        EXPECT_EQ(url.host, row.host) << row.text;
        EXPECT_EQ(url.port, row.port) << row.text;
        EXPECT_EQ(url.Target(), row.target) << row.text;
        EXPECT_EQ(url.hasPath, row.hasPath) << row.text;
    }
    ParsedURL v6;
    ASSERT_TRUE(ParseURL("http://[::1]:8080/", v6));
    // The host is stored as "::1"; the brackets have to come back here, or the port's colon could
    // not be told from the address's own.
    EXPECT_EQ(v6.HostHeader(), "[::1]:8080");
}

TEST(HttpMessage, ResolvesLocationReferences)
{
    ParsedURL base;
    ASSERT_TRUE(ParseURL("http://h:81/a/b/c?q=1", base));
    struct Row
    {
        const char* reference;
        const char* expected;
    };
    // Relative paths start from the base's directory, "/a/b/", so "d" replaces "c" and "../up"
    // lands in "/a/". Of the four ".." in the sixth row two reach the root and the others have no
    // effect. "//cdn/y" takes just the scheme, not port 81, and "?only" keeps the whole path but
    // replaces the query.
    const Row rows[] = {
        {"https://other/x", "https://other/x"},
        {"//cdn/y", "http://cdn/y"},
        {"/root", "http://h:81/root"},
        {"d", "http://h:81/a/b/d"},
        {"../up?z=2", "http://h:81/a/up?z=2"},
        {"../../../../top", "http://h:81/top"},
        {"./", "http://h:81/a/b/"},
        {"?only", "http://h:81/a/b/c?only"},
    };
    for (const Row& row : rows)
    {
        ParsedURL out;
        ASSERT_TRUE(ResolveURL(base, row.reference, out)) << row.reference;
        EXPECT_EQ(out.ToString(), row.expected) << row.reference;
    }
    ParsedURL out;
    EXPECT_FALSE(ResolveURL(base, "/a\r\nSet-Cookie: x", out));
}

TEST(HttpMessage, ParsesResponseHeadsAndRefusesMalformedOnes)
{
    HttpResponseHead head;
    const std::string text = "HTTP/1.1 302 Found\r\nLocation: /next\r\nX-A: 1\r\nx-a:  2 \r\nContent-Length: 0\r\n\r\n";
    // The text has no body, so the head, blank line included, is the whole string.
    ASSERT_EQ(FindHeadEnd(text), text.size());
    ASSERT_TRUE(ParseResponseHead(text, head));
    EXPECT_EQ(head.statusCode, 302);
    EXPECT_EQ(head.reason, "Found");
    ASSERT_EQ(head.fields.size(), 4u);
    ASSERT_NE(head.Find("LOCATION"), nullptr);
    EXPECT_EQ(*head.Find("location"), "/next");
    const auto combined = head.Combined();
    // X-A and x-a merge into one entry, so four fields become three. It keeps the place of the
    // first, index 1, and the spaces around "2" are gone.
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_EQ(combined[1].second, "1, 2");

    // Set-Cookie lines are never joined: their commas are the cookie's.
    ASSERT_TRUE(ParseResponseHead("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT\r\n"
                                  "set-cookie: b=2\r\n\r\n",
                                  head));
    const auto cookies = head.Combined();
    // `head` is used again, so a count of 2 also shows that the four fields of the first parse
    // were cleared.
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].second, "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_EQ(cookies[1].second, "b=2");

    // LF-only line ends are read too; a head without reason is fine.
    ASSERT_TRUE(ParseResponseHead("HTTP/1.0 200\nA: b\n\n", head));
    EXPECT_EQ(head.statusCode, 200);

    // Among these, 099 has three digits but is below 100, "200OK" lacks the space after the code,
    // and " folded" is the old continuation line, which is refused rather than joined to the field
    // before.
    const char* bad[] = {
        "HTTP/2 200 OK\r\n\r\n",         "HTTP/1.1 20 OK\r\n\r\n",      "HTTP/1.1 2x0 OK\r\n\r\n",
        "HTTP/1.1 099 Low\r\n\r\n",      "HTTP/1.1 200OK\r\n\r\n",      "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n",
        "HTTP/1.1 200 OK\r\n folded\r\n\r\n", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", "",
    };
    for (const char* b : bad)
        EXPECT_FALSE(ParseResponseHead(b, head)) << b;

    // The last field's line end is there but not the blank line, so the answer is to read more.
    // The next input is 65546 bytes without a line end, past the limit, where reading more cannot
    // help.
    EXPECT_EQ(FindHeadEnd("HTTP/1.1 200 OK\r\nA: b\r\n"), 0u);
    EXPECT_EQ(FindHeadEnd(std::string(kMaxResponseHead + 10, 'a')), SIZE_MAX);
    std::string many = "HTTP/1.1 200 OK\r\n";
    // With <= the loop adds 257 fields, one more than the limit.
    for (size_t i = 0; i <= kMaxHeaderCount; ++i)
        many += "A: b\r\n";
    EXPECT_FALSE(ParseResponseHead(many + "\r\n", head));
}

TEST(HttpMessage, FramingFollowsTheHeadAndRefusesConflicts)
{
    struct Row
    {
        const char* head;
        // Whether the request was a HEAD, not something about the text in `head`.
        bool isHead;
        bool ok;
        BodyFraming::Kind kind;
        uint64_t length;
    };
    // A repeated equal length counts once, while 5 against 6 is refused. The twenty-digit length
    // does not fit 64 bits. Chunked wins over Content-Length, but a Transfer-Encoding that does
    // not end in chunked is refused. In the last two rows the 4 must be ignored: no body follows,
    // and a reader would wait for bytes that never come.
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", false, true, BodyFraming::kContentLength, 12},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", false, true, BodyFraming::kContentLength, 5},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, false, BodyFraming::kNone, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, BodyFraming::kNone, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, false, BodyFraming::kNone, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\n", false, true, BodyFraming::kChunked, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, false, BodyFraming::kNone, 0},
        {"HTTP/1.1 200 OK\r\n\r\n", false, true, BodyFraming::kUntilClose, 0},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n", false, true, BodyFraming::kNone, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", true, true, BodyFraming::kNone, 0},
    };
    for (const Row& row : rows)
    {
        HttpResponseHead head;
        ASSERT_TRUE(ParseResponseHead(row.head, head)) << row.head;
        BodyFraming framing;
        ASSERT_EQ(ResponseFraming(head, row.isHead, framing), row.ok) << row.head;
        if (!row.ok)
            continue;
        EXPECT_EQ(framing.kind, row.kind) << row.head;
        EXPECT_EQ(framing.length, row.length) << row.head;
    }
    uint64_t big = 0;
    // 2^62 itself is the largest length accepted; one more is refused.
    EXPECT_TRUE(ParseContentLength("4611686018427387904", big));
    EXPECT_EQ(big, uint64_t(1) << 62);
    EXPECT_FALSE(ParseContentLength("4611686018427387905", big));
}

TEST(HttpMessage, ChunkedBodiesDecodeWhateverTheSlicing)
{
    // Chunk sizes are hexadecimal: E is 14, the length of " in\r\n\r\nchunks.", whose CRLFs are
    // data and not chunk ends.
    const std::string body = "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\nAFTER";
    // Slices from one byte up to the whole body put a cut at each position, inside size lines,
    // data and trailers, so the decoder has to carry its state across calls.
    for (size_t slice = 1; slice <= body.size(); ++slice)
    {
        ChunkedDecoder decoder;
        std::string out;
        ChunkedDecoder::Status status = ChunkedDecoder::kNeedMore;
        size_t offset = 0;
        size_t used = 0;
        while (offset < body.size() && status == ChunkedDecoder::kNeedMore)
        {
            const size_t n = std::min(slice, body.size() - offset);
            status = decoder.Feed(body.data() + offset, n, [&](const char* d, size_t s) { out.append(d, s); }, used);
            // Moves on by what was consumed, not by n: when the body ends inside a slice, the rest
            // must remain for the "AFTER" check.
            offset += used;
        }
        ASSERT_EQ(status, ChunkedDecoder::kDone) << slice;
        EXPECT_EQ(out, "Wikipedia in\r\n\r\nchunks.") << slice;
        EXPECT_EQ(body.substr(offset), "AFTER") << slice;
    }
    // In order: no hex digit, a wrong byte where the chunk's CR belongs, a sixteen-digit size that
    // fits 64 bits yet is refused, an empty size line, and a CR without its LF. The second
    // delivers data before it fails, so Feed must also cope with an empty sink.
    const char* bad[] = {"xyz\r\n", "4\r\nWikiX\r\n", "1234567890123456\r\n", "\r\n", "4\rX"};
    for (const char* b : bad)
    {
        ChunkedDecoder decoder;
        size_t used = 0;
        EXPECT_EQ(decoder.Feed(b, std::strlen(b), nullptr, used), ChunkedDecoder::kError) << b;
    }
}

TEST(HttpMessage, CookiesKeepToTheirSite)
{
    ParsedURL url;
    ASSERT_TRUE(ParseURL("http://www.example.com/shop/cart", url));
    Cookie c;
    ASSERT_TRUE(ParseSetCookie("id=42; Path=/; HttpOnly", url, c));
    EXPECT_EQ(c.name, "id");
    EXPECT_EQ(c.value, "42");
    // Without a Domain attribute the host is stored with no leading dot, which ties the cookie to
    // that one host.
    EXPECT_EQ(c.domain, "www.example.com");
    EXPECT_EQ(c.path, "/");
    ASSERT_TRUE(ParseSetCookie("s=1; Domain=Example.com", url, c));
    EXPECT_EQ(c.domain, ".example.com");
    // The default path is the directory of the request path: "/shop/cart" gives "/shop".
    EXPECT_EQ(c.path, "/shop");
    // A site cannot set cookies for another one.
    EXPECT_FALSE(ParseSetCookie("s=1; Domain=evil.com", url, c));
    EXPECT_FALSE(ParseSetCookie("s=1; Domain=ample.com", url, c));
    EXPECT_FALSE(ParseSetCookie("novalue", url, c));
    EXPECT_FALSE(ParseSetCookie("=x", url, c));

    Cookie scoped{"a", "1", ".example.com", "/shop", false};
    ParsedURL other;
    ASSERT_TRUE(ParseURL("http://api.example.com/shop/x", other));
    EXPECT_TRUE(CookieMatches(scoped, other));
    ASSERT_TRUE(ParseURL("http://api.example.com/shopping", other));
    // "/shopping" starts with "/shop", but a path matches only at a "/" boundary.
    EXPECT_FALSE(CookieMatches(scoped, other));
    ASSERT_TRUE(ParseURL("http://example.com/shop", other));
    // A domain with a leading dot covers the bare host as well as its subdomains.
    EXPECT_TRUE(CookieMatches(scoped, other));
    Cookie hostOnly{"b", "2", "example.com", "/", true};
    EXPECT_FALSE(CookieMatches(hostOnly, other)) << "secure cookies go over https only";
    ASSERT_TRUE(ParseURL("https://sub.example.com/", other));
    // Now the scheme is https, so what refuses the cookie is its host: no leading dot means no
    // subdomains.
    EXPECT_FALSE(CookieMatches(hostOnly, other));
}
} // namespace HttpMessageTestsFile
