# Assembles a Linux bundle: the program, the node runtime and the server
# folder under the names of cmake/bundle_layout.cmake. The stamp lies beside
# the bundle, so the folder holds the bundle's own entries only (a stamp an
# older build left inside is removed).
find_program(KORVELLA_NODE node REQUIRED)
file(GLOB_RECURSE KORVELLA_SERVER_FILES CONFIGURE_DEPENDS "${KORVELLA_SERVER_DIR}/*")

function(korvella_add_bundle target program dir)
  set(resources "${dir}/${KORVELLA_BUNDLE_RESOURCES}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${dir}/.stamp"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${program}>" "${dir}/${KORVELLA_BUNDLE_EXECUTABLE}"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${KORVELLA_NODE}" "${dir}/${KORVELLA_BUNDLE_NODE}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${resources}/server"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KORVELLA_SERVER_DIR}" "${resources}/server"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${program} ${KORVELLA_SERVER_FILES}
    COMMENT "Assembling the bundle in ${dir}")
  add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()

# The product's: build/bundle/{korvella,node,resources/server}.
set(KORVELLA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
korvella_add_bundle(bundle korvella "${KORVELLA_BUNDLE_DIR}")
