#pragma once

#include <cstdint>
#include <string>

// A moment in local time. A new Date holds now.
class Date {
  public:
    Date();

    // Date and time in the system locale's short formats.
    std::string ShortDate() const;
    std::string ShortTime() const;

    // Seconds since 1904-01-01 00:00 local time.
    double TotalSeconds() const;
    void SetTotalSeconds(double seconds);

    int32_t Year() const;
    int32_t Month() const;
    int32_t Day() const;
    int32_t Hour() const;
    int32_t Minute() const;
    int32_t Second() const;

  private:
    double totalSeconds_ = 0;
};
