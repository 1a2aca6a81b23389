/*
 * Stores the font name, size, weight and text colour for a text control and, after each change,
 * calls the subclass's ApplyTextFont or ApplyTextColor so its widget follows the new value.
 */
#include "framework/gui/TextControl.h"

#include "framework/gui/PropertySetters.h"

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
    // Built once and shared by every instance, since the table only maps property names to member
    // functions.
    static const PropertySetters<TextControl> setters{
        {"TextColor", Setter(&TextControl::SetTextColor, &TextControl::TextColor)},
        {"TextFont", Setter(&TextControl::SetTextFont)},
        {"TextSize", Setter(&TextControl::SetTextSize)},
        {"Bold", Setter(&TextControl::SetBold)},
    };
    // The || stops at the first match, so a name RectControl knows never reaches these setters;
    // false means neither table knew the name.
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}
