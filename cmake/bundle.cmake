# Assembles a Linux bundle: the program under the name "korvella", the node
# runtime under the name "node", and the server folder in resources/server.
find_program(KORVELLA_NODE node REQUIRED)
file(GLOB_RECURSE KORVELLA_SERVER_FILES CONFIGURE_DEPENDS "${KORVELLA_SERVER_DIR}/*")

function(korvella_add_bundle target program dir)
  add_custom_command(
    OUTPUT "${dir}/.stamp"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/resources"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${program}>" "${dir}/korvella"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${KORVELLA_NODE}" "${dir}/node"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${dir}/resources/server"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KORVELLA_SERVER_DIR}" "${dir}/resources/server"
    COMMAND ${CMAKE_COMMAND} -E touch "${dir}/.stamp"
    DEPENDS ${program} ${KORVELLA_SERVER_FILES}
    COMMENT "Assembling the bundle in ${dir}")
  add_custom_target(${target} ALL DEPENDS "${dir}/.stamp")
endfunction()

# The product's: build/bundle/{korvella,node,resources/server}.
set(KORVELLA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
korvella_add_bundle(bundle korvella "${KORVELLA_BUNDLE_DIR}")
