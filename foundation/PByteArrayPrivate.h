#pragma once

#include <memory>

// Payload of PByteArray: the bytes and the cursor, shared by copies until one of them writes.
class PByteArrayPrivate {
  public:
    std::unique_ptr<unsigned char[]> data;  // null for an array made empty by a constructor
    unsigned long size = 0;
    unsigned long cursor = 0;
};
