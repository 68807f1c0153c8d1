# The mass-spring-damper model unit: lib/Pendra_Mass.so, exporting the FMI
# functions and the extras below, and fmu/Pendra_Mass.fmu, the archive an
# importer loads.
if(TARGET tvx_model_pendra_mass AND TARGET tvx_fmi)
  tvx_model_library(Pendra_Mass MODEL tvx_model_pendra_mass
    EXTRA_EXPORTS tarvexFMIPath fmiClockedStates tpl_map tpl_map_va tpl_pack tpl_unpack tpl_dump
                  tpl_load tpl_free tpl_gather tpl_peek tpl_jot tpl_Alen tpl_hook calc_field_addr)
  include(${CMAKE_SOURCE_DIR}/cmake/fmu.cmake)
  tvx_fmu(Pendra_Mass MODEL tvx_model_pendra_mass)
endif()
