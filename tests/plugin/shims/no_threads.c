/* Preloaded into a programme whose threads must not start: pthread_create fails as
   it does when the process may have no more threads (ulimit -u) or no room is left
   for a stack. */
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    (void)thread;
    (void)attributes;
    (void)start;
    (void)argument;
    return EAGAIN;
}
