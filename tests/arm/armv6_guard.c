/*
 * Proves that the ARM tests run on an ARMv6 core: an ARMv6 multiply executes, and an
 * ARMv7-only instruction (MOVW, emitted as a raw word so the ARMv6 assembler accepts
 * it) traps with SIGILL. Under an emulator that models a newer core the second step
 * would execute and the program fails, so the suite cannot silently test on the wrong
 * processor. Exit status 0 means both held.
 */
#define _POSIX_C_SOURCE 200809L
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static sigjmp_buf trapped;

static void on_sigill(int sig)
{
    (void)sig;
    siglongjmp(trapped, 1);
}

int main(void)
{
    struct sigaction sa;
    int32_t hi;
    volatile int32_t a = 0x40000000, b = 0x00000003; /* a * b = 3 * 2^30: R = 1 (0.75 rounds up) */

    __asm__ volatile("smmulr %0, %1, %2" : "=r"(hi) : "r"(a), "r"(b));
    if (hi != 1) {
        fprintf(stderr, "armv6_guard: SMMULR gave %d, expected 1\n", (int)hi);
        return 1;
    }

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigill;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGILL, &sa, NULL) != 0) {
        perror("armv6_guard: sigaction");
        return 1;
    }
    if (sigsetjmp(trapped, 1) == 0) {
        __asm__ volatile(".inst 0xe3010234" ::: "r0"); /* movw r0, #0x1234 (ARMv7) */
        fprintf(stderr, "armv6_guard: an ARMv7 instruction executed: the core is not ARMv6\n");
        return 1;
    }
    printf("armv6_guard: ARMv6 core (SMMULR works, MOVW traps)\n");
    return 0;
}
