# Embeds the Mozilla root certificates shipped by Debian's ca-certificates into the binary, so
# that TLS peers are verified against a fixed list and the system store is never consulted at
# run time.
#
# Included from a CMakeLists after the target pelbrook_dxtrade exists: adds a source generated
# at build time that defines pelbrook::dxtrade::embedded_root_certificates().
# Run in script mode (cmake -DOUTPUT=... -DROOTS_DIR=... -P EmbedRoots.cmake) it writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB certificates ${ROOTS_DIR}/*.crt)
  list(SORT certificates)
  if(NOT certificates)
    message(FATAL_ERROR "No root certificates found in ${ROOTS_DIR}")
  endif()
  set(text "// Generated at build time from ${ROOTS_DIR}; do not edit.\n")
  string(APPEND text "#include \"core/src/dxtrade/roots.hpp\"\n\nnamespace pelbrook::dxtrade {\n\n")
  string(APPEND text "namespace {\nconstexpr char roots[] =\n")
  foreach(certificate IN LISTS certificates)
    file(READ ${certificate} pem)
    string(APPEND text "    R\"pem(${pem})pem\"\n")
  endforeach()
  string(APPEND text "    \"\";\n}  // namespace\n\n")
  string(APPEND text "std::string_view embedded_root_certificates() { return {roots, sizeof(roots) - 1}; }\n\n")
  string(APPEND text "}  // namespace pelbrook::dxtrade\n")
  file(WRITE ${OUTPUT}.tmp "${text}")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

set(PELBROOK_ROOTS_DIR /usr/share/ca-certificates/mozilla CACHE PATH "Root certificates embedded into the binary")
file(GLOB pelbrook_root_files CONFIGURE_DEPENDS ${PELBROOK_ROOTS_DIR}/*.crt)
set(pelbrook_roots_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_roots.cpp)
add_custom_command(
  OUTPUT ${pelbrook_roots_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${pelbrook_roots_source} -DROOTS_DIR=${PELBROOK_ROOTS_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedRoots.cmake
  DEPENDS ${pelbrook_root_files} ${CMAKE_CURRENT_LIST_DIR}/EmbedRoots.cmake
  COMMENT "Embedding the Mozilla root certificates")
target_sources(pelbrook_dxtrade PRIVATE ${pelbrook_roots_source})
