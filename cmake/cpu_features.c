/* Build-time probe for SRC_ZEL_SIMD=auto: names the widest vector kernels that the build
 * machine can run (the host build's tests and benchmarks run where they are built). */
#include <stdio.h>

int main(void)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        puts("x86-avx2");
    else if (__builtin_cpu_supports("sse4.1"))
        puts("sse4.1");
    else
        puts("off");
    return 0;
}
