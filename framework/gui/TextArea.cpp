#include "TextArea.h"

#include "ControlImpl.h"
#include "GuiInternal.h"
#include "Runtime.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

struct TextArea::Impl {
    QPlainTextEdit* edit = nullptr;
    std::string text; // exactly as set; the widget shows it with Qt's line breaks
    bool settingText = false;
    bool readOnly = false;
    bool scrollV = true;
    bool scrollH = false;
    Color back = Color(255, 255, 255);
    Color fore = Color(0, 0, 0);
    std::string font = "System";
    int32_t size = 0;
    bool bold = false;
    int32_t alignment = 0;

    void ApplyColors() {
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, ToQColor(back));
        p.setColor(QPalette::Text, ToQColor(fore));
        edit->setPalette(p);
    }
    void ApplyScrollbars() {
        edit->setVerticalScrollBarPolicy(scrollV ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(scrollH ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode(scrollH ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    }
};

TextArea::TextArea() : d(std::make_unique<Impl>()) {
    d->edit = new QPlainTextEdit();
    d->edit->setUndoRedoEnabled(true);
    d->ApplyColors();
    d->ApplyScrollbars();
    Internal().SetWidget(d->edit);
    QObject::connect(d->edit, &QPlainTextEdit::textChanged, d->edit, [this] {
        if (d->settingText) {
            return;
        }
        // The user typed: the widget's text is the text now.
        d->text = FromQ(d->edit->toPlainText());
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_TextChange(); });
    });
}

TextArea::~TextArea() = default;

std::string TextArea::Text() const {
    return d->text;
}

void TextArea::SetText(const std::string& text) {
    if (text == d->text) {
        return;
    }
    const std::string& old = d->text;
    const bool appends = text.size() > old.size() && text.compare(0, old.size(), old) == 0;
    d->settingText = true;
    if (appends) {
        std::string more = text.substr(old.size());
        if (!old.empty() && old.back() == '\r' && more.front() == '\n') {
            more.erase(0, 1); // the CR already broke the line
        }
        // Only the new part is laid out and painted; undo history would keep every line, so none.
        QTextDocument* doc = d->edit->document();
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(ToQLines(more));
        doc->setUndoRedoEnabled(undo);
    } else {
        d->edit->setPlainText(ToQLines(text));
    }
    d->settingText = false;
    d->text = text;
    auto keep = weak_from_this().lock();
    Event_TextChange();
}

void TextArea::AppendText(const std::string& text) {
    SetText(d->text + text);
}

int32_t TextArea::ScrollPosition() const {
    return d->edit->verticalScrollBar()->value();
}

void TextArea::SetScrollPosition(int32_t line) {
    QScrollBar* bar = d->edit->verticalScrollBar();
    bar->setValue(std::clamp(line, bar->minimum(), bar->maximum()));
}

int32_t TextArea::LineCount() const {
    return d->edit->document()->blockCount();
}

bool TextArea::ReadOnly() const {
    return d->readOnly;
}
void TextArea::SetReadOnly(bool v) {
    d->readOnly = v;
    d->edit->setReadOnly(v);
}
bool TextArea::ScrollbarVertical() const {
    return d->scrollV;
}
void TextArea::SetScrollbarVertical(bool v) {
    d->scrollV = v;
    d->ApplyScrollbars();
}
bool TextArea::ScrollbarHorizontal() const {
    return d->scrollH;
}
void TextArea::SetScrollbarHorizontal(bool v) {
    d->scrollH = v;
    d->ApplyScrollbars();
}
Color TextArea::BackColor() const {
    return d->back;
}
void TextArea::SetBackColor(Color c) {
    d->back = c;
    d->ApplyColors();
}
Color TextArea::TextColor() const {
    return d->fore;
}
void TextArea::SetTextColor(Color c) {
    d->fore = c;
    d->ApplyColors();
}
std::string TextArea::TextFont() const {
    return d->font;
}
void TextArea::SetTextFont(const std::string& name) {
    d->font = name;
    d->edit->setFont(MakeFont(d->font, d->size, d->bold));
}
int32_t TextArea::TextSize() const {
    return d->size;
}
void TextArea::SetTextSize(int32_t points) {
    d->size = points;
    d->edit->setFont(MakeFont(d->font, d->size, d->bold));
}
bool TextArea::Bold() const {
    return d->bold;
}
void TextArea::SetBold(bool v) {
    d->bold = v;
    d->edit->setFont(MakeFont(d->font, d->size, d->bold));
}
int32_t TextArea::Alignment() const {
    return d->alignment;
}
void TextArea::SetAlignment(int32_t v) {
    d->alignment = v;
    QTextOption opt = d->edit->document()->defaultTextOption();
    opt.setAlignment(v == 1 ? Qt::AlignHCenter : (v == 2 ? Qt::AlignRight : Qt::AlignLeft));
    d->edit->document()->setDefaultTextOption(opt);
}

void TextArea::Undo() {
    d->edit->undo();
}
void TextArea::Cut() {
    d->edit->cut();
}
void TextArea::Copy() {
    d->edit->copy();
}
void TextArea::Paste() {
    d->edit->paste();
}
void TextArea::Clear() {
    if (!d->readOnly) {
        d->edit->textCursor().removeSelectedText();
    }
}
void TextArea::SelectAll() {
    d->edit->selectAll();
}

bool TextArea::SetProperty(const std::string& name, const PropertyValue& value) {
    if (RectControl::SetProperty(name, value)) {
        return true;
    }
    if (name == "Text") {
        SetText(PropertyAsText(value));
    } else if (name == "ReadOnly") {
        SetReadOnly(PropertyAsBool(value));
    } else if (name == "ScrollbarVertical") {
        SetScrollbarVertical(PropertyAsBool(value));
    } else if (name == "ScrollbarHorizontal") {
        SetScrollbarHorizontal(PropertyAsBool(value));
    } else if (name == "BackColor") {
        SetBackColor(PropertyAsColor(value, d->back));
    } else if (name == "TextColor") {
        SetTextColor(PropertyAsColor(value, d->fore));
    } else if (name == "TextFont") {
        SetTextFont(PropertyAsText(value));
    } else if (name == "TextSize") {
        SetTextSize(PropertyAsInt(value));
    } else if (name == "Bold") {
        SetBold(PropertyAsBool(value));
    } else if (name == "Alignment") {
        SetAlignment(PropertyAsInt(value));
    } else if (name == "Border") {
        d->edit->setFrameShape(PropertyAsBool(value) ? QFrame::StyledPanel : QFrame::NoFrame);
    } else {
        return false;
    }
    return true;
}

void TextArea::Event_TextChange() {
    if (On.TextChange) {
        On.TextChange();
    }
}
void TextArea::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
bool TextArea::Event_KeyDown(const std::string& key) {
    return On.KeyDown ? On.KeyDown(key) : false;
}
