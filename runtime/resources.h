#ifndef TVX_RUNTIME_RESOURCES_H
#define TVX_RUNTIME_RESOURCES_H

// The resources directory in which model code finds its data files: the
// instance's own (from the resource location given at instantiation), else a
// process-wide one, found once beside the library: the folder "resources" two
// levels above the library's folder. Every directory ends with a separator.

struct Did;

enum {
  processResourcesSize = 1000,  // bytes of the process-wide directory
  blockResourcesSize = 1024     // bytes of a block's resourcesPath
};

// The directory for did (null: the process-wide one); "TarvexResources/"
// when none is known.
const char* tarvexGetResources(Did* did);

// Stores path as the block's directory, or process-wide for a null block; an
// empty or null path unsets it. A '/' is appended unless path ends in '/' or
// a backslash; a longer path is cut to fit.
void tarvexSetResources2(Did* did, const char* path);
void tarvexSetResources(const char* path);

#endif
