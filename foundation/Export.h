#pragma once

// The library is built with hidden visibility; VELMORA_EXPORT marks what belongs to the add-in's
// exported interface (the host entry points and the foundation library).
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_EXPORT __attribute__((visibility("default")))
#else
#define VELMORA_EXPORT
#endif
