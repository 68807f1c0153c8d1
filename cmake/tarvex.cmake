# Build helpers shared by every folder.
#
# Library code: no exceptions, no RTTI, hidden symbols. Exports are marked with
# TVX_EXPORT (default visibility) and each model library exports exactly the
# names of cmake/exports.cmake.
#
# Layers. Each folder is one library that links only the layers below it
# (ARCHITECTURE.md). Its sources see the headers of its own folder and of the
# layers it links, and nothing else: the include root of a layer is a folder
# of the build tree holding links to exactly those folders, so including a
# header of a layer above fails to compile.

set(TVX_LIBRARY_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden)
include(${CMAKE_SOURCE_DIR}/cmake/exports.cmake)

# The target name of a layer folder.
function(tvx_layer_target folder out)
  if(folder MATCHES "^models/(.*)$")
    set(${out} tvx_model_${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    get_filename_component(leaf ${folder} NAME)
    set(${out} tvx_${leaf} PARENT_SCOPE)
  endif()
endfunction()

# tvx_layer(<folder> [OBJECT] [DEPS <folders below...>] [EXTERNAL <libs...>]
#           [LINK_OPTIONS <options...>])
# The library of a folder from its *.cpp: STATIC, so that a model library
# pulls only the objects it references, or OBJECT, linked whole (the exported
# functions, a model's load-time binding). A layer whose DEPS are not built is
# skipped. EXTERNAL names libraries from outside the project: tests link them
# shared, model libraries statically (tvx_model_library).
function(tvx_layer folder)
  cmake_parse_arguments(L "OBJECT" "" "DEPS;EXTERNAL;LINK_OPTIONS" ${ARGN})
  tvx_layer_target(${folder} name)
  set(view_folders ${folder})
  set(dep_targets)
  foreach(dep ${L_DEPS})
    tvx_layer_target(${dep} dep_target)
    if(NOT TARGET ${dep_target})
      message(STATUS "${folder}: not built, ${dep} is not part of the build")
      return()
    endif()
    list(APPEND dep_targets ${dep_target})
    get_property(dep_view GLOBAL PROPERTY TVX_VIEW_${dep_target})
    list(APPEND view_folders ${dep_view})
  endforeach()
  list(REMOVE_DUPLICATES view_folders)
  set_property(GLOBAL PROPERTY TVX_VIEW_${name} ${view_folders})

  # Links of an earlier configuration go first (only the links: removing a
  # folder recursively could follow one into the sources).
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(GLOB old_links ${root}/* ${root}/*/*)
  foreach(link ${old_links})
    if(IS_SYMLINK ${link})
      file(REMOVE ${link})
    endif()
  endforeach()
  foreach(f ${view_folders})
    get_filename_component(parent ${root}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${f} ${root}/${f} SYMBOLIC)
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(L_OBJECT)
    add_library(${name} OBJECT ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_compile_options(${name} PRIVATE ${TVX_LIBRARY_FLAGS})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PUBLIC ${dep_targets} pthread dl m)
  if(L_LINK_OPTIONS)
    target_link_options(${name} INTERFACE ${L_LINK_OPTIONS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TVX_LINK_DEPS ${L_EXTERNAL})
  set_property(GLOBAL APPEND PROPERTY TVX_LAYERS ${name})
endfunction()

# tvx_finish_layers(): tvx_all, every layer library but the models and the
# external libraries (shared), for tests, benchmarks and tools.
function(tvx_finish_layers)
  get_property(layers GLOBAL PROPERTY TVX_LAYERS)
  get_property(deps GLOBAL PROPERTY TVX_LINK_DEPS)
  list(FILTER layers EXCLUDE REGEX "^tvx_model_")
  add_library(tvx_all INTERFACE)
  target_link_libraries(tvx_all INTERFACE ${layers} ${deps} pthread dl m)
  # The objects of an object library reach only its direct consumers.
  foreach(whole tvx_fmi tvx_results)
    if(TARGET ${whole})
      target_sources(tvx_all INTERFACE $<TARGET_OBJECTS:${whole}>)
    endif()
  endforeach()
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

# tvx_model_library(<identifier> MODEL <model object library>
#                   [RESULT_GENERATION] [EXTRA_EXPORTS <names...>])
# A model unit: the model's objects and the FMI layer linked whole, the layers
# below pulled as far as they are referenced, external libraries linked in
# statically. RESULT_GENERATION links internal result generation whole too.
# It exports the FMI functions of cmake/exports.cmake and the extra names
# given, nothing else.
function(tvx_model_library id)
  cmake_parse_arguments(ML "RESULT_GENERATION" "MODEL" "EXTRA_EXPORTS" ${ARGN})
  get_property(deps GLOBAL PROPERTY TVX_LINK_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(exports ${TVX_FMI2_EXPORTS} ${ML_EXTRA_EXPORTS})
  set(script ${CMAKE_BINARY_DIR}/exports/${id}.map)
  list(JOIN exports ";\n    " export_lines)
  file(WRITE ${script}.in "{\n  global:\n    ${export_lines};\n  local:\n    *;\n};\n")
  configure_file(${script}.in ${script} COPYONLY)

  add_library(${id} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${id} PROPERTIES PREFIX "" OUTPUT_NAME ${id}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  tvx_static_deps(static_deps ${deps})
  # An exported name defined in a static layer is pulled in by asking for it.
  set(undefined)
  foreach(name ${ML_EXTRA_EXPORTS})
    list(APPEND undefined "LINKER:-u,${name}")
  endforeach()
  # The static layers and archives in one group: the link order of the layers
  # does not matter then.
  get_property(layers GLOBAL PROPERTY TVX_LAYERS)
  list(FILTER layers EXCLUDE REGEX "^tvx_(model_.*|fmi|results)$")
  set(whole ${ML_MODEL} tvx_fmi)
  if(ML_RESULT_GENERATION)
    list(APPEND whole tvx_results)
  endif()
  target_link_libraries(${id} PRIVATE ${whole}
    -Wl,--start-group ${layers} ${static_deps} -Wl,--end-group pthread dl m)
  target_link_options(${id} PRIVATE ${undefined} -Wl,--version-script=${script} -Wl,--no-undefined)
  set_property(TARGET ${id} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# tvx_add_test(<name> <sources...> [LIBS <libs...>])
function(tvx_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} tvx_all GTest::gtest GTest::gtest_main pthread dl)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TVX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
