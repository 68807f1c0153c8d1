# Build helpers shared by every subsystem folder.
#
# Library code: no exceptions, no RTTI, hidden symbols. Exports are marked with
# TVX_EXPORT (default visibility) and each shared library lists what it really
# exports in its version script.

set(TVX_LIBRARY_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden)

# tvx_add_objects(<name> <sources...>): one object library per subsystem folder.
function(tvx_add_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE ${TVX_LIBRARY_FLAGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TVX_OBJECT_LIBS ${name})
endfunction()

# tvx_link_deps(<libs...>): external libraries the runtime needs.
function(tvx_link_deps)
  set_property(GLOBAL APPEND PROPERTY TVX_LINK_DEPS ${ARGN})
endfunction()

# tarvex_rt: every object of the shared runtime in one static archive, for tests
# and for the model libraries.
function(tvx_finish_runtime)
  get_property(objs GLOBAL PROPERTY TVX_OBJECT_LIBS)
  get_property(deps GLOBAL PROPERTY TVX_LINK_DEPS)
  set(sources)
  foreach(o ${objs})
    list(APPEND sources $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(tarvex_rt STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp ${sources})
  target_include_directories(tarvex_rt PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarvex_rt PUBLIC ${deps} pthread dl m)
endfunction()

# tvx_static_deps(<out-var> <libs...>): the static archive of each external
# library, so that a model unit needs nothing at run time beyond the C and C++
# runtime. A position-independent archive (lib<name>_pic.a) is preferred; a
# library without a usable archive stays a shared dependency, with a warning.
function(tvx_static_deps out)
  set(result)
  foreach(dep ${ARGN})
    find_library(TVX_STATIC_${dep} NAMES lib${dep}_pic.a lib${dep}.a)
    if(TVX_STATIC_${dep})
      list(APPEND result ${TVX_STATIC_${dep}})
    else()
      message(WARNING "no static archive of ${dep}: model units need its shared library at run time")
      list(APPEND result ${dep})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tvx_model_library(<identifier> VERSION_SCRIPT <file> OBJECTS <object libs...>)
# A model unit: the whole runtime plus the model's objects, exports limited by
# the version script, external libraries linked in statically.
function(tvx_model_library id)
  cmake_parse_arguments(ML "" "VERSION_SCRIPT" "OBJECTS" ${ARGN})
  get_property(objs GLOBAL PROPERTY TVX_OBJECT_LIBS)
  get_property(deps GLOBAL PROPERTY TVX_LINK_DEPS)
  set(sources)
  foreach(o ${objs} ${ML_OBJECTS})
    list(APPEND sources $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${id} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp ${sources})
  set_target_properties(${id} PROPERTIES PREFIX "" OUTPUT_NAME ${id}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  tvx_static_deps(static_deps ${deps})
  target_link_libraries(${id} PRIVATE -Wl,--start-group ${static_deps} -Wl,--end-group pthread dl m)
  target_link_options(${id} PRIVATE -Wl,--version-script=${ML_VERSION_SCRIPT} -Wl,--no-undefined)
  set_property(TARGET ${id} APPEND PROPERTY LINK_DEPENDS ${ML_VERSION_SCRIPT})
endfunction()

# tvx_add_test(<name> <sources...> [LIBS <libs...>])
function(tvx_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvex_rt GTest::gtest GTest::gtest_main pthread dl)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TVX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
