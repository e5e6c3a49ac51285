// Preloaded into the window: its first pthread_create fails with EAGAIN, as
// under a limit on processes, and leaves the file VANTREL_THREAD_REFUSED
// names as the mark; later ones (Qt's own) are made as usual.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attributes, void* (*Start)(void*),
                              void* Argument) noexcept
{
    static std::atomic<int> Calls;
    if (Calls++ == 0) {
        if (const char* Mark = std::getenv("VANTREL_THREAD_REFUSED"))
            if (std::FILE* File = std::fopen(Mark, "w"))
                std::fclose(File);
        return EAGAIN;
    }
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto Next = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return Next(Thread, Attributes, Start, Argument);
}
