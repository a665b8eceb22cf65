// A reader run on a thread of its own whose stack is small, as under a low stack limit ("ulimit
// -s 64") or on a worker thread made with a small stack: a reader that puts a large buffer on its
// stack overruns the stack's end and dies by SIGSEGV, which a test sees through a death test.
// Test code only.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

// f run on a new thread with a stack of bytes; f's result, or -1000 when the thread cannot be
// made (a stack below the system's least one, for one).
inline int runOnSmallStack(size_t bytes, const std::function<int()> &f)
{
    struct tCall {
        const std::function<int()> *F;
        int Result;
    } call{&f, -1000};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1000;
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                      pthread_create(
                          &thread, &attr,
                          [](void *p) -> void * {
                              auto *c = static_cast<tCall *>(p);
                              c->Result = (*c->F)();
                              return nullptr;
                          },
                          &call) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(thread, nullptr);
    return call.Result;
}
