#pragma once

#include <pthread.h>

#include <functional>

// Runs `work` on a thread whose stack is as small as a host's worker threads may give (1 MiB by
// default) and waits for it. False when the thread could not be started.
inline bool runOnSmallStack (std::function<void()> work, size_t stackBytes = 1024 * 1024)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, stackBytes);

    pthread_t thread;
    const auto started = pthread_create (
        &thread, &attributes,
        [] (void* arg) -> void*
        {
        (*static_cast<std::function<void()>*> (arg))();
        return nullptr;
        },
        &work);

    pthread_attr_destroy (&attributes);

    if (started != 0)
        return false;

    pthread_join (thread, nullptr);
    return true;
}
