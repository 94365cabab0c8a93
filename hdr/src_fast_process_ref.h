// Portable definition of the linear-interpolation fast path.
//
// src_zel_fast_process is this function, except that ARM11 builds with SRC_ZEL_ARM_OPT run a
// bit-identical routine inside it for 16-bit input and output (src_arm_opt.h). The definition
// stays in the library objects as the reference that routine is compared with, byte for byte.
#ifndef SRC_FAST_PROCESS_REF_H
#define SRC_FAST_PROCESS_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t fast_process_reference(src_mem_table *mem_table, void *out_buf);

}  // namespace srcfx

#endif  // SRC_FAST_PROCESS_REF_H
