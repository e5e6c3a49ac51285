// Preloaded into the window: its first pthread_create returns only once the
// new thread's work is done, as when the creating thread waits for a
// processor all that time on a loaded machine; it then leaves the file
// VANTREL_THREAD_AHEAD names as the mark. Later threads (Qt's own) are made
// as usual.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

namespace {

struct TAhead {
    void* (*Start)(void*);
    void* Argument;
    sem_t Done;
};

void* RunAhead(void* Argument)
{
    auto* const Ahead = static_cast<TAhead*>(Argument);
    void* const Result = Ahead->Start(Ahead->Argument);
    sem_post(&Ahead->Done);
    return Result;
}

} // namespace

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attributes, void* (*Start)(void*),
                              void* Argument) noexcept
{
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto Next = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    static std::atomic<int> Calls;
    if (Calls++ != 0)
        return Next(Thread, Attributes, Start, Argument);
    // The first call's only: no heap block that a leak check would count.
    static TAhead Ahead;
    Ahead.Start = Start;
    Ahead.Argument = Argument;
    if (sem_init(&Ahead.Done, 0, 0) != 0)
        return EAGAIN;
    const int Made = Next(Thread, Attributes, RunAhead, &Ahead);
    if (Made != 0)
        return Made;
    while (sem_wait(&Ahead.Done) != 0) {
    }
    if (const char* Mark = std::getenv("VANTREL_THREAD_AHEAD"))
        if (std::FILE* File = std::fopen(Mark, "w"))
            std::fclose(File);
    return 0;
}
