#pragma once

#include "framework/gui/TextControl.h"

#include <functional>

// A one-line editable text box.
class TextField : public TextControl {
  public:
    TextField();
    ~TextField() override;

    // The text as set, byte for byte, until the user edits it; after an edit, the shown text as
    // UTF-8.
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    bool Password() const;
    void SetPassword(bool v);
    // Largest number of characters; 0 no limit.
    int32_t LimitText() const;
    void SetLimitText(int32_t v);
    // 0 left, 1 centred, 2 right.
    int32_t Alignment() const;
    void SetAlignment(int32_t v);
    Color BackColor() const;
    void SetBackColor(Color c);

    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    virtual void Event_TextChange();
    void Event_Open() override;
    bool Event_KeyDown(const std::string& key) override;

    struct Handlers {
        std::function<void()> Open;
        std::function<void()> TextChange;
        std::function<bool(const std::string&)> KeyDown;
    } On;

    struct Impl;

  protected:
    void ApplyTextFont() override;
    void ApplyTextColor() override;

  private:
    std::unique_ptr<Impl> d;
};
