// Declared start values of the states and inputs and declared state nominals.
// The initial equations overwrite most start values; these are the first
// guess an importer sees after instantiation.

#include <stddef.h>

#include "models/toven_qiv/model_data.h"
#include "models/toven_qiv/model_tables.h"

namespace toven {

const StateDeclaration stateDeclarations[nx] = {
    {0, 0},            // X[0]
    {0, 0},            // X[1]
    {297.15, 300},     // cleaningChamber.volume_moist_air.medium.T
    {297.15, 300},     // cleaningChamber.volume_water.medium.T
    {297.15, 300},     // cleaningChamber.machineWall.heatCapacitor.T
    {297.15, 300},     // tank.machineWall.heatCapacitor.T
    {297.15, 300},     // tank.tank.medium.T
    {300, 300},        // tank.idealPump.volume.medium.T
    {0, 100000},       // heatExchanger.pipe.mediums[1].p
    {0, 100000},       // heatingRegister.pipe4.mediums[1].p
    {297.15, 300},     // heatingRegister.pipe4.mediums[1].T
    {297.15, 300},     // exhaustAirSystem.fan.heatCapacity.T
    {0, 0},            // X[12], selected at run time
    {0, 0},            // X[13], selected at run time
};

namespace {

// A null array is skipped value by value.
void declareStates(double* X, double* nominals, int first, int last) {
  for (int i = first; i <= last; ++i) {
    if (X) X[i] = stateDeclarations[i].start;
    if (nominals) nominals[i] = stateDeclarations[i].nominal;
  }
}

}  // namespace

void declare__1(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare) {
  (void)DP, (void)strings, (void)QiErr, (void)flag, (void)spare;
  declareStates(X, nominals, 9, 11);
  if (U)
    for (int i = 0; i < nu; ++i) U[i] = 0;
  declareStates(X, nominals, 12, 13);
}

void declare__0(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare) {
  declareStates(X, nominals, 0, 8);
  declare__1(X, DP, U, nominals, strings, QiErr, flag, spare);
}

}  // namespace toven
