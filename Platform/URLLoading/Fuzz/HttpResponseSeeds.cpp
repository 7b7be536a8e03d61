// Writes the response fuzzer's seeds: responses of the shapes the loopback
// tests serve (by length, chunked with extensions and trailers, redirects,
// cookies, conflicting lengths), each behind the slice-size byte.
#include "cmake/FuzzSeedWriter.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const char* seeds[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\nx-a: 2\r\n\r\nhello",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: x\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: ../next?x=1\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nSet-Cookie: id=1; Domain=example.com; Path=/a; Secure\r\nSet-Cookie: bad\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
        "HTTP/1.0 204\nA: b\n\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\nffffffffffffff\r\n",
    };
    int i = 0;
    for (const char* s : seeds)
    {
        const std::string text(s);
        std::vector<uint8_t> bytes(1, uint8_t(i * 5));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (!fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i++), bytes))
            return 1;
    }
    return 0;
}
