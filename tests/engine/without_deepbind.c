// Preloaded into the engine, before a sanitizer's runtime, for the scenarios of a sanitizer
// build: the engine opens extensions with RTLD_DEEPBIND, which the sanitizers' runtimes refuse
// (a library bound to its own symbols first would miss their interceptors). Without the flag
// the library binds as any other; it exports nothing the engine also defines.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

typedef void *(*Open)(const char *, int);

void *dlopen(const char *file, int mode) {
    // The next dlopen in line: the sanitizer's interceptor.
    static Open next;
    Open open = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
    if (open == NULL) {
        open = (Open)dlsym(RTLD_NEXT, "dlopen");
        __atomic_store_n(&next, open, __ATOMIC_RELEASE);
    }
    return open(file, mode & ~RTLD_DEEPBIND);
}
