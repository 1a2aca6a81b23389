#pragma once

#include <cstdint>

// A colour of red, green and blue, 0 to 255 each. Plain data.
struct Color {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;

    constexpr Color() = default;
    constexpr Color(uint8_t r, uint8_t g, uint8_t b) : Red(r), Green(g), Blue(b) {}
    constexpr bool operator==(const Color&) const = default;
};

// The colour of red, green and blue; each value is held to 0..255.
constexpr Color RGB(int32_t red, int32_t green, int32_t blue) {
    auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return Color(clamp(red), clamp(green), clamp(blue));
}
