/*
 * Holds the texts passed to TarvexAssert when a pool refuses a request: one each for the real,
 * integer, dimension and string pools, and one for the text pool. Each is an inline constexpr
 * pointer, so every file that includes this header shares the same definition.
 */
#ifndef TVX_RUNTIME_POOL_MESSAGES_H
#define TVX_RUNTIME_POOL_MESSAGES_H

// Messages of an exhausted pool, shared by the temporary and permanent pools.

inline constexpr const char* poolRealMessage =
    "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can change the memory size by setting the variable "
    "Advanced.RealBufferSize.";
inline constexpr const char* poolIntegerMessage =
    "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in "
    "korvan/source/matrixop.";
inline constexpr const char* poolSizeMessage =
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, "
    "or uninitialized variables.\nYou can increase the size of 'Sizebuffer' in "
    "korvan/source/matrixop.";
inline constexpr const char* poolStringMessage =
    "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
    "korvan/source/matrixop.";
// The same text that ModelicaAllocateString reports on exhaustion.
inline constexpr const char* poolTextMessage = "Room to allocate string";

#endif
