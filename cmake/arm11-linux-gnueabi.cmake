# Cross build for an ARM11 (ARM1176JZF-S, ARMv6) running embedded Linux, with Debian's
# armel toolchain (g++-arm-linux-gnueabi, soft-float EABI). Tests run under user-mode
# emulation pinned to the ARM1176 core, so an instruction newer than ARMv6 traps.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv6)

set(SRC_ZEL_CROSS_PREFIX arm-linux-gnueabi-)
set(CMAKE_C_COMPILER   ${SRC_ZEL_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${SRC_ZEL_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${SRC_ZEL_CROSS_PREFIX}gcc)
set(CMAKE_NM           ${SRC_ZEL_CROSS_PREFIX}nm      CACHE FILEPATH "")
set(CMAKE_READELF      ${SRC_ZEL_CROSS_PREFIX}readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP      ${SRC_ZEL_CROSS_PREFIX}objdump CACHE FILEPATH "")

set(SRC_ZEL_ARM_FLAGS "-march=armv6 -mtune=arm1176jzf-s -marm -mfloat-abi=soft -fPIC")
set(CMAKE_C_FLAGS_INIT   "${SRC_ZEL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${SRC_ZEL_ARM_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${SRC_ZEL_ARM_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program, and GoogleTest's discovery, runs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176 -L /usr/arm-linux-gnueabi)

set(TGT_CPU_ARM11     ON CACHE BOOL "" FORCE)
set(TGT_ENDIAN_LITTLE ON CACHE BOOL "" FORCE)
set(TGT_OS_ELINUX     ON CACHE BOOL "" FORCE)
