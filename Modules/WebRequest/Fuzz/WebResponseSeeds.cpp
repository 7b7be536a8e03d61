// Writes the web response fuzzer's seeds: exchanges of the shapes a server
// gives (plain, chunked, error statuses, redirect chains of each kind,
// repeated cookies, a length past 4 GiB), each behind the slice-size byte.
#include "cmake/FuzzSeedWriter.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::string seeds[] = {
        ok,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnah",
        "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 4\r\n\r\nmove" + ok,
        "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://other.test/x\r\nContent-Length: 0\r\n\r\n" + ok,
        "HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 303 See Other\r\nLocation: http://fuzz.test/plain\r\n\r\n",
        "HTTP/1.1 308 Permanent Redirect\r\nLocation: a\r\n\r\nHTTP/1.1 308 Permanent Redirect\r\nLocation: b\r\n\r\n"
        "HTTP/1.1 308 Permanent Redirect\r\nLocation: c\r\n\r\nHTTP/1.1 308 Permanent Redirect\r\nLocation: d\r\n\r\n" + ok,
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT\r\nSet-Cookie: b=2\r\nX-A: 1\r\nx-a: 2\r\n"
        "Content-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 4294968296\r\n\r\nshort",
        "HTTP/1.1 100 Continue\r\n\r\n",
    };
    int i = 0;
    for (const std::string& text : seeds)
    {
        std::vector<uint8_t> bytes(1, uint8_t(i * 3));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (!fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i++), bytes))
            return 1;
    }
    return 0;
}
