/*
 * Parses a model description with libxml2 into an FmuDescription. fmuReadModelDescription parses
 * the file and hands the root element to readDocument, which walks the root's children once and
 * fills in the interface kinds, default experiment, unit names and variables. ModelStructure is
 * only remembered during that walk and read afterwards, so its indices can be checked against the
 * final variable count whatever the element order. Attribute values are kept as text; only counts,
 * value references, derivative indices and structure indices are validated. Every failure returns
 * false with a message that starts with the path.
 */
#ifndef TVX_TOOLS_MODEL_DESCRIPTION_READER_H
#define TVX_TOOLS_MODEL_DESCRIPTION_READER_H

// Reading an FMI 2.0 modelDescription.xml with libxml2: what an importer
// needs to load and drive the unit (identifiers, GUID, counts, capability
// flags, the default experiment, the variables and the model structure).
// The file is outside input: no network access and no external entities.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fmi/fmi2_types.h"

// Filled from the attributes of one ScalarVariable and of its first element child.
struct FmuVariable {
  std::string name;
  fmi2ValueReference valueReference = 0;
  std::string description, causality, variability, initial;
  std::string type;  // "Real", "Integer", "Boolean", "String", "Enumeration"
  bool hasStart = false;
  // Kept as text so that every type can be held; hasStart tells an absent start from an empty one.
  std::string start;   // as written
  int derivative = 0;  // 1-based index of the state of a derivative; 0: none
  bool hasNominal = false;
  // Stays 1.0 when no nominal is given. When one is given, it is parsed with strtod without
  // checking.
  double nominal = 1.0;
  std::string unit;  // empty: none
};

// present is set when the element appears. A second element of the same kind adds its attributes
// to the same map.
struct FmuInterfaceKind {
  bool present = false;
  std::map<std::string, std::string> attributes;  // modelIdentifier and the capability flags
  std::string identifier() const {
    auto it = attributes.find("modelIdentifier");
    return it == attributes.end() ? std::string() : it->second;
  }
  // Only the exact text "true" counts; an absent attribute, "1" or "TRUE" reads as false.
  bool flag(const std::string& name) const {
    auto it = attributes.find(name);
    return it != attributes.end() && it->second == "true";
  }
};

struct FmuDescription {
  std::string fmiVersion, modelName, guid;
  unsigned numberOfEventIndicators = 0;
  FmuInterfaceKind modelExchange, coSimulation;
  std::map<std::string, std::string> defaultExperiment;
  std::vector<std::string> units;  // the names UnitDefinitions defines
  std::vector<FmuVariable> variables;
  // 1-based indices into variables.
  std::vector<int> outputs, derivatives, initialUnknowns;

  // Counts the Derivatives entries of ModelStructure, one per continuous state.
  size_t numberOfContinuousStates() const { return derivatives.size(); }
  // Linear search that returns the first variable with this name, or nullptr.
  const FmuVariable* find(const std::string& name) const {
    for (const FmuVariable& v : variables)
      if (v.name == name) return &v;
    return nullptr;
  }
};

namespace model_description_detail {

// Copies the value out of libxml2's buffer and frees that buffer. A missing attribute gives an
// empty string with *present set to false, which is how callers tell absent from empty.
inline std::string attribute(xmlNode* node, const char* name, bool* present = nullptr) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (present) *present = value != nullptr;
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Matches element nodes only, by exact local name; text and comment nodes never match.
inline bool is(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The digit test rejects what strtoul would otherwise accept: leading spaces, signs and empty
// text. errno catches overflow. For example, "12" with max 10 is rejected, and the result is
// stored only on success.
inline bool parseUnsigned(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

inline void readAttributes(xmlNode* node, std::map<std::string, std::string>* out) {
  for (xmlAttr* a = node->properties; a; a = a->next) {
    // With the last argument set to 1, entity references in the value are substituted, and an
    // attribute's text pieces are joined into one string.
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    (*out)[reinterpret_cast<const char*>(a->name)] = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
  }
}

// Accepts indices from 1 to variableCount, so "0", or "5" with four variables, stops the read.
// Other children, such as whitespace text, are skipped, and dependency attributes are not read.
inline bool readUnknowns(xmlNode* list, size_t variableCount, std::vector<int>* out, std::string* error) {
  for (xmlNode* u = list->children; u; u = u->next) {
    if (!is(u, "Unknown")) continue;
    unsigned long index = 0;
    if (!parseUnsigned(attribute(u, "index"), variableCount, &index) || index == 0) {
      *error = std::string("ModelStructure/") + reinterpret_cast<const char*>(list->name) +
               ": index outside the variables";
      return false;
    }
    out->push_back(static_cast<int>(index));
  }
  return true;
}

inline bool readDocument(xmlNode* root, FmuDescription* d, std::string* error) {
  if (!root || !is(root, "fmiModelDescription")) {
    *error = "the root element is not fmiModelDescription";
    return false;
  }
  d->fmiVersion = attribute(root, "fmiVersion");
  d->modelName = attribute(root, "modelName");
  d->guid = attribute(root, "guid");
  bool present = false;
  std::string indicators = attribute(root, "numberOfEventIndicators", &present);
  unsigned long count = 0;
  // A missing count leaves 0, while a present one must be a digit string no greater than 0xFFFFFF.
  if (present && !parseUnsigned(indicators, 0xFFFFFFul, &count)) {
    *error = "numberOfEventIndicators is not a count";
    return false;
  }
  d->numberOfEventIndicators = static_cast<unsigned>(count);
  xmlNode* structure = nullptr;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (is(n, "ModelExchange") || is(n, "CoSimulation")) {
      FmuInterfaceKind* kind = is(n, "ModelExchange") ? &d->modelExchange : &d->coSimulation;
      kind->present = true;
      readAttributes(n, &kind->attributes);
    } else if (is(n, "DefaultExperiment")) {
      readAttributes(n, &d->defaultExperiment);
    } else if (is(n, "UnitDefinitions")) {
      for (xmlNode* u = n->children; u; u = u->next)
        if (is(u, "Unit")) d->units.push_back(attribute(u, "name"));
    } else if (is(n, "ModelStructure")) {
      // Processed after the loop, once all variables are known.
      structure = n;
    } else if (is(n, "ModelVariables")) {
      for (xmlNode* v = n->children; v; v = v->next) {
        if (!is(v, "ScalarVariable")) continue;
        FmuVariable var;
        var.name = attribute(v, "name");
        unsigned long vr = 0;
        if (var.name.empty() || !parseUnsigned(attribute(v, "valueReference"), 0xFFFFFFFFul, &vr)) {
          *error = "ScalarVariable " + std::to_string(d->variables.size() + 1) +
                   " lacks a name or a valid valueReference";
          return false;
        }
        var.valueReference = static_cast<fmi2ValueReference>(vr);
        var.description = attribute(v, "description");
        var.causality = attribute(v, "causality");
        var.variability = attribute(v, "variability");
        var.initial = attribute(v, "initial");
        // Only the first element child, the type element, is read; the break skips any later ones.
        for (xmlNode* t = v->children; t; t = t->next) {
          if (t->type != XML_ELEMENT_NODE) continue;
          var.type = reinterpret_cast<const char*>(t->name);
          var.start = attribute(t, "start", &var.hasStart);
          var.unit = attribute(t, "unit");
          std::string nominal = attribute(t, "nominal", &var.hasNominal);
          if (var.hasNominal) var.nominal = strtod(nominal.c_str(), nullptr);
          std::string derivative = attribute(t, "derivative", &present);
          unsigned long index = 0;
          // The derivative is checked here only for form and nonzero value. Its upper bound is
          // checked after all variables have been read.
          if (present && (!parseUnsigned(derivative, 0xFFFFFFul, &index) || index == 0)) {
            *error = var.name + ": derivative is not a variable index";
            return false;
          }
          var.derivative = static_cast<int>(index);
          break;
        }
        d->variables.push_back(var);
      }
    }
  }
  // A derivative may name a variable that appears later, so the bound is checked only now, against
  // the full count.
  for (const FmuVariable& v : d->variables)
    if (v.derivative > static_cast<int>(d->variables.size())) {
      *error = v.name + ": derivative is not a variable index";
      return false;
    }
  if (structure) {
    for (xmlNode* n = structure->children; n; n = n->next) {
      // Children other than the three lists are ignored; a repeated list appends to the same
      // vector.
      std::vector<int>* list = is(n, "Outputs")           ? &d->outputs
                               : is(n, "Derivatives")     ? &d->derivatives
                               : is(n, "InitialUnknowns") ? &d->initialUnknowns
                                                          : nullptr;
      if (list && !readUnknowns(n, d->variables.size(), list, error)) return false;
    }
  }
  return true;
}

}  // namespace model_description_detail

// Reads the model description at path. On failure returns false with the
// reason in *error.
inline bool fmuReadModelDescription(const std::string& path, FmuDescription* d, std::string* error) {
  *d = FmuDescription();
  // *d has just been reset, so a failed read never leaves values from an earlier call.
  // XML_PARSE_NONET blocks network fetches, and the two quiet flags stop libxml2 from printing,
  // because the message is taken from xmlGetLastError instead.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    *error = "cannot parse " + path + (e && e->message ? std::string(": ") + e->message : std::string());
    while (!error->empty() && error->back() == '\n') error->pop_back();
    return false;
  }
  bool ok = model_description_detail::readDocument(xmlDocGetRootElement(doc), d, error);
  if (!ok) *error = path + ": " + *error;
  // readDocument copies every value into std::string, so the tree can be freed on both paths.
  xmlFreeDoc(doc);
  return ok;
}

#endif
