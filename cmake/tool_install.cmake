# The tool's default installation: the bundled example tree of this checkout.
if(TARGET tul_tool)
  target_compile_definitions(tul_tool PRIVATE TUL_EXAMPLE_INSTALL="${CMAKE_SOURCE_DIR}/examples/install")
endif()
