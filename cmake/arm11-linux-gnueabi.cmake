# Cross build for an ARM11 (ARM1176JZF-S, ARMv6) running embedded Linux, with Debian's
# armel toolchain (g++-arm-linux-gnueabi, soft-float EABI). Tests run under user-mode
# emulation pinned to the ARM1176 core, so an instruction newer than ARMv6 traps.
set(SRC_ZEL_CROSS_TRIPLET arm-linux-gnueabi)
set(SRC_ZEL_FLOAT_FLAGS "-mfloat-abi=soft")
set(SRC_ZEL_EMULATOR_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/arm11-cross.cmake)
