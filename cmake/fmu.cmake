# Packaging of model units as FMUs.
#
# tvx_fmu(<identifier> MODEL <model object library>)
# Writes fmu/<identifier>.fmu in the build folder: modelDescription.xml,
# binaries/linux64/<identifier>.so (the target <identifier> of
# tvx_model_library) and an empty resources/ folder. The model description
# comes from a generator linked with the same model objects as the library,
# so the two cannot disagree. Target <identifier>_fmu builds it (part of ALL).

set(TVX_FMU_PLATFORM linux64)

function(tvx_fmu id)
  cmake_parse_arguments(F "" "MODEL" "" ${ARGN})
  set(generator ${id}_model_description)
  add_executable(${generator} ${CMAKE_SOURCE_DIR}/tools/model_description_gen.cpp)
  target_include_directories(${generator} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${generator} PRIVATE ${F_MODEL} tvx_all)

  set(stage ${CMAKE_BINARY_DIR}/fmu/${id})
  set(archive ${CMAKE_BINARY_DIR}/fmu/${id}.fmu)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/binaries/${TVX_FMU_PLATFORM} ${stage}/resources
    COMMAND $<TARGET_FILE:${generator}> ${stage}/modelDescription.xml
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${id}> ${stage}/binaries/${TVX_FMU_PLATFORM}/${id}.so
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip modelDescription.xml binaries resources
    DEPENDS ${generator} ${id}
    COMMENT "Packaging ${id}.fmu"
    VERBATIM)
  add_custom_target(${id}_fmu ALL DEPENDS ${archive})
  set_property(TARGET ${id}_fmu PROPERTY TVX_FMU_FILE ${archive})
endfunction()
