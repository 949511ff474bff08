# The top-level entries of a Linux bundle folder, and nothing else: the
# build assembles the bundle from these names, and the updater, given the
# same names, refuses to replace a folder that holds anything besides them.
set(KORVELLA_BUNDLE_EXECUTABLE korvella)
set(KORVELLA_BUNDLE_NODE node)
set(KORVELLA_BUNDLE_RESOURCES resources)
