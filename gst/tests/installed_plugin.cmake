# Installs the build tree into a scratch prefix and loads the element from there: the plugin
# sits in <libdir>/gstreamer-1.0 and finds the shared library one folder up.
# -DBUILD_DIR= -DWORK= -DLIBDIR= -DGST_INSPECT=
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "install failed: ${err}")
endif()
set(plugin ${prefix}/${LIBDIR}/gstreamer-1.0/libgstzelresample.so)
if(NOT EXISTS ${plugin})
  message(FATAL_ERROR "install tree lacks ${LIBDIR}/gstreamer-1.0/libgstzelresample.so")
endif()
set(ENV{GST_PLUGIN_PATH} ${prefix}/${LIBDIR}/gstreamer-1.0)
set(ENV{GST_REGISTRY} ${WORK}/registry.bin)
execute_process(COMMAND ${GST_INSPECT} zelresample RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "Filename +${plugin}")
  message(FATAL_ERROR "gst-inspect-1.0 zelresample from the install tree (${rc}):\n${out}\n${err}")
endif()
