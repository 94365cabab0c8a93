# Cross build for an ARM11 board running a hard-float system (the ARM1176 boards of the
# Raspberry Pi Zero and 1 class), with Debian's armhf toolchain (g++-arm-linux-gnueabihf)
# held to ARMv6 with VFPv2 and the hard-float calling convention. Debian's armhf C and C++
# libraries are built for ARMv7, so the tests run on an emulated ARMv7 core; that the
# library itself holds no instruction newer than ARMv6 is checked on its disassembly.
set(SRC_ZEL_CROSS_TRIPLET arm-linux-gnueabihf)
set(SRC_ZEL_FLOAT_FLAGS "-mfpu=vfp -mfloat-abi=hard")
set(SRC_ZEL_EMULATOR_CPU cortex-a7)
set(SRC_ZEL_ARM_HARD_FLOAT ON CACHE BOOL "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/arm11-cross.cmake)
