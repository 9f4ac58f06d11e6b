#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "Export.h"

class PErrorPrivate;

// Renders a value with a default-formatted string stream of the given character type.
template <typename CharT, typename T>
std::basic_string<CharT> t2s(const T& value) {
    std::basic_ostringstream<CharT> stream;
    stream << value;
    return stream.str();
}

// An error record: code, message, module, method and source line. A light handle: copies share
// one payload, and setError/setInfo write through to every copy; clear() detaches. Thrown and
// caught as an exception type of its own.
class VELMORA_EXPORT PError {
  public:
    PError();
    PError(int code, const std::string& message);
    PError(int code, const std::string& message, const std::string& module,
           const std::string& method, int line);
    PError(const PError& other) = default;
    PError& operator=(const PError& other) = default;
    // No move: a moved-from record must stay fully usable, so moving copies the handle.
    ~PError();

    void setError(int code, const std::string& message);
    void setInfo(const std::string& module, const std::string& method, int line);
    // Gives this record a new default payload; other records keep the old one.
    void clear();

    int code() const;
    std::string message() const;
    std::string module() const;
    std::string method() const;
    int line() const;

    // "module:method:line[code]message"; an empty module or method and a line of 0 or below are
    // left out with their colon.
    std::string toString() const;

    // Beside the record's fields, for whoever reads a log rather than the record: the source
    // file that raised it (the module text is fixed for a whole subsystem) and the system's
    // error number behind the failure (0 when there is none). toString() leaves them out.
    void setCause(const std::string& origin, int systemError);
    std::string origin() const;
    int systemError() const;

  private:
    std::shared_ptr<PErrorPrivate> d;
};
