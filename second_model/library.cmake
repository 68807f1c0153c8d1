# The mass-spring-damper model unit: lib/Pendra_Mass.so, exporting exactly the
# symbols of its version script.
if(TARGET tvx_model_pendra)
  tvx_model_library(Pendra_Mass
    VERSION_SCRIPT ${CMAKE_SOURCE_DIR}/second_model/Pendra_Mass.map
    OBJECTS tvx_model_pendra)
endif()
