// Preloaded into the engine process by the engine benchmark only: counts every heap allocation
// of the process (all threads) and forwards to glibc. The benchmark's extension reads the count
// through zo_bench_heap_allocations.
#include <cstddef>
#include <cstdint>

extern "C" {

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *pointer, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *pointer);

namespace {
uint64_t allocations;
}  // namespace

static void counted() {
    __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED);
}

__attribute__((visibility("default"))) uint64_t zo_bench_heap_allocations() {
    return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

__attribute__((visibility("default"))) void *malloc(size_t size) {
    counted();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void *calloc(size_t count, size_t size) {
    counted();
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void *realloc(void *pointer, size_t size) {
    counted();
    return __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment,
                                                          size_t size) {
    counted();
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) {
        return 12;  // ENOMEM
    }
    *out = pointer;
    return 0;
}

__attribute__((visibility("default"))) void free(void *pointer) {
    __libc_free(pointer);
}

}  // extern "C"
