#pragma once

#include "framework/gui/TextControl.h"

#include <functional>

// A multi-line text box. AppendText costs the text appended, and with a line cap the oldest lines
// leave the top as new ones come, so a log that grows for months stays within its bound. SetText
// replaces the whole text (costing its length), and Text() makes a copy of it.
class TextArea : public TextControl {
  public:
    TextArea();
    ~TextArea() override;

    // A copy of the text as set and appended, less the lines the cap has let go (line ends CR, LF
    // or CR LF show as line breaks).
    std::string Text() const;
    void SetText(const std::string& text);
    // Appends `text` at the end, then lets the oldest lines go while there are more than the cap.
    void AppendText(const std::string& text);
    // The most lines kept; 0 (the default) keeps every line. An empty line after the last line
    // break does not count.
    int32_t MaximumLines() const;
    void SetMaximumLines(int32_t lines);
    // Bytes the text's storage has copied so far: appends, growth and compaction after the oldest
    // lines went. Appending costs a small multiple of what is appended, whatever the text's length.
    uint64_t StorageBytesMoved() const;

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
