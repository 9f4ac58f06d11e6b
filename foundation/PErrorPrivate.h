#pragma once

#include <string>

// Payload of PError, shared by every copy of a record.
class PErrorPrivate {
  public:
    int code = 0;
    std::string message;
    std::string module;
    std::string method;
    int line = 0;
    std::string origin;
    int systemError = 0;
};
