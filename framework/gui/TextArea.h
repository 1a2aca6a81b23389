#pragma once

#include "framework/gui/TextControl.h"

#include <functional>

// A multi-line text box. Setting Text to the old text plus more appends only the new part, so a
// growing log costs in proportion to each line, not to the whole text.
class TextArea : public TextControl {
  public:
    TextArea();
    ~TextArea() override;

    // The text exactly as set (line ends CR, LF or CR LF show as line breaks). No copy is made.
    const std::string& Text() const;
    void SetText(const std::string& text);
    // Appends `text` at the end (same as SetText(Text() + text)).
    void AppendText(const std::string& text);

    // The first line shown, from 0; a value past either end is held at the bound.
    int32_t ScrollPosition() const;
    void SetScrollPosition(int32_t line);
    // Number of lines the text takes as laid out.
    int32_t LineCount() const;

    bool ReadOnly() const;
    void SetReadOnly(bool v);
    bool ScrollbarVertical() const;
    void SetScrollbarVertical(bool v);
    bool ScrollbarHorizontal() const;
    void SetScrollbarHorizontal(bool v);
    Color BackColor() const;
    void SetBackColor(Color c);
    // 0 left, 1 centred, 2 right.
    int32_t Alignment() const;
    void SetAlignment(int32_t v);

    // Edit commands (the Edit menu acts on the focused text control through these).
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Raised after each change of the text, by the program or the user. Default: On.TextChange.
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
    // On whichever widget shows the text now (the editor, or the view of a read-only area).
    void ApplyTextFont() override;
    void ApplyTextColor() override;

  private:
    void MakeEdit();
    void UseView(bool readOnly);
    std::unique_ptr<Impl> d;
};
