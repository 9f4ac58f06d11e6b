#pragma once

#include <memory>

#include "Export.h"

class PByteArrayPrivate;

// A byte buffer with value semantics: copies share one payload (bytes and cursor) until one of
// them is about to change, and only that one then takes a private copy. The cursor is a position
// that ++ and -- move and that * and [] are relative to.
//
// Positions are not checked: cursor plus index must stay below size(), and * and [] must not be
// used on an empty array.
class VELMORA_EXPORT PByteArray {
  public:
    PByteArray();
    // The text's bytes and its terminating zero; `text` must not be null.
    explicit PByteArray(const char* text);
    // A copy of `size` bytes; size 0 gives an array without a block, like PByteArray().
    PByteArray(unsigned char* bytes, unsigned long size);
    // `size` bytes of `value`; size 0 gives an array without a block.
    PByteArray(unsigned char value, unsigned long size);
    PByteArray(const PByteArray& other);
    // Takes over other's payload and leaves other with an empty one of its own, so a moved-from
    // array stays usable (size 0, null data).
    PByteArray(PByteArray&& other) noexcept;
    ~PByteArray();

    // Shares other's payload; there is no separate move assignment.
    PByteArray& operator=(const PByteArray& other);

    // Compares the bytes (not the cursors).
    bool operator==(const PByteArray& other);

    // Gives this array a private payload when it shares one. A private copy of an empty shared
    // array gets a block of zero bytes, so its data() is not null.
    void detach();

    unsigned char* data();
    const unsigned char* data() const;
    const unsigned char* constData() const;
    unsigned long size() const;

    unsigned char& operator*();
    unsigned char& operator[](unsigned long index);
    unsigned char operator[](unsigned long index) const;

    // Both forms step the cursor (never past the last byte, never below 0) and return this array.
    PByteArray& operator++();
    PByteArray& operator++(int);
    PByteArray& operator--();
    PByteArray& operator--(int);

  private:
    std::shared_ptr<PByteArrayPrivate> d;
};
