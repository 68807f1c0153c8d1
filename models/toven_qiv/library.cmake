# The cleaning-machine model unit: lib/TOVEN_QIV.so, exporting the FMI
# functions and nothing else; it carries internal result generation.
# fmu/TOVEN_QIV.fmu is the archive an importer loads.
if(TARGET tvx_model_toven_qiv AND TARGET tvx_fmi)
  if(TARGET tvx_results)
    tvx_model_library(TOVEN_QIV MODEL tvx_model_toven_qiv RESULT_GENERATION)
  else()
    tvx_model_library(TOVEN_QIV MODEL tvx_model_toven_qiv)
  endif()
  include(${CMAKE_SOURCE_DIR}/cmake/fmu.cmake)
  tvx_fmu(TOVEN_QIV MODEL tvx_model_toven_qiv)
endif()
