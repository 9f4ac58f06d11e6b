#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>

class PLoggerPrivate {
  public:
    // True only for the file stream that the logger created; then `stream` is not null.
    bool ownsStream = false;
    std::mutex mutex;
    std::ostream* stream = nullptr;
    // Keeps the file stream of a file logger alive; `stream` points at it.
    std::unique_ptr<std::ofstream> file;
};
