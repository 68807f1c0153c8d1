#ifndef TVX_FMI_FMU_STATE_SERIALIZE_H
#define TVX_FMI_FMU_STATE_SERIALIZE_H

// FMU-state images: a snapshot's fields packed by tpl in the order of
// fmuStateFormat, the model data block as one binary block and the delay
// buffers' contents staged in the snapshot's delayScratch.

#include "fmi/component.h"
#include "formats/tpl/tpl.h"

extern const char fmuStateFormat[];
// The integrator's part of a Co-Simulation state, a second image after the
// state's own: version, history, input extrapolation (t0, on/off, derivatives,
// base values), outputs at the last step's start and their time, the run's
// right-hand-side and root-function evaluations, external and internal
// steps, then the other statistics.
extern const char integratorStateFormat[];

// A map over the snapshot's fields; block receives the address and size of
// the snapshot's data block. The snapshot's delayScratch must hold
// delayStagingLength() doubles. Null when tpl_map fails.
tpl_node* createTplMap(Component* snapshot, tpl_bin* block);

#endif
