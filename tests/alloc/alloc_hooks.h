/* Counters of the allocator replacements in alloc_hooks.c. */
#ifndef ALLOC_HOOKS_H
#define ALLOC_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

extern volatile int alloc_hooks_counting;  /* count while non-zero */
extern volatile long alloc_hooks_calls;    /* allocator calls counted */

#ifdef __cplusplus
}
#endif

#endif /* ALLOC_HOOKS_H */
