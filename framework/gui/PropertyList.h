#pragma once

#include "framework/gui/Color.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

class Picture;

// One value of a property list: Boolean, 32-bit integer, colour or text.
using PropertyValue = std::variant<bool, int32_t, Color, std::string>;

// The settings of a window or control as name and value pairs, applied in order by
// Window::SetProperties / RectControl::SetProperties while the window is built:
//   SetProperties({{"Width", 563}, {"Frame", 4}, {"BackColor", RGB(8, 8, 8)}, {"Title", "Untitled"}});
class PropertyList {
  public:
    struct Entry {
        std::string Name;
        PropertyValue Value;

        Entry(std::string name, bool v) : Name(std::move(name)), Value(v) {}
        Entry(std::string name, int32_t v) : Name(std::move(name)), Value(v) {}
        Entry(std::string name, Color v) : Name(std::move(name)), Value(v) {}
        Entry(std::string name, const char* v) : Name(std::move(name)), Value(std::string(v)) {}
        Entry(std::string name, std::string v) : Name(std::move(name)), Value(std::move(v)) {}
    };

    PropertyList() = default;
    PropertyList(std::initializer_list<Entry> entries) : entries_(entries) {}

    PropertyList& Add(Entry entry) {
        entries_.push_back(std::move(entry));
        return *this;
    }
    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// Readings of a value for a property of another type (an integer given for a Boolean, ...):
// Boolean <-> integer 0/1; text and colour only as themselves (else the fallback).
bool PropertyAsBool(const PropertyValue& v, bool fallback = false);
int32_t PropertyAsInt(const PropertyValue& v, int32_t fallback = 0);
Color PropertyAsColor(const PropertyValue& v, Color fallback = Color());
std::string PropertyAsText(const PropertyValue& v, const std::string& fallback = "");
