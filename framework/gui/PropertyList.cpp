/*
 * Reads a PropertyValue as one kind, converting only between bool and int32_t; any other
 * alternative gives the caller's fallback. For example, int 5 read as bool gives true, true read
 * as int gives 1, and text "7" read as int gives the fallback.
 */
#include "framework/gui/PropertyList.h"

bool PropertyAsBool(const PropertyValue& v, bool fallback) {
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b;
    }
    if (const auto* i = std::get_if<int32_t>(&v)) {
        return *i != 0;
    }
    return fallback;
}

int32_t PropertyAsInt(const PropertyValue& v, int32_t fallback) {
    if (const auto* i = std::get_if<int32_t>(&v)) {
        return *i;
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? 1 : 0;
    }
    return fallback;
}

Color PropertyAsColor(const PropertyValue& v, Color fallback) {
    if (const auto* c = std::get_if<Color>(&v)) {
        return *c;
    }
    return fallback;
}

std::string PropertyAsText(const PropertyValue& v, const std::string& fallback) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    return fallback;
}
