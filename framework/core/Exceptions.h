#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Base of the framework's exceptions; Kind() names the class as the unhandled-exception report shows it.
class RuntimeException : public std::runtime_error {
  public:
    explicit RuntimeException(const std::string& message = "", int32_t errorNumber = 0);
    virtual std::string Kind() const { return "RuntimeException"; }

    int32_t ErrorNumber = 0;
};

// Raised when a nil (empty) object is used; see Deref.
class NilObjectException : public RuntimeException {
  public:
    explicit NilObjectException(const std::string& message = "An object was used that is nil");
    std::string Kind() const override { return "NilObjectException"; }
};

// Raised by files and streams; ErrorNumber holds the system's error code (errno) when there is one.
class IOException : public RuntimeException {
  public:
    explicit IOException(const std::string& message = "", int32_t errorNumber = 0);
    std::string Kind() const override { return "IOException"; }
};

// The one checked way to reach a possibly-nil object: throws NilObjectException instead of crashing.
template <class T> T& Deref(const std::shared_ptr<T>& p) {
    if (!p) {
        throw NilObjectException();
    }
    return *p;
}

template <class T> T& Deref(T* p) {
    if (!p) {
        throw NilObjectException();
    }
    return *p;
}

// The system's words for an error code (errno), as strerror gives them: "No space left on device".
std::string SystemErrorText(int32_t errorNumber);

// The kind of any exception: Kind() for the framework's own, a readable type name otherwise.
std::string ExceptionKind(const std::exception& e);
