#ifndef TVX_TOOLS_FMU_SIM_ARCHIVE_H
#define TVX_TOOLS_FMU_SIM_ARCHIVE_H

// fmu_sim's side of FMU archives: an argument naming a .fmu is unpacked and
// read (tools/fmu_open.h), the library, GUID, state and event-indicator
// counts and the resources URI come from it, and variables may be named as
// the model description names them.

#include <string>
#include <vector>

#include "tools/fmi2_importer.h"
#include "tools/fmu_open.h"
#include "tools/me_driver.h"

// A reference given by variable name: --set (input) or --var (output) number
// position, resolved once the model description is read.
struct SimNamedReference {
  std::string name;
  bool input;
  size_t position;
};

inline bool simIsArchive(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".fmu") == 0;
}

// Parses REF as a number or in array notation; any other non-empty text is
// taken as a variable name for later resolution.
inline bool simReference(const std::string& text, bool input, size_t position, fmi2ValueReference* vr,
                         std::vector<SimNamedReference>* named) {
  if (fmi2ParseReference(text, vr)) return true;
  if (text.empty()) return false;
  *vr = 0;
  named->push_back({text, input, position});
  return true;
}

// Opens the archive for the wanted interface kind and takes from it what the
// command line did not give. On failure returns false with the reason.
inline bool simOpenArchive(const std::string& archive, bool coSimulation, MeRunSettings* s, OpenedFmu* fmu,
                           std::string* error) {
  if (!fmuOpen(archive, coSimulation, fmu, error)) return false;
  if (s->guid.empty()) s->guid = fmu->description.guid;
  if (s->resourceLocation.empty()) s->resourceLocation = fmu->resourceUri;
  s->nStates = fmu->description.numberOfContinuousStates();
  s->nEventIndicators = fmu->description.numberOfEventIndicators;
  return true;
}

// Replaces named references by the value references of the description
// (null when no archive was given).
inline bool simResolveNames(const FmuDescription* d, const std::vector<SimNamedReference>& named, MeRunSettings* s,
                            std::string* error) {
  for (const SimNamedReference& n : named) {
    fmi2ValueReference vr = 0;
    if (!d) {
      *error = "\"" + n.name + "\" is no value reference (variable names need an .fmu)";
      return false;
    }
    if (!fmuFindReference(*d, n.name, &vr)) {
      *error = "the model description has no Real variable \"" + n.name + "\"";
      return false;
    }
    if (n.input)
      s->realInputs[n.position].first = vr;
    else
      s->outputs[n.position] = vr;
  }
  return true;
}

#endif
