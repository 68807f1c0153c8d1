#ifndef TVX_RUNTIME_STRING_SLOTS_H
#define TVX_RUNTIME_STRING_SLOTS_H

// The model's string variables, kept in the slots of its data block
// (didStringSlotSize bytes each: 499 characters and a NUL). A null block means
// the template.

struct Did;

// Kept for generated code: the slots are found from the model's layout, so
// there is no pointer table to fill. Returns 0.
int initDidStringPointers(Did* did);

// Stores text in slot index; returns the number of characters stored. A new
// text marks the block's eventChanged; a text beyond 499 characters is cut
// and reported; an index outside the slots is reported and changes nothing.
int setDidString(Did* did, const char* text, int index);
int setDidString2(Did* did, const char* text, int index, int spare);

// Stores the elements of a string array (dims: ndims sizes) in the slots
// start, start + 1, ...; returns the element count, or 0 after reporting an
// array that does not fit.
int setDidStringArray(Did* did, int ndims, const int* dims, const char* const* texts, int start);
int setDidStringArray2(Did* did, int ndims, const int* dims, const char* const* texts, int start, int spare);

// The text of slot index; "" outside the slots.
const char* getDidString(Did* did, int index);

#endif
