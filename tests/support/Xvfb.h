#pragma once

#include <string>
#include <sys/types.h>

// An X server of its own on a free display (Xvfb, which picks the display); stopped when the object
// goes.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Empty when the server runs.
    const std::string& Error() const { return error_; }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};
