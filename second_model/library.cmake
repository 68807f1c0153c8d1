# The mass-spring-damper model unit: lib/Pendra_Mass.so, exporting exactly the
# symbols of its version script, and fmu/Pendra_Mass.fmu, the archive an
# importer loads.
if(TARGET tvx_model_pendra)
  tvx_model_library(Pendra_Mass
    VERSION_SCRIPT ${CMAKE_SOURCE_DIR}/second_model/Pendra_Mass.map
    OBJECTS tvx_model_pendra)
  include(${CMAKE_SOURCE_DIR}/cmake/fmu.cmake)
  tvx_fmu(Pendra_Mass OBJECTS tvx_model_pendra)
endif()
