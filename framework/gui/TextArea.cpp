/*
 * A multi-line text control that keeps its text in a shared TextLines and shows it through one of
 * two widgets: a QPlainTextEdit while editable, a TextLinesView while read-only. UseView swaps the
 * widgets when ReadOnly changes, carrying over the parent, visibility, focus and every look
 * setting, then deletes the old one later. Program writes into the editor set settingText, so its
 * textChanged handler ignores them; typing copies the editor's text back into TextLines and raises
 * TextChange. SetText turns a pure extension of the current text into AppendText, which lays out
 * only the new part.
 */
#include "framework/gui/TextArea.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"
#include "framework/gui/TextLinesView.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

struct TextArea::Impl {
    QPlainTextEdit* edit = nullptr; // an editable area's widget
    TextLinesView* view = nullptr;  // a read-only area's widget: the text kept once, lines painted in sight
    // After construction exactly one of view and edit is set; every look setting goes through
    // this.
    QAbstractScrollArea* Widget() const {
        return view ? static_cast<QAbstractScrollArea*>(view) : static_cast<QAbstractScrollArea*>(edit);
    }
    // The text, shared with the view of a read-only area: the view may outlive this object (it goes
    // with deleteLater) and still paints it.
    std::shared_ptr<TextLines> text = std::make_shared<TextLines>();
    // True while the program writes into the editor, so its textChanged is not taken for typing.
    bool settingText = false;
    bool readOnly = false;
    bool scrollV = true;
    bool scrollH = false;
    Color back = Color(255, 255, 255);
    int32_t alignment = 0;
    bool border = true;

    void ApplyScrollbars() {
        Widget()->setVerticalScrollBarPolicy(scrollV ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        Widget()->setHorizontalScrollBarPolicy(scrollH ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (edit) {
            edit->setLineWrapMode(scrollH ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        }
    }
    void ApplyMaximumLines() {
        if (edit) {
            // Only the editor needs the limit; the view is told about dropped lines through
            // Appended instead.
            edit->document()->setMaximumBlockCount(static_cast<int>(text->MaximumLines()));
        }
    }
    void ApplyBorder() { Widget()->setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame); }
    void ApplyAlignment() {
        if (view) {
            view->SetAlignment(HorizontalAlignment(alignment));
            return;
        }
        QTextOption opt = edit->document()->defaultTextOption();
        opt.setAlignment(HorizontalAlignment(alignment));
        edit->document()->setDefaultTextOption(opt);
    }
};

TextArea::TextArea() : d(std::make_unique<Impl>()) {
    MakeEdit();
    ApplyTextColor();
    d->ApplyScrollbars();
    Internal().SetWidget(d->edit);
}

void TextArea::MakeEdit() {
    d->edit = new QPlainTextEdit();
    d->edit->setUndoRedoEnabled(true);
    // The editor is the context object, so the connection goes with it when UseView discards it.
    QObject::connect(d->edit, &QPlainTextEdit::textChanged, d->edit, [this] {
        if (d->settingText) {
            return;
        }
        // The user typed: the widget's text is the text now.
        d->text->Assign(FromQ(d->edit->toPlainText()));
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_TextChange(); });
    });
}

void TextArea::UseView(bool readOnly) {
    // A read-only area shows its text through the light view; an editable one through Qt's editor.
    if (readOnly == (d->view != nullptr)) {
        return;
    }
    QWidget* old = d->Widget();
    // Read from the old widget before the swap so the new one can match it.
    const bool hidden = old->isHidden();
    const bool focused = old->hasFocus();
    if (readOnly) {
        d->edit = nullptr;
        // The view shares the same TextLines, so the text is not copied.
        d->view = new TextLinesView(d->text);
    } else {
        d->view = nullptr;
        MakeEdit();
        d->settingText = true;
        // The new editor is filled from TextLines with settingText up, so filling it raises no
        // TextChange.
        d->edit->setPlainText(ToQLines(d->text->Text()));
        d->settingText = false;
    }
    d->ApplyMaximumLines();
    QWidget* now = d->Widget();
    if (old->parentWidget()) {
        now->setParent(old->parentWidget());
        // The new widget goes into the same parent just under the old one, taking its place once
        // the old one hides.
        now->stackUnder(old);
    }
    Internal().SetWidget(now);
    // The new widget takes on the whole look of the old one.
    ApplyTextColor();
    ApplyTextFont();
    d->ApplyScrollbars();
    d->ApplyBorder();
    d->ApplyAlignment();
    now->setHidden(hidden);
    if (focused) {
        now->setFocus();
    }
    // Puts the new widget right after the old one in the tab chain, so it keeps the old one's
    // place.
    QWidget::setTabOrder(old, now);
    // Cuts every signal of the old widget, so its textChanged can no longer reach the control
    // while it waits for deletion.
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    old->hide();
    old->deleteLater();
}

TextArea::~TextArea() = default;

std::string TextArea::Text() const {
    return d->text->Text();
}

void TextArea::SetText(const std::string& text) {
    const std::string_view old = d->text->Bytes(d->text->Begin(), d->text->End());
    if (text == old) {
        return;
    }
    // A pure extension is appended instead: old "ab", new "abcd" calls AppendText("cd"), which
    // raises TextChange itself.
    if (text.size() > old.size() && std::string_view(text).substr(0, old.size()) == old) {
        AppendText(text.substr(old.size()));
        return;
    }
    // Any other change replaces the whole text and redraws the widget from it.
    d->text->Assign(text);
    if (d->view) {
        d->view->Reset();
    } else {
        d->settingText = true;
        d->edit->setPlainText(ToQLines(text));
        d->settingText = false;
    }
    // Keeps the control alive while its handler runs.
    auto keep = weak_from_this().lock();
    Event_TextChange();
}

void TextArea::AppendText(const std::string& text) {
    if (text.empty()) {
        return;
    }
    TextLines& lines = *d->text;
    // Taken before Append, because afterwards the last byte belongs to the new text.
    const bool afterCr = lines.End() > lines.Begin() && lines.Bytes(lines.End() - 1, lines.End()) == "\r";
    // The Dropped count before and after gives the lines the limit pushed out by this append: 10
    // before and 13 after calls Appended(3).
    const uint64_t dropped = lines.Dropped();
    lines.Append(text);
    if (d->view) {
        d->view->Appended(lines.Dropped() - dropped);
    } else {
        std::string_view more = text;
        if (afterCr && more.front() == '\n') {
            more.remove_prefix(1); // the CR already broke the line
        }
        // Only the new part is laid out and painted; undo history would keep every line, so none.
        d->settingText = true;
        QTextDocument* doc = d->edit->document();
        const bool undo = doc->isUndoRedoEnabled();
        // Undo is switched off only for this insert, then put back as it was.
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(ToQLines(std::string(more)));
        doc->setUndoRedoEnabled(undo);
        d->settingText = false;
    }
    auto keep = weak_from_this().lock();
    Event_TextChange();
}

int32_t TextArea::MaximumLines() const {
    return static_cast<int32_t>(d->text->MaximumLines());
}

void TextArea::SetMaximumLines(int32_t lines) {
    const uint64_t dropped = d->text->Dropped();
    // Negative limits are stored as 0.
    d->text->SetMaximumLines(static_cast<size_t>(std::max(0, lines)));
    d->ApplyMaximumLines();
    // Lowering the limit can drop lines at once: the editor trims itself through
    // setMaximumBlockCount, and the view is told how many went.
    if (d->view && d->text->Dropped() != dropped) {
        d->view->Appended(d->text->Dropped() - dropped);
    }
}

uint64_t TextArea::StorageBytesMoved() const {
    return d->text->BytesMoved();
}

int32_t TextArea::ScrollPosition() const {
    // The vertical scroll bar's value, which QPlainTextEdit counts in lines.
    return d->Widget()->verticalScrollBar()->value();
}

void TextArea::SetScrollPosition(int32_t line) {
    QScrollBar* bar = d->Widget()->verticalScrollBar();
    // Clamped to the bar's current range, e.g. 500 on a bar whose maximum is 120 scrolls to 120.
    bar->setValue(std::clamp(line, bar->minimum(), bar->maximum()));
}

int32_t TextArea::LineCount() const {
    return d->view ? d->view->LineCount() : d->edit->document()->blockCount();
}

bool TextArea::ReadOnly() const {
    return d->readOnly;
}
void TextArea::SetReadOnly(bool v) {
    d->readOnly = v;
    // The widget is swapped first so the read-only flag lands on the editor that remains; in
    // read-only mode d->edit is null.
    UseView(v);
    if (d->edit) {
        d->edit->setReadOnly(v);
    }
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
    ApplyTextColor();
}
int32_t TextArea::Alignment() const {
    return d->alignment;
}
void TextArea::SetAlignment(int32_t v) {
    d->alignment = v;
    d->ApplyAlignment();
}
void TextArea::ApplyTextFont() {
    d->Widget()->setFont(MakeFont(TextFont(), TextSize(), Bold()));
}
// The background goes with the text colour: both live in the one palette.
void TextArea::ApplyTextColor() {
    QPalette p = d->Widget()->palette();
    p.setColor(QPalette::Base, ToQColor(d->back));
    p.setColor(QPalette::Text, ToQColor(TextColor()));
    d->Widget()->setPalette(p);
}

void TextArea::Undo() {
    // Undo, Cut and Paste act only in the editor; Copy and SelectAll work in both modes.
    if (d->edit) {
        d->edit->undo();
    }
}
void TextArea::Cut() {
    if (d->edit) {
        d->edit->cut();
    }
}
void TextArea::Copy() {
    if (d->view) {
        d->view->Copy();
    } else {
        d->edit->copy();
    }
}
void TextArea::Paste() {
    if (d->edit) {
        d->edit->paste();
    }
}
void TextArea::Clear() {
    // Removes only the selection, and does nothing while read-only.
    if (!d->readOnly && d->edit) {
        d->edit->textCursor().removeSelectedText();
    }
}
void TextArea::SelectAll() {
    if (d->view) {
        d->view->SelectAll();
    } else {
        d->edit->selectAll();
    }
}

bool TextArea::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<TextArea> setters{
        {"Text", Setter(&TextArea::SetText)},
        {"ReadOnly", Setter(&TextArea::SetReadOnly)},
        {"ScrollbarVertical", Setter(&TextArea::SetScrollbarVertical)},
        {"ScrollbarHorizontal", Setter(&TextArea::SetScrollbarHorizontal)},
        {"BackColor", Setter(&TextArea::SetBackColor, &TextArea::BackColor)},
        {"Alignment", Setter(&TextArea::SetAlignment)},
        {"Border",
         [](TextArea& a, const PropertyValue& v) {
             // Border has no getter: it is kept in Impl and applied to whichever widget is
             // current.
             a.d->border = PropertyAsBool(v);
             a.d->ApplyBorder();
         }},
    };
    return TextControl::SetProperty(name, value) || setters.Apply(*this, name, value);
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
    // Without a handler the key is reported unhandled, so the window's KeyDown is raised.
    return On.KeyDown ? On.KeyDown(key) : false;
}
