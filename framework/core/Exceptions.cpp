/*
 * Builds the framework's exceptions and turns an error code or any exception into text for
 * reports: framework exceptions name themselves through Kind(), others by their demangled type
 * name.
 */
#include "framework/core/Exceptions.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

RuntimeException::RuntimeException(const std::string& message, int32_t errorNumber)
    : std::runtime_error(message), ErrorNumber(errorNumber) {}

NilObjectException::NilObjectException(const std::string& message) : RuntimeException(message) {}

IOException::IOException(const std::string& message, int32_t errorNumber)
    : RuntimeException(message, errorNumber) {}

std::string SystemErrorText(int32_t errorNumber) {
    return std::strerror(errorNumber);
}

std::string ExceptionKind(const std::exception& e) {
    if (auto* r = dynamic_cast<const RuntimeException*>(&e)) {
        return r->Kind();
    }
    const char* mangled = typeid(e).name();
    int status = 0;
    // If demangling fails, the result is null or status is nonzero, so the mangled name is kept;
    // free accepts null.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string kind = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return kind;
}
