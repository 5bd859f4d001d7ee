# The addon a game project copies, laid out by `cmake --install <build> --component addon`:
#   addons/zo_ble/zo_ble.gdextension, bin/<the library>, doc_classes/, examples/
# plus the licence texts. scripts/package.sh builds it, zips it and checks it.
# A platform adds its library below; everything else is the same everywhere.
set(ZO_ADDON_DIR addons/zo_ble)
set(_zo_addon_source ${PROJECT_SOURCE_DIR}/addons/zo_ble)

install(FILES ${_zo_addon_source}/zo_ble.gdextension DESTINATION ${ZO_ADDON_DIR} COMPONENT addon)
install(DIRECTORY ${_zo_addon_source}/doc_classes ${_zo_addon_source}/examples
  DESTINATION ${ZO_ADDON_DIR} COMPONENT addon)
foreach(notice LICENSE NOTICE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${notice})
    install(FILES ${PROJECT_SOURCE_DIR}/${notice} DESTINATION ${ZO_ADDON_DIR} COMPONENT addon)
  endif()
endforeach()

# The library, per platform.
if(APPLE)
  # The whole framework bundle, as the build lays it out.
  install(DIRECTORY ${ZO_FRAMEWORK_DIR} DESTINATION ${ZO_ADDON_DIR}/bin COMPONENT addon
    USE_SOURCE_PERMISSIONS)
else()
  install(TARGETS zo_ble LIBRARY DESTINATION ${ZO_ADDON_DIR}/bin COMPONENT addon)
endif()

# What scripts/package.sh and scripts/check_package.sh need to know about this build.
set(_zo_platform linux)
if(APPLE)
  set(_zo_platform macos)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/package.env
  "platform=${_zo_platform}\n"
  "arch=${ZO_ARCH_TAG}\n"
  "library=${ZO_LIBRARY_FILE_NAME}\n"
  "named=${ZO_LIBRARY_NAME}\n"
  "version=${PROJECT_VERSION}\n")
