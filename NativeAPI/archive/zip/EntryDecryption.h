#pragma once

// The decrypting unit of an entry's chain: between the window of its stored bytes and the
// decoder, it hands out the data as it was before encryption.
//
// The password is checked when the unit is made, before anything is written for the entry: by
// the traditional header's check byte, or by AES's verifier. A unit whose check fails carries
// EntryFault::WrongPassword from the start. The check lets through about 1 wrong password in 256
// (traditional) or 65,536 (AES); those fail later, at the CRC-32 or at the authentication code,
// which is checked when the data has been read to its end (complete()).

#include <memory>

#include "EntryData.h"
#include "EntryEncryption.h"
#include "crypto/SecretBytes.h"

// `encryption` is the record's (ZipCrypto or AES); `window` the entry's stored bytes, header and
// authentication code included. May throw std::bad_alloc.
std::unique_ptr<EntrySource> openDecryption(const DataWindow& window, const EntryRecord& record,
                                            const EntryEncryption& encryption,
                                            const EntryPassword& password, EntryBuffers& buffers);
