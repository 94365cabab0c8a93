# Debian packages, one per install component: `cpack -G DEB` in a build tree (the host's for
# amd64, the arm and armhf presets' for armel and armhf) writes them into the tree's
# packages/ folder, installed under /usr with the libraries and both plug-ins in
# lib/<triplet>, where the loader, alsa-lib and GStreamer look.
#
#   libsrc-zel             the shared library
#   libsrc-zel-stream1     the streaming C interface (libsrc_zel_stream.so.1)
#   libsrc-zel-dev         headers, the streaming layer's static library, CMake and pkg-config files
#   src-zel-tools          the file converter (host builds)
#   libasound2-plugin-zel  the ALSA rate converters "zel" and "zel_fast"
#   gstreamer1.0-zel       the GStreamer element zelresample (host builds)
#   python3-src-zel        the Python module src_zel (host builds)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME src-zel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "src_zel maintainers <src-zel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fixed-point audio sample-rate converter for ARM11-class processors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Debian's name for the target's architecture, from the toolchain's triplet.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabi")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()

# Dependencies on system libraries: the host's dpkg-shlibdeps finds them from what the
# binaries link; it cannot read a foreign architecture's, so cross builds name them.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6 (>= 2.4)")
  set(CPACK_DEBIAN_STREAM_PACKAGE_DEPENDS "libstdc++6 (>= 12), libgcc-s1, libc6 (>= 2.34)")
  set(CPACK_DEBIAN_ALSA_PACKAGE_DEPENDS "libasound2 (>= 1.1.0), libstdc++6 (>= 12), libgcc-s1, libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The library itself is this source's (libsrc-zel), not a system one.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
endif()

set(CPACK_COMPONENTS_ALL runtime stream dev)
if(TARGET src_convert)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(TARGET asound_module_rate_zel)
  list(APPEND CPACK_COMPONENTS_ALL alsa)
endif()
if(TARGET gstzelresample)
  list(APPEND CPACK_COMPONENTS_ALL gst)
endif()
if(TARGET src_zel_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsrc-zel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "fixed-point audio sample-rate converter: shared library
 Converts interleaved PCM (8/16/24-bit in, 16/24-bit out, 1 to 8 channels) between any
 two rates in 8000..192000 Hz with integer arithmetic only, in memory the caller owns.")

set(CPACK_DEBIAN_STREAM_PACKAGE_NAME libsrc-zel-stream1)
set(CPACK_COMPONENT_STREAM_DEPENDS runtime)
set(CPACK_COMPONENT_STREAM_DESCRIPTION "fixed-point audio sample-rate converter: streaming C interface
 Any number of frames per call in any sample format, into the caller's buffer, with the
 conversion's delay removed (src_zel_stream.h).")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsrc-zel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime stream)
set(CPACK_COMPONENT_DEV_DESCRIPTION "fixed-point audio sample-rate converter: development files
 Headers, the streaming layer (any number of frames per call), and the CMake package and
 pkg-config files that find them.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME src-zel-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "fixed-point audio sample-rate converter: file converter
 src_convert converts sound files between rates and sample formats through libsndfile.")

set(CPACK_DEBIAN_ALSA_PACKAGE_NAME libasound2-plugin-zel)
set(CPACK_COMPONENT_ALSA_DEPENDS runtime)
set(CPACK_COMPONENT_ALSA_DESCRIPTION "fixed-point audio sample-rate converter: ALSA rate plug-in
 The rate converters zel and zel_fast for alsa-lib's rate and plug PCMs.")

set(CPACK_DEBIAN_GST_PACKAGE_NAME gstreamer1.0-zel)
set(CPACK_COMPONENT_GST_DEPENDS runtime)
set(CPACK_COMPONENT_GST_DESCRIPTION "fixed-point audio sample-rate converter: GStreamer element
 The audio resampling element zelresample.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-src-zel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_COMPONENT_PYTHON_DEPENDS stream)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "fixed-point audio sample-rate converter: Python module
 import src_zel: resample numpy arrays, or convert them in chunks with src_zel.Stream.")

include(CPack)
