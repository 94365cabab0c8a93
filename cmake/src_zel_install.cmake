# Install rules: the shared library, the public headers (the stage operations' contexts
# included), the streaming layer, the converter, and both a CMake package and pkg-config
# files that find them. Every file is relocatable: it locates the prefix from its own
# place, so `cmake --install --prefix DIR` gives a working tree anywhere.
include(CMakePackageConfigHelpers)

set(SRC_ZEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/src_zel)
set(SRC_ZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/src_zel)
set(SRC_ZEL_INSTALL_PCDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS src_zel src_stream EXPORT src_zel_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS src_zel_stream EXPORT src_zel_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT stream NAMELINK_COMPONENT dev)
install(FILES
  ${PROJECT_SOURCE_DIR}/hdr/src_zel.h
  ${PROJECT_SOURCE_DIR}/hdr/src_zel_internal.h
  ${PROJECT_SOURCE_DIR}/hdr/src_stream.h
  ${PROJECT_SOURCE_DIR}/hdr/src_zel_stream.h
  DESTINATION ${SRC_ZEL_INSTALL_INCLUDEDIR} COMPONENT dev)

# CMake: find_package(src_zel) gives src_zel::src_zel (the C library) and
# src_zel::src_stream (the streaming layer, which brings the library along), and
# src_zel::src_zel_stream (the streaming C interface, a shared library).
install(EXPORT src_zel_targets NAMESPACE src_zel:: FILE src_zelTargets.cmake
  DESTINATION ${SRC_ZEL_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/src_zelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/src_zelConfig.cmake INSTALL_DESTINATION ${SRC_ZEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/src_zelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/src_zelConfig.cmake ${PROJECT_BINARY_DIR}/src_zelConfigVersion.cmake
  DESTINATION ${SRC_ZEL_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: src_zel (C) and src_stream (C++, requires src_zel). The prefix is found
# from the .pc file's own folder.
file(RELATIVE_PATH SRC_ZEL_PC_TO_PREFIX /prefix/${SRC_ZEL_INSTALL_PCDIR} /prefix)
string(REGEX REPLACE "/$" "" SRC_ZEL_PC_TO_PREFIX "${SRC_ZEL_PC_TO_PREFIX}")
foreach(pc src_zel src_stream src_zel_stream)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${SRC_ZEL_INSTALL_PCDIR} COMPONENT dev)
endforeach()
