# zo_add_class_reference(<target>): compiles the class reference
# (addons/zo_ble/doc_classes/*.xml) into a library with the bindings' own doc support, so that
# the editor's help shows it. Release builds of the bindings carry no editor help.
if(NOT DEFINED godot-cpp_SOURCE_DIR)
  set(godot-cpp_SOURCE_DIR ${ZO_GODOT_CPP_DIR})
endif()
list(APPEND CMAKE_MODULE_PATH "${ZO_GODOT_CPP_DIR}/cmake")
include(GodotCPPModule OPTIONAL RESULT_VARIABLE _zo_godot_module)
file(GLOB ZO_DOC_CLASSES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/addons/zo_ble/doc_classes/*.xml)

function(zo_add_class_reference target)
  if(_zo_godot_module AND COMMAND target_doc_sources AND NOT GODOTCPP_TARGET STREQUAL "template_release")
    target_doc_sources(${target} "${ZO_DOC_CLASSES}")
  else()
    message(STATUS "zo_ble: the class reference is not compiled into ${target} (no doc support in ${ZO_GODOT_CPP_DIR})")
  endif()
endfunction()
