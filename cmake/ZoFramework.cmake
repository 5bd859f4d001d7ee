# On macOS the library ships as bin/libzo_ble.macos.framework: the engine's macOS exporter signs
# only .dylib files and .framework bundles, and a notarized game refuses anything unsigned. The
# bundle is the flat layout the engine loads extensions from (the executable at the top, named
# after the bundle, and Resources/Info.plist), with no symbolic links, so that it survives being
# zipped and copied into a game project.
set(ZO_LIBRARY_NAME "libzo_ble.macos")
set(ZO_FRAMEWORK_EXECUTABLE "${ZO_LIBRARY_NAME}")
set(ZO_LIBRARY_FILE_NAME "${ZO_FRAMEWORK_EXECUTABLE}.framework")
set(ZO_FRAMEWORK_IDENTIFIER "org.zo.ble" CACHE STRING "CFBundleIdentifier of the framework")
set(ZO_FRAMEWORK_DIR ${PROJECT_BINARY_DIR}/bin/${ZO_FRAMEWORK_EXECUTABLE}.framework)

set_target_properties(zo_ble PROPERTIES
  PREFIX "" OUTPUT_NAME "${ZO_FRAMEWORK_EXECUTABLE}" SUFFIX ""
  # (A generator expression, so that multi-configuration generators add no subfolder.)
  LIBRARY_OUTPUT_DIRECTORY "$<1:${ZO_FRAMEWORK_DIR}>"
  # The install name carries no build path: the engine opens the bundle by its path.
  INSTALL_NAME_DIR "@rpath" BUILD_WITH_INSTALL_NAME_DIR ON)
configure_file(${PROJECT_SOURCE_DIR}/cmake/FrameworkInfo.plist.in
  ${ZO_FRAMEWORK_DIR}/Resources/Info.plist @ONLY)
