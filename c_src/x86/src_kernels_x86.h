// The x86-64 kernel levels, and the kernels of each declared with the type of the entry they
// implement (src_kernels.h), so that a level's definition cannot drift from the entry's type.
// Every kernel source in this folder is compiled once per level (src_vec_x86.h names the
// namespace); src_kernels_x86.cpp binds each entry to one of them at load time.
#ifndef SRC_KERNELS_X86_H
#define SRC_KERNELS_X86_H

#include "src_kernels.h"

// The levels above the plain one (level 0), lowest first: X(namespace, option, arg), option
// the level's SRC_ZEL_SIMD value; arg is passed through to each X (an entry's name, say).
#define SRCKERN_X86_LEVELS(X, arg) \
    X(sse41, "sse4.1", arg)        \
    X(avx2, "avx2", arg)           \
    X(avx512, "avx512", arg)

namespace srckern {

// Each level's kernels, one namespace per level.
#define SRCKERN_X86_LEVEL_KERNELS(level, option, arg) namespace level { SRCKERN_X86_ENTRIES(SRCKERN_DECLARE) }
SRCKERN_X86_LEVELS(SRCKERN_X86_LEVEL_KERNELS, )
#undef SRCKERN_X86_LEVEL_KERNELS

// Each entry's resolver (src_kernels_x86.cpp), under the assembler name that its GNU indirect
// function refers to; hidden like every internal name.
namespace resolve {
#define SRCKERN_X86_RESOLVER(name, type, provided) type *name() __asm__("srckern_resolve_" #name);
SRCKERN_X86_ENTRIES(SRCKERN_X86_RESOLVER)
#undef SRCKERN_X86_RESOLVER
}  // namespace resolve

// The kernel of entry `name` at each level, from the plain one on, as the items of a braced
// list: {&declining, SRCKERN_X86_KERNELS_OF(name)}.
#define SRCKERN_X86_KERNEL_AT(level, option, name) , &::srckern::level::name
#define SRCKERN_X86_KERNELS_OF(name) SRCKERN_X86_LEVELS(SRCKERN_X86_KERNEL_AT, name)

}  // namespace srckern

#endif  // SRC_KERNELS_X86_H
