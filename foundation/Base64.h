#pragma once

// Base64 with the standard alphabet and padding, no line breaks. The narrow forms treat
// std::string as bytes; the wide forms go through UTF-8.

#include <string>

#include "Export.h"

VELMORA_EXPORT std::string base64_encode(const std::string& bytes);
// Never fails: decoding stops at the first "=" or at the first character outside the alphabet
// (a blank or a line break included) and returns what stood before it. A final group of two or
// three characters gives one or two bytes; a single left-over character gives nothing.
VELMORA_EXPORT std::string base64_decode(const std::string& text);

VELMORA_EXPORT std::string raw2Base64(const std::string& bytes);
VELMORA_EXPORT std::string base642Raw(const std::string& text);
// Encodes the UTF-8 form of `text`.
VELMORA_EXPORT std::wstring raw2Base64(const std::wstring& text);
// Decodes and reads the bytes as UTF-8; whatever is not valid UTF-8 is dropped.
VELMORA_EXPORT std::wstring base642Raw(const std::wstring& text);
