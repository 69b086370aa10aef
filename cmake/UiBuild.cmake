# Builds the page with Vite into this build tree (never into ui/, so several build trees can coexist).
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
list(FILTER UI_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND UI_INPUTS ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json)
find_program(NPM npm REQUIRED)
add_custom_command(
  OUTPUT ${UI_DIST}/.stamp
  COMMAND ${NPM} run --silent build -- --outDir ${UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_DIST}/.stamp
  WORKING_DIRECTORY ${UI_DIR}
  DEPENDS ${UI_INPUTS}
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(ui_dist DEPENDS ${UI_DIST}/.stamp)
