# The cleaning-machine model unit: lib/TOVEN_QIV.so, exporting the FMI
# functions and nothing else; it carries internal result generation.
if(TARGET tvx_model_toven_qiv AND TARGET tvx_fmi)
  if(TARGET tvx_results)
    tvx_model_library(TOVEN_QIV MODEL tvx_model_toven_qiv RESULT_GENERATION)
  else()
    tvx_model_library(TOVEN_QIV MODEL tvx_model_toven_qiv)
  endif()
endif()
