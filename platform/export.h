#ifndef TVX_PLATFORM_EXPORT_H
#define TVX_PLATFORM_EXPORT_H

// Marks a function that a model library may export. Everything else is built
// with hidden visibility; each library's version script decides which of the
// marked functions it really exports.
#define TVX_EXPORT __attribute__((visibility("default")))

#endif
