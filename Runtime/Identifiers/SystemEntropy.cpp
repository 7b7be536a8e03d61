#include "Runtime/Identifiers/SystemEntropy.h"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool GetSystemEntropy(void* buffer, size_t size)
{
    if (buffer == nullptr && size != 0)
        return false;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fd = open("/dev/random", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    close(fd);
    return got >= 0 && size_t(got) == size;
}
