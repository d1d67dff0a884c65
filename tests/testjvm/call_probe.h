/*
 * Shared by the runtime and its self-check: calling a function on i686 and
 * seeing which calling convention it really has.
 */
#ifndef CORVANE_TESTJVM_CALL_PROBE_H
#define CORVANE_TESTJVM_CALL_PROBE_H

#if defined(__i386__)
#include <windows.h>

/*
 * Calls fn with n 32-bit arguments pushed right to left and returns how many
 * bytes of them fn took off the stack: 4 * n for __stdcall, 0 for cdecl. The
 * stack pointer is restored either way, so a launcher whose hook has the
 * wrong convention is reported instead of corrupting this runtime's stack.
 */
static inline unsigned call_counting_pops(const void *fn, const DWORD *args, unsigned n, DWORD *result)
{
    DWORD eax;
    unsigned left = n;

    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "jecxz 2f\n"
                     "1:\n\t"
                     "pushl -4(%%edi,%%ecx,4)\n\t"
                     "loop 1b\n"
                     "2:\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esi, %%ecx\n\t"
                     "subl %%esp, %%ecx\n\t"
                     "movl %%esi, %%esp"
                     : "=a"(eax), "+c"(left)
                     : "b"(fn), "D"(args)
                     : "esi", "edx", "memory", "cc");
    *result = eax;
    return 4 * n - left;
}
#endif

#endif
