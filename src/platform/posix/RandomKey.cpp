#include "platform/RandomKey.h"

#include <sys/random.h>

std::uint64_t RandomKey()
{
    std::uint64_t Key;
    // Eight bytes come whole or not at all.
    if (getrandom(&Key, sizeof Key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof Key))
        return Key;
    return FallbackRandomKey();
}
