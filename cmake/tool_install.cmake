# The two forms of the tool.  build/tul knows the bundled example tree of this
# checkout as its default installation; the installed tul does not (a source
# path means nothing on another machine): it takes --root or $KELTO_DIR /
# $CORVANE_DIR, and says so when neither is given.  The installed one finds the
# library beside it through a run path relative to itself.
if(TARGET tul_tool)
  target_compile_definitions(tul_tool PRIVATE TUL_EXAMPLE_INSTALL="${CMAKE_SOURCE_DIR}/examples/install")
  add_executable(tul_tool_installed $<TARGET_OBJECTS:tul_tool_obj> ${CMAKE_SOURCE_DIR}/tools/tul/tul_install.cpp)
  target_link_libraries(tul_tool_installed PRIVATE tul)
  file(RELATIVE_PATH bin_to_lib "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(tul_tool_installed PROPERTIES
    OUTPUT_NAME tul
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/for-install
    INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  install(TARGETS tul_tool_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
