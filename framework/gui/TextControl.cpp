#include "TextControl.h"

TextControl::TextControl() = default;
TextControl::~TextControl() = default;

Color TextControl::TextColor() const {
    return color_;
}
void TextControl::SetTextColor(Color c) {
    color_ = c;
    ApplyTextColor();
}
std::string TextControl::TextFont() const {
    return font_;
}
void TextControl::SetTextFont(const std::string& name) {
    font_ = name;
    ApplyTextFont();
}
int32_t TextControl::TextSize() const {
    return size_;
}
void TextControl::SetTextSize(int32_t points) {
    size_ = points;
    ApplyTextFont();
}
bool TextControl::Bold() const {
    return bold_;
}
void TextControl::SetBold(bool v) {
    bold_ = v;
    ApplyTextFont();
}

bool TextControl::SetProperty(const std::string& name, const PropertyValue& value) {
    if (RectControl::SetProperty(name, value)) {
        return true;
    }
    if (name == "TextColor") {
        SetTextColor(PropertyAsColor(value, color_));
    } else if (name == "TextFont") {
        SetTextFont(PropertyAsText(value));
    } else if (name == "TextSize") {
        SetTextSize(PropertyAsInt(value));
    } else if (name == "Bold") {
        SetBold(PropertyAsBool(value));
    } else {
        return false;
    }
    return true;
}
