// The x86-64 kernels of each level, declared with the type of the entry they implement
// (src_kernels.h), so that a level's definition cannot drift from the entry's signature.
// Every kernel source in this folder is compiled once per level (src_vec_x86.h names the
// namespace); src_kernels_x86.cpp binds each entry to one of them at load time.
#ifndef SRC_KERNELS_X86_H
#define SRC_KERNELS_X86_H

#include "src_kernels.h"

namespace srckern {

namespace sse41 {
decltype(srckern::up2_prefilter) up2_prefilter;
decltype(srckern::prefilter) prefilter;
decltype(srckern::down2_prefilter) down2_prefilter;
decltype(srckern::up2_postfilter16) up2_postfilter16;
decltype(srckern::up2_postfilter32) up2_postfilter32;
decltype(srckern::down2_postfilter16) down2_postfilter16;
decltype(srckern::down2_postfilter32) down2_postfilter32;
decltype(srckern::polyphase) polyphase;
decltype(srckern::pack16) pack16;
decltype(srckern::schedule_positions) schedule_positions;
}  // namespace sse41

namespace avx2 {
decltype(srckern::up2_prefilter) up2_prefilter;
decltype(srckern::prefilter) prefilter;
decltype(srckern::down2_prefilter) down2_prefilter;
decltype(srckern::up2_postfilter16) up2_postfilter16;
decltype(srckern::up2_postfilter32) up2_postfilter32;
decltype(srckern::down2_postfilter16) down2_postfilter16;
decltype(srckern::down2_postfilter32) down2_postfilter32;
decltype(srckern::polyphase) polyphase;
decltype(srckern::pack16) pack16;
decltype(srckern::schedule_positions) schedule_positions;
}  // namespace avx2

}  // namespace srckern

#endif  // SRC_KERNELS_X86_H
