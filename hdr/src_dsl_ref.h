// Portable definition of the schedule step.
//
// src_dsl_proc is this function, except that ARM11 builds with SRC_ZEL_ARM_OPT write the step
// table's positions with a bit-identical routine (src_arm_opt.h). The definition stays in the
// library objects as the reference that routine is compared with, byte for byte.
#ifndef SRC_DSL_REF_H
#define SRC_DSL_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t dsl_proc_reference(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate, int16_t *n_out);

}  // namespace srcfx

#endif  // SRC_DSL_REF_H
