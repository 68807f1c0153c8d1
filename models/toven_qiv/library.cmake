# The cleaning-machine model unit: lib/TOVEN_QIV.so, exporting the FMI
# functions and nothing else.
if(TARGET tvx_model_toven_qiv AND TARGET tvx_fmi)
  tvx_model_library(TOVEN_QIV MODEL tvx_model_toven_qiv)
endif()
