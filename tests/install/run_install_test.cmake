# Installs the build tree into a scratch prefix and builds a separate consumer project
# against it, once through find_package and once through pkg-config; each consumer runs.
# -DBUILD_DIR= -DWORK= -DCONSUMER= -DCC= -DCXX= -DC_FLAGS= -DCXX_FLAGS= -DLINK_FLAGS= -DGENERATOR= -DTOOLS= -DLIBDIR=
# -DALSA= -DDATADIR=
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  include/src_zel/src_zel.h include/src_zel/src_zel_internal.h include/src_zel/src_stream.h
  include/src_zel/src_zel_stream.h
  ${LIBDIR}/lib_src_zel_arm11_elinux.so ${LIBDIR}/libsrc_stream.a
  ${LIBDIR}/libsrc_zel_stream.so ${LIBDIR}/libsrc_zel_stream.so.1 ${LIBDIR}/pkgconfig/src_zel_stream.pc
  ${LIBDIR}/cmake/src_zel/src_zelConfig.cmake
  ${LIBDIR}/cmake/src_zel/src_zelConfigVersion.cmake
  ${LIBDIR}/pkgconfig/src_zel.pc ${LIBDIR}/pkgconfig/src_stream.pc)
if(TOOLS)
  list(APPEND expected bin/src_convert)
endif()
if(ALSA)
  list(APPEND expected ${LIBDIR}/alsa-lib/libasound_module_rate_zel.so
    ${LIBDIR}/alsa-lib/libasound_module_rate_zel_fast.so ${DATADIR}/src_zel/asound.conf.example)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install tree lacks ${f}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/cmake-build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
run(${WORK}/cmake-build/consumer)
run(${WORK}/cmake-build/consumer_c)
run(${WORK}/cmake-build/consumer_stream_c)

# pkg-config, the compiler called directly with what the .pc files say
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
foreach(kind cxx c stream_c)
  if(kind STREQUAL "stream_c")
    set(pc src_zel_stream)
    set(compiler ${CC})
    set(flags "${C_FLAGS} -std=c99 -pedantic-errors")
    set(source ${CONSUMER}/consumer_stream_c.c -lm)
  elseif(kind STREQUAL "cxx")
    set(pc src_stream)
    set(compiler ${CXX})
    set(flags ${CXX_FLAGS})
    set(source ${CONSUMER}/consumer.cpp)
  else()
    set(pc src_zel)
    set(compiler ${CC})
    set(flags "${C_FLAGS} -std=c99 -pedantic-errors")
    set(source ${CONSUMER}/consumer_c.c)
  endif()
  execute_process(COMMAND pkg-config --cflags --libs ${pc} RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags
    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config ${pc}: ${err}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(link UNIX_COMMAND "${LINK_FLAGS}")
  run(${compiler} ${flags} ${source} ${pc_flags} ${link} -Wl,-rpath,${prefix}/${LIBDIR}
    -o ${WORK}/pc-consumer-${kind})
  run(${WORK}/pc-consumer-${kind})
endforeach()
