/*
 * Declares a label control that shows text with alignment, italic, underline and multiline
 * settings on top of TextControl's font and colour.
 */
#pragma once

#include "framework/gui/TextControl.h"

#include <functional>

// A label.
class StaticText : public TextControl {
  public:
    StaticText();
    ~StaticText() override;

    std::string Text() const;
    void SetText(const std::string& text);
    // 0 left, 1 centred, 2 right.
    int32_t TextAlign() const;
    void SetTextAlign(int32_t v);
    bool Italic() const;
    void SetItalic(bool v);
    bool Underline() const;
    void SetUnderline(bool v);
    bool Multiline() const;
    void SetMultiline(bool v);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;
    void Event_Open() override;

    // A label offers only Open; it raises no other event.
    struct Handlers {
        std::function<void()> Open;
    } On;

    struct Impl;

  protected:
    void ApplyTextFont() override;
    void ApplyTextColor() override;

  private:
    std::unique_ptr<Impl> d;
};
