# Compiles the system's list of root authorities into vespra_platform: the HTTP client trusts that
# list alone, as it stood when the program was built. Include this file after vespra_platform is
# defined (or earlier: the work is then deferred to the end of the top directory). Run with -P it
# writes the generated source itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${CA_BUNDLE_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "The CA bundle ${CA_BUNDLE_INPUT} is empty")
  endif()
  math(EXPR size "${hex_length} / 2")
  # A line break every 16 bytes keeps the file easy on compilers and editors (no {n} in CMake's regex).
  string(REPEAT "[0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
  file(WRITE "${CA_BUNDLE_OUTPUT}.tmp"
    "// Generated from ${CA_BUNDLE_INPUT} by cmake/CaBundle.cmake. Do not edit.\n"
    "#include <cstddef>\n"
    "namespace vespra::http::generated {\n"
    "extern const char ca_bundle_data[];\n"
    "extern const std::size_t ca_bundle_size;\n"
    "const char ca_bundle_data[] = {\n${chars}\n};\n"
    "const std::size_t ca_bundle_size = ${size};\n"
    "}  // namespace vespra::http::generated\n")
  file(RENAME "${CA_BUNDLE_OUTPUT}.tmp" "${CA_BUNDLE_OUTPUT}")
  return()
endif()

set(VESPRA_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "PEM list of root authorities compiled into the program")
set(VESPRA_CA_BUNDLE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vespra_embed_ca_bundle)
  if(TARGET vespra_ca_bundle)
    return()  # included twice (from src/ and as a project include)
  endif()
  if(NOT TARGET vespra_platform)
    message(FATAL_ERROR "cmake/CaBundle.cmake: there is no vespra_platform target to add the CA bundle to")
  endif()
  if(NOT EXISTS "${VESPRA_CA_BUNDLE}")
    message(FATAL_ERROR "No CA bundle at ${VESPRA_CA_BUNDLE} (install ca-certificates or set VESPRA_CA_BUNDLE)")
  endif()
  set(output "${CMAKE_BINARY_DIR}/generated/ca_bundle_data.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DCA_BUNDLE_INPUT=${VESPRA_CA_BUNDLE}" "-DCA_BUNDLE_OUTPUT=${output}"
            -P "${VESPRA_CA_BUNDLE_SCRIPT}"
    DEPENDS "${VESPRA_CA_BUNDLE}" "${VESPRA_CA_BUNDLE_SCRIPT}"
    COMMENT "Embedding the CA bundle"
    VERBATIM)
  # A target of its own owns the rule, so this works from any directory.
  add_custom_target(vespra_ca_bundle DEPENDS "${output}")
  set_source_files_properties("${output}" PROPERTIES GENERATED TRUE)
  target_sources(vespra_platform PRIVATE "${output}")
  target_compile_definitions(vespra_platform PRIVATE VESPRA_CA_BUNDLE_EMBEDDED=1)
  add_dependencies(vespra_platform vespra_ca_bundle)
endfunction()

if(TARGET vespra_platform)
  vespra_embed_ca_bundle()
else()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vespra_embed_ca_bundle)
endif()
