/* Counting replacements of the C library's allocator for the no-allocation test: each
 * forwards to glibc's own implementation (__libc_malloc and its kin) and counts the call
 * while alloc_hooks_counting is set. Written in C, so that the definitions match the C
 * library's declarations exactly. */
#include <stddef.h>

#include "alloc_hooks.h"

void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

volatile int alloc_hooks_counting = 0;
volatile long alloc_hooks_calls = 0;

static void note(void)
{
    if (alloc_hooks_counting) alloc_hooks_calls = alloc_hooks_calls + 1;
}

void *malloc(size_t n)
{
    note();
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
    note();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n)
{
    note();
    return __libc_realloc(p, n);
}

void free(void *p)
{
    note();
    __libc_free(p);
}

void *memalign(size_t align, size_t n)
{
    note();
    return __libc_memalign(align, n);
}

void *aligned_alloc(size_t align, size_t n)
{
    note();
    return __libc_memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n)
{
    void *p;
    note();
    p = __libc_memalign(align, n);
    if (p == NULL) return 12; /* ENOMEM */
    *out = p;
    return 0;
}
