#pragma once

#include "RectControl.h"

#include <functional>

// A label.
class StaticText : public RectControl {
  public:
    StaticText();
    ~StaticText() override;

    std::string Text() const;
    void SetText(const std::string& text);
    // 0 left, 1 centred, 2 right.
    int32_t TextAlign() const;
    void SetTextAlign(int32_t v);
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
    bool Italic() const;
    void SetItalic(bool v);
    bool Underline() const;
    void SetUnderline(bool v);
    bool Multiline() const;
    void SetMultiline(bool v);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;
    void Event_Open() override;

    struct Handlers {
        std::function<void()> Open;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
