# Compiles the class reference (addons/zo_ble/doc_classes/*.xml) into the library with the
# bindings' own doc support, so that the editor's help shows it. Only a real godot-cpp checkout
# has that support (4.3 and later); release builds of the bindings carry no editor help.
if(NOT DEFINED godot-cpp_SOURCE_DIR)
  set(godot-cpp_SOURCE_DIR ${ZO_GODOT_CPP_DIR})
endif()
list(APPEND CMAKE_MODULE_PATH "${ZO_GODOT_CPP_DIR}/cmake")
include(GodotCPPModule OPTIONAL RESULT_VARIABLE _zo_godot_module)
if(_zo_godot_module AND COMMAND target_doc_sources AND NOT GODOTCPP_TARGET STREQUAL "template_release")
  file(GLOB _zo_doc_classes CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/addons/zo_ble/doc_classes/*.xml)
  target_doc_sources(zo_ble "${_zo_doc_classes}")
else()
  message(STATUS "zo_ble: the class reference is not compiled in (no doc support in ${ZO_GODOT_CPP_DIR})")
endif()
