#pragma once

#include "framework/gui/RectControl.h"

#include <cstdint>
#include <string>

// Base of the controls that show their text in one font and colour. It keeps the font's name,
// size and weight and the text's colour; the subclass puts them on its widget.
class TextControl : public RectControl {
  public:
    ~TextControl() override;

    Color TextColor() const;
    void SetTextColor(Color c);
    // "System" (or "") the desktop's default font; a missing font falls back to a sans-serif.
    std::string TextFont() const;
    void SetTextFont(const std::string& name);
    // Points; 0 the default size.
    int32_t TextSize() const;
    void SetTextSize(int32_t points);
    bool Bold() const;
    void SetBold(bool v);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

  protected:
    TextControl();

    // Called after the font (name, size or weight) or the colour changed.
    virtual void ApplyTextFont() = 0;
    virtual void ApplyTextColor() = 0;

  private:
    Color color_ = Color(0, 0, 0);
    std::string font_ = "System";
    int32_t size_ = 0;
    bool bold_ = false;
};
