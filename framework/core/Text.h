#pragma once

#include <cstdint>
#include <string>

// Text is UTF-8; positions and lengths count characters (code points), from 1.

std::string Str(int32_t value);
std::string Str(int64_t value);
// Shortest text that reads back as the same value ("3.7", "1e+20", "-0.5").
std::string Str(double value);
// The number a text begins with: blanks skipped, sign, decimals and exponent allowed; 0 when none.
double Val(const std::string& s);
// The character of a Unicode code point, as UTF-8; "" for an invalid one.
std::string Chr(int32_t code);
// The code point of the first character; 0 for "".
int32_t Asc(const std::string& s);
std::string Left(const std::string& s, int32_t n);
std::string Right(const std::string& s, int32_t n);
// From character `start` (1-based) to the end, or `length` characters.
std::string Mid(const std::string& s, int32_t start);
std::string Mid(const std::string& s, int32_t start, int32_t length);
int32_t Len(const std::string& s);
// Character position of `find` in s (1-based, letter case ignored); 0 when absent.
int32_t InStr(const std::string& s, const std::string& find);
// Field n (from 1) of s split by sep; "" when there is no such field.
std::string NthField(const std::string& s, const std::string& sep, int32_t n);
int32_t CountFields(const std::string& s, const std::string& sep);
// Without leading and trailing blanks (spaces, tabs, line ends).
std::string Trim(const std::string& s);
// A random number, 0 <= Rnd() < 1.
double Rnd();
// Text equality with letter case ignored ("q" equals "Q").
bool StrEq(const std::string& a, const std::string& b);
// The one conversion from double to 32-bit integer: truncation toward zero, saturating at the bounds,
// NaN gives 0.
int32_t ToInt32(double value);
