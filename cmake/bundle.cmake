# Assembles the Linux bundle beside the build: the program, the node runtime
# under the name "node", and the server folder in resources/server.
set(KORVELLA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
find_program(KORVELLA_NODE node REQUIRED)
file(GLOB_RECURSE KORVELLA_SERVER_FILES CONFIGURE_DEPENDS "${KORVELLA_SERVER_DIR}/*")
add_custom_command(
  OUTPUT "${KORVELLA_BUNDLE_DIR}/.stamp"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KORVELLA_BUNDLE_DIR}/resources"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:korvella>" "${KORVELLA_BUNDLE_DIR}/korvella"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${KORVELLA_NODE}" "${KORVELLA_BUNDLE_DIR}/node"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${KORVELLA_BUNDLE_DIR}/resources/server"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${KORVELLA_SERVER_DIR}" "${KORVELLA_BUNDLE_DIR}/resources/server"
  COMMAND ${CMAKE_COMMAND} -E touch "${KORVELLA_BUNDLE_DIR}/.stamp"
  DEPENDS korvella ${KORVELLA_SERVER_FILES}
  COMMENT "Assembling the bundle in ${KORVELLA_BUNDLE_DIR}")
add_custom_target(bundle ALL DEPENDS "${KORVELLA_BUNDLE_DIR}/.stamp")
