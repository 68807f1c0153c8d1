#ifndef TVX_FORMATS_MATFILE_ATRAJ_H
#define TVX_FORMATS_MATFILE_ATRAJ_H

// Trajectories: named signals over time, stored as a matrix file of class
// "Atrajectory" 1.1 holding "name", "description", "dataInfo" and the data
// matrices "data_1", "data_2" ... One data matrix may be written row by row
// while a simulation runs.
//
// Ownership: a trajectory owns the names of its matrices, the array of its
// data matrices, its class description and its evaluation helper (all on the
// C heap). The element storage its matrices point at belongs to whoever put
// it there; nothing here frees it.

#include "formats/matfile/amat_types.h"
#include "formats/matfile/amat_write.h"

// Two owned buffers of trajectory evaluation (unused here, freed when set).
struct AtrajEvaluationHelper {
  void* first;
  void* second;
};

struct Atrajectory {
  char* classDescription;  // description row of the class matrix; null for none
  int nData;
  AmatMatrix name;         // charMatrix, one row per signal; row 0 the abscissa
  AmatMatrix description;  // charMatrix, one row per signal
  AmatMatrix info;         // "dataInfo": integerMatrix, signals x 4
  AmatMatrix* data;        // nData matrices "data_1" ...
  AtrajEvaluationHelper* evaluationHelper;
};

// Element type of the data matrices.
enum AtrajDataKind {
  atrajRealData = 0,
  atrajDoubleData = 1,
  atrajRealRowData = 2,
  atrajDoubleRowData = 3,
};

// 0, or 1 after a failure (the record is then freed); a null record: 0, and
// nothing is done.
int atrajInit(Atrajectory* traj, int nData, int kind);
// Gives a trajectory without data matrices nDataNew of them; 0 or 1.
int atrajResize(Atrajectory* traj, int nDataNew, int kind);
void atrajFree(Atrajectory* traj);

// Writes the class matrix, "name", "description", "dataInfo" and the data
// matrices before index, then starts data matrix index row-wise (index < 0
// or >= nData: writes them all and closes the file). format 0 text, 1 binary.
// With 0 < index < nData the end-value patch of the file is armed. 0 or 1;
// a failure closes the file.
int atrajPutOpen(const char* fileName, Atrajectory* traj, int index, int format,
                 AmatPutFile* file);
int atrajPutRow(AmatPutFile* file, const void* row);
// Ends the row-wise matrix, writes the data matrices after index and closes
// the file in every case. The data matrices up to index keep only their
// names afterwards. 0 or 1.
int atrajPutClose(AmatPutFile* file, Atrajectory* traj, int index);

#endif
