/*
 * Keeps an error's details in a payload that copies of the record share. The constructors chain,
 * so the payload exists before setError and setInfo fill it.
 */
#include "PError.h"

#include "PErrorPrivate.h"

PError::PError() : d(std::make_shared<PErrorPrivate>()) {}

PError::PError(int code, const std::string& message) : PError() {
    setError(code, message);
}

PError::PError(int code, const std::string& message, const std::string& module,
               const std::string& method, int line)
    : PError(code, message) {
    setInfo(module, method, line);
}

PError::~PError() = default;

void PError::setError(int code, const std::string& message) {
    d->code = code;
    d->message = message;
}

void PError::setInfo(const std::string& module, const std::string& method, int line) {
    d->module = module;
    d->method = method;
    d->line = line;
}

// setError and setInfo leave these two values alone, so a cause outlives a new code or message
// until clear() or another setCause().
void PError::setCause(const std::string& origin, int systemError) {
    d->origin = origin;
    d->systemError = systemError;
}

std::string PError::origin() const {
    return d->origin;
}

int PError::systemError() const {
    return d->systemError;
}

void PError::clear() {
    // A new payload instead of resetting the fields, which would also wipe the copies.
    d = std::make_shared<PErrorPrivate>();
}

int PError::code() const {
    return d->code;
}
std::string PError::message() const {
    return d->message;
}
std::string PError::module() const {
    return d->module;
}
std::string PError::method() const {
    return d->method;
}
int PError::line() const {
    return d->line;
}

std::string PError::toString() const {
    std::string text;
    if (!d->module.empty()) {
        text += d->module + ":";
    }
    if (!d->method.empty()) {
        text += d->method + ":";
    }
    if (d->line > 0) {
        text += t2s<char>(d->line);
    }
    text += "[" + t2s<char>(d->code) + "]" + d->message;
    return text;
}
