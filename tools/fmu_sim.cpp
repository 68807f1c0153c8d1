// fmu_sim: loads a model library, simulates it in Model Exchange with CVODE
// (tools/cvode_driver.h) or the fixed-step scheme of tools/me_driver.h, or in
// Co-Simulation with the library's own integrator through tools/cs_driver.h,
// optionally under an input schedule, and writes chosen variables as CSV.

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cs_driver.h"
#include "tools/cvode_driver.h"
#include "tools/fmi2_importer.h"
#include "tools/fmu_sim_archive.h"
#include "tools/input_schedule.h"
#include "tools/me_driver.h"
#include "tools/progress_line.h"

namespace {

// Printed to standard output for --help with exit status 0, and to standard error after every
// usage error.
const char* const kUsage =
    "usage: fmu_sim [options] LIBRARY|FMU\n"
    "An FMU (a .fmu archive) is unpacked into a temporary folder; its model description\n"
    "gives the GUID, the state and event-indicator counts, the resources folder and the\n"
    "variable names, which may stand for REF.\n"
    "  --guid TEXT        GUID the library must have (required for a library)\n"
    "  --cosim            simulate in Co-Simulation: one fmi2DoStep per output interval,\n"
    "                     integrated by the library (--solver, --step, --states, --indicators unused)\n"
    "  --solver NAME      Model Exchange integrator: cvode (default: SUNDIALS' CVODE, BDF with\n"
    "                     Newton iteration and root finding on the event indicators) or rk4\n"
    "                     (classical Runge-Kutta with the fixed step --step)\n"
    "  --tolerance TOL    relative tolerance: of CVODE (default 1e-5), or in Co-Simulation of the\n"
    "                     library's integrator (default: the library's own)\n"
    "  --input FILE       input schedule: a CSV file with the header \"time,NAME,...\" (inputs by\n"
    "                     name or REF) and one row of a time and the inputs' values per line;\n"
    "                     '#' starts a comment line; two rows at one time make a jump\n"
    "  --interpolation K  how the schedule goes between its rows: constant (default) or linear\n"
    "  --progress         show the simulated time on standard error (default: when it is a\n"
    "                     terminal)\n"
    "  --states N         number of continuous states (default 0; an FMU's from its description)\n"
    "  --indicators N     number of event indicators (default 0; likewise)\n"
    "  --start T          start time (default 0)\n"
    "  --stop T           stop time (default 1)\n"
    "  --step H           integration step of rk4 (default 1e-3)\n"
    "  --interval DT      output interval (default 0.01; with rk4 a multiple of the step)\n"
    "  --set REF=VALUE    Real value set before initialisation (repeatable)\n"
    "  --var NAME=REF     variable written as column NAME (repeatable); with an FMU,\n"
    "                     --var NAME writes the variable NAME\n"
    "  --out FILE         CSV file to write (default: standard output)\n"
    "  --instance NAME    instance name (default \"fmu_sim\")\n"
    "  --resources URI    resource location handed to fmi2Instantiate\n"
    "  --log              switch the library's logging on\n"
    "REF is a value reference, as a number (0x14000000) or in array notation:\n"
    "X[i] state, F[i] derivative, Y[i] output, U[i] input, W[i] auxiliary, DP[i] parameter.\n";

// Gives the word shown in brackets before each log message. Any status outside the five named
// ones, fmi2Pending included, prints as "pending".
const char* statusName(fmi2Status status) {
  switch (status) {
    case fmi2OK: return "ok";
    case fmi2Warning: return "warning";
    case fmi2Discard: return "discard";
    case fmi2Error: return "error";
    case fmi2Fatal: return "fatal";
    default: return "pending";
  }
}

// The progress line of the run, ended before a message of the library.
ProgressLine* activeProgress = nullptr;

// The library hands its text as a format with every '%' doubled.
void printLogger(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status, fmi2String,
                 fmi2String message, ...) {
  // vsnprintf cuts a longer message to 4095 characters plus the terminator, and a null message
  // formats as empty. Formatting with the variadic arguments turns each doubled '%' back into one.
  char text[4096];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  // activeProgress stays null until main sets it just before the run starts.
  progressEnd(activeProgress);
  // The line reads, for example, "[warning] fmu_sim: text"; a null instance name leaves that part
  // empty.
  fprintf(stderr, "[%s] %s: %s\n", statusName(status), instanceName ? instanceName : "", text);
}

// calloc zeroes the memory the library asks for. It is paired with free in the callbacks that main
// builds.
void* allocate(size_t count, size_t size) { return calloc(count, size); }

// The whole text must be consumed: "1e-3" passes, while "1e-3s" and "" are refused.
bool parseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = strtod(text, &end);
  return end != text && *end == '\0';
}

// strtoul would accept "-1" and wrap it to the largest unsigned long, so a leading '-' is refused
// explicitly.
bool parseCount(const char* text, size_t* value) {
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') return false;
  *value = v;
  return true;
}

// Exit status 2 marks bad usage, as opposed to status 1, which main returns when loading,
// simulating or writing fails.
int usageError(const std::string& why) {
  fprintf(stderr, "fmu_sim: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Resolves the schedule's column names: value references as they are, names
// through the model description, where they must be inputs.
bool resolveSchedule(const FmuDescription* d, InputSchedule* schedule, std::string* error) {
  // Each column is first tried as a value reference, so a header such as "U[0]" or "12" is taken
  // as a reference even if the model description has a variable of that name.
  for (size_t i = 0; i < schedule->names.size(); ++i) {
    const std::string& name = schedule->names[i];
    if (fmi2ParseReference(name, &schedule->references[i])) continue;
    const FmuVariable* v = d ? d->find(name) : nullptr;
    // With no model description, as when a plain library was given, only value references can name
    // a column.
    if (!d) {
      *error = schedule->source + ": \"" + name + "\" is no value reference (variable names need an .fmu)";
      return false;
    }
    if (!v || v->type != "Real") {
      *error = schedule->source + ": the model description has no Real variable \"" + name + "\"";
      return false;
    }
    // Only variables with causality "input" may be driven by the schedule; a Real output or
    // parameter named in the header is refused.
    if (v->causality != "input") {
      *error = schedule->source + ": \"" + name + "\" is not an input of the model";
      return false;
    }
    schedule->references[i] = v->valueReference;
  }
  return true;
}

}  // namespace

// Reads the options, opens the FMU if one was given, resolves variable names, and reads the input
// schedule. It then checks the settings, loads the library, runs one of the three drivers and
// writes the CSV. Exit status is 0 on success, 1 when a run or the output fails and 2 for bad
// usage or a bad schedule.
int main(int argc, char** argv) {
  MeRunSettings settings;
  settings.instanceName = "fmu_sim";
  bool coSimulation = false, useCvode = true, linear = false;
  // Progress display is on by default when standard error is a terminal. --progress can force it
  // on, but no option turns it off.
  bool progress = isatty(STDERR_FILENO) != 0;
  // 0.0 means no tolerance was given, since --tolerance accepts only positive values; the drivers
  // then use their own defaults.
  double tolerance = 0.0;
  std::string schedulePath;
  // Holds one column header per --var, in the same order as settings.outputs, so header and values
  // line up.
  std::vector<std::string> names;
  // Records the options whose references are still variable names. They are resolved by
  // simResolveNames once it is known whether there is a model description.
  std::vector<SimNamedReference> named;
  std::string library, outPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--log") {
      settings.loggingOn = true;
      continue;
    }
    if (arg == "--cosim") {
      coSimulation = true;
      continue;
    }
    if (arg == "--progress") {
      progress = true;
      continue;
    }
    // Any argument not starting with "--" is taken as the library, so a single-dash argument other
    // than -h becomes a library path.
    if (arg.compare(0, 2, "--") != 0) {
      if (!library.empty()) return usageError("more than one library given");
      library = arg;
      continue;
    }
    // Every remaining option consumes the next argument as its value, even when that argument
    // starts with "--".
    if (i + 1 >= argc) return usageError(arg + " needs a value");
    const char* value = argv[++i];
    bool ok = true;
    if (arg == "--guid") {
      settings.guid = value;
    } else if (arg == "--states") {
      ok = parseCount(value, &settings.nStates);
    } else if (arg == "--indicators") {
      ok = parseCount(value, &settings.nEventIndicators);
    } else if (arg == "--start") {
      ok = parseNumber(value, &settings.startTime);
    } else if (arg == "--stop") {
      ok = parseNumber(value, &settings.stopTime);
    } else if (arg == "--step") {
      ok = parseNumber(value, &settings.step);
    } else if (arg == "--interval") {
      ok = parseNumber(value, &settings.outputInterval);
    } else if (arg == "--tolerance") {
      ok = parseNumber(value, &tolerance) && tolerance > 0.0;
    } else if (arg == "--solver") {
      ok = std::string(value) == "cvode" || std::string(value) == "rk4";
      // useCvode is assigned even for an unknown name, but ok is then false and the run stops with
      // a usage error.
      useCvode = std::string(value) == "cvode";
    } else if (arg == "--input") {
      schedulePath = value;
    } else if (arg == "--interpolation") {
      ok = std::string(value) == "constant" || std::string(value) == "linear";
      linear = std::string(value) == "linear";
    } else if (arg == "--out") {
      outPath = value;
    } else if (arg == "--instance") {
      settings.instanceName = value;
    } else if (arg == "--resources") {
      settings.resourceLocation = value;
    } else if (arg == "--set" || arg == "--var") {
      std::string pair = value;
      size_t eq = pair.find('=');
      // "--var NAME" writes the variable NAME under its own name.
      if (eq == std::string::npos && arg == "--var") {
        // For example, "--var speed" becomes "speed=speed", with eq = 5, left "speed" and right
        // "speed".
        eq = pair.size();
        pair += "=" + pair;
      }
      if (eq == std::string::npos) return usageError(arg + " expects A=B, got " + pair);
      std::string left = pair.substr(0, eq), right = pair.substr(eq + 1);
      fmi2ValueReference vr = 0;
      if (arg == "--set") {
        double v = 0.0;
        // For "--set DP[2]=0.5", left "DP[2]" is the reference and 0.5 the value. The current
        // count of realInputs is passed to simReference along with the pair.
        ok = simReference(left, true, settings.realInputs.size(), &vr, &named) && parseNumber(right.c_str(), &v);
        settings.realInputs.emplace_back(vr, v);
      } else {
        // The column name goes unquoted into the CSV header, so commas, quotes and newlines are
        // refused in it.
        ok = !left.empty() && left.find_first_of(",\"\n") == std::string::npos &&
             simReference(right, false, settings.outputs.size(), &vr, &named);
        names.push_back(left);
        settings.outputs.push_back(vr);
      }
    } else {
      return usageError("unknown option " + arg);
    }
    if (!ok) return usageError(std::string("bad value for ") + arg + ": " + value);
  }
  if (library.empty()) return usageError("no library given");
  std::string error;
  OpenedFmu fmu;
  // The destructor runs on every return from main and calls fmuClose, which removes the temporary
  // folder. When no FMU was opened, the folder is empty and nothing is removed.
  struct Unpacked {
    OpenedFmu* fmu;
    ~Unpacked() { fmuClose(fmu); }
  } unpacked{&fmu};
  if (simIsArchive(library)) {
    if (!simOpenArchive(library, coSimulation, &settings, &fmu, &error)) {
      fprintf(stderr, "fmu_sim: %s\n", error.c_str());
      return 1;
    }
    // From here on, the library path is the .so unpacked into the temporary folder.
    library = fmu.libraryPath;
  }
  // A non-empty folder means an FMU was opened; a plain library leaves the description null.
  const FmuDescription* description = fmu.folder.empty() ? nullptr : &fmu.description;
  // Names are resolved only after the archive is opened, because options given before the FMU path
  // can already use variable names.
  if (!simResolveNames(description, named, &settings, &error)) return usageError(error);
  InputSchedule schedule;
  if (!schedulePath.empty()) {
    if (!scheduleRead(schedulePath, linear, &schedule, &error) || !resolveSchedule(description, &schedule, &error)) {
      fprintf(stderr, "fmu_sim: %s\n", error.c_str());
      return 2;
    }
    // The schedule is a local of main and outlives the run that reads it through this pointer.
    settings.schedule = &schedule;
  }
  // The GUID is checked only after the archive is opened, since an FMU's model description can
  // supply it.
  if (settings.guid.empty()) return usageError("--guid is required");
  // The negated comparisons also refuse NaN values. A stop time equal to the start time is
  // allowed.
  if (!(settings.step > 0.0) || !(settings.outputInterval > 0.0) || !(settings.stopTime >= settings.startTime))
    return usageError("step and interval must be positive and the stop time not before the start time");

  // A library path without a slash would be searched on the loader's path.
  if (library.find('/') == std::string::npos) library = "./" + library;
  Fmi2Api api;
  if (!fmi2Load(&api, library, &error)) {
    fprintf(stderr, "fmu_sim: %s\n", error.c_str());
    return 1;
  }
  // In FMI 2.0 order, these are the logger, allocateMemory and freeMemory callbacks, followed by
  // no stepFinished callback and no component environment.
  fmi2CallbackFunctions callbacks = {printLogger, allocate, free, nullptr, nullptr};
  ProgressLine line;
  line.enabled = progress;
  line.startTime = settings.startTime;
  line.stopTime = settings.stopTime;
  // The same progress line is reached by the drivers through the settings and by printLogger
  // through activeProgress.
  settings.progress = &line;
  activeProgress = &line;
  settings.tolerance = tolerance;
  MeRunResult result;
  bool ok;
  if (coSimulation) {
    CsRunSettings cs;
    cs.instanceName = settings.instanceName;
    cs.guid = settings.guid;
    cs.resourceLocation = settings.resourceLocation;
    cs.loggingOn = settings.loggingOn;
    cs.tolerance = tolerance;
    cs.startTime = settings.startTime;
    cs.stopTime = settings.stopTime;
    // In Co-Simulation, one communication step spans one output interval; the --step size and the
    // state and indicator counts are not passed on.
    cs.communicationStep = settings.outputInterval;
    cs.realInputs = settings.realInputs;
    cs.outputs = settings.outputs;
    cs.schedule = settings.schedule;
    cs.progress = settings.progress;
    ok = runCoSimulation(api, cs, &callbacks, &result);
  } else if (useCvode) {
    ok = runModelExchangeCvode(api, settings, &callbacks, &result);
  } else {
    ok = runModelExchange(api, settings, &callbacks, &result);
  }
  // The progress line is ended before any error message, so that message starts on its own line.
  progressEnd(&line);
  // The library is unloaded before the CSV is written; by then the values already sit in result.
  fmi2Unload(&api);
  if (!ok) fprintf(stderr, "fmu_sim: simulation failed: %s\n", result.error.c_str());
  // A failed run still leaves the rows it reached.
  if (!ok && result.times.empty()) return 1;

  // Output goes to standard output unless --out names a file.
  FILE* out = stdout;
  if (!outPath.empty()) {
    out = fopen(outPath.c_str(), "w");
    if (!out) {
      fprintf(stderr, "fmu_sim: cannot write %s: %s\n", outPath.c_str(), strerror(errno));
      return 1;
    }
  }
  // The header row is "time" followed by the --var names, for example "time,speed,Y[0]".
  fputs("time", out);
  for (const std::string& name : names) fprintf(out, ",%s", name.c_str());
  fputc('\n', out);
  for (size_t r = 0; r < result.times.size(); ++r) {
    // %.17g prints enough digits for each double to read back to the same value.
    fprintf(out, "%.17g", result.times[r]);
    // Each row holds one value per entry of settings.outputs, in the order of the header columns.
    for (double v : result.rows[r]) fprintf(out, ",%.17g", v);
    fputc('\n', out);
  }
  // fclose flushes buffered data, so a write error may surface only there; standard output itself
  // is not closed.
  bool written = !ferror(out);
  if (out != stdout) written = (fclose(out) == 0) && written;
  if (!written) {
    fprintf(stderr, "fmu_sim: writing %s failed\n", outPath.empty() ? "standard output" : outPath.c_str());
    return 1;
  }
  // A failed run that still produced rows writes them first and then exits with status 1.
  // result.times is not empty here, because an empty result has already returned.
  if (!ok) {
    fprintf(stderr, "fmu_sim: %s holds the rows up to t = %.17g\n",
            outPath.empty() ? "the output" : outPath.c_str(), result.times.back());
    return 1;
  }
  // A run the model itself terminated still counts as a success with exit status 0; the notice
  // only reports the time at which it stopped.
  if (result.terminatedByModel) fprintf(stderr, "fmu_sim: the model terminated the simulation at t = %.17g\n",
                                        result.times.back());
  return 0;
}
