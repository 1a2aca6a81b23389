/*
 * Wraps a QLineEdit as a one-line text control: each property setter passes its value straight to
 * the edit, font and colour come from TextControl through ApplyTextFont and ApplyTextColor, and
 * the edit's textChanged signal raises Event_TextChange. Impl keeps the bytes last set so Text can
 * give them back while the shown text is unchanged.
 */
#include "framework/gui/TextField.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QLineEdit>

struct TextField::Impl {
    QLineEdit* edit = nullptr;
    // The bytes last set. The field shows them as UTF-8; bytes that are not (a Latin-1 name, say)
    // show replaced, so while the shown text is unedited Text gives these back, not the stand-ins.
    std::string text;
    int32_t limit = 0;
    int32_t alignment = 0;
    Color back = Color(255, 255, 255);
};

TextField::TextField() : d(std::make_unique<Impl>()) {
    d->edit = new QLineEdit();
    // Puts the white base and the default text colour on the edit before it joins the control.
    ApplyTextColor();
    Internal().SetWidget(d->edit);
    // The edit is the connection's context, so the lambda is disconnected once the edit is
    // destroyed. The setText call in SetText emits textChanged too, so changes made by the program
    // raise the event as well as the user's.
    QObject::connect(d->edit, &QLineEdit::textChanged, d->edit, [this] {
        // Holds the field alive through the handler when it is owned by a shared pointer;
        // otherwise the lock is empty and nothing is held.
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_TextChange(); });
    });
}

TextField::~TextField() = default;

std::string TextField::Text() const {
    const QString shown = d->edit->text();
    // If the shown text equals the stored bytes as converted, the user has not changed it and the
    // stored bytes come back unchanged; otherwise the shown text is converted back to bytes.
    return shown == ToQ(d->text) ? d->text : FromQ(shown);
}
void TextField::SetText(const std::string& text) {
    d->text = text;
    d->edit->setText(ToQ(text));
}
bool TextField::ReadOnly() const {
    return d->edit->isReadOnly();
}
void TextField::SetReadOnly(bool v) {
    d->edit->setReadOnly(v);
}
bool TextField::Password() const {
    return d->edit->echoMode() == QLineEdit::Password;
}
void TextField::SetPassword(bool v) {
    d->edit->setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal);
}
int32_t TextField::LimitText() const {
    return d->limit;
}
void TextField::SetLimitText(int32_t v) {
    d->limit = v;
    // Zero or a negative value gives QLineEdit its default of 32767 characters, while LimitText
    // still reports the value given.
    d->edit->setMaxLength(v > 0 ? v : 32767);
}
int32_t TextField::Alignment() const {
    return d->alignment;
}
void TextField::SetAlignment(int32_t v) {
    d->alignment = v;
    // The text is always centred vertically; only the horizontal part follows the value.
    d->edit->setAlignment(HorizontalAlignment(v) | Qt::AlignVCenter);
}
Color TextField::BackColor() const {
    return d->back;
}
void TextField::SetBackColor(Color c) {
    d->back = c;
    ApplyTextColor();
}
void TextField::ApplyTextFont() {
    d->edit->setFont(MakeFont(TextFont(), TextSize(), Bold()));
}
// The background goes with the text colour: both live in the one palette.
void TextField::ApplyTextColor() {
    QPalette p = d->edit->palette();
    p.setColor(QPalette::Base, ToQColor(d->back));
    p.setColor(QPalette::Text, ToQColor(TextColor()));
    d->edit->setPalette(p);
}

void TextField::Undo() {
    d->edit->undo();
}
void TextField::Cut() {
    d->edit->cut();
}
void TextField::Copy() {
    d->edit->copy();
}
void TextField::Paste() {
    d->edit->paste();
}
void TextField::Clear() {
    // QLineEdit::del removes the selection, or the character after the cursor when nothing is
    // selected.
    d->edit->del();
}
void TextField::SelectAll() {
    d->edit->selectAll();
}

bool TextField::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<TextField> setters{
        {"Text", Setter(&TextField::SetText)},
        {"ReadOnly", Setter(&TextField::SetReadOnly)},
        {"Password", Setter(&TextField::SetPassword)},
        {"LimitText", Setter(&TextField::SetLimitText)},
        {"Alignment", Setter(&TextField::SetAlignment)},
        {"BackColor", Setter(&TextField::SetBackColor, &TextField::BackColor)},
        {"Border", [](TextField& f, const PropertyValue& v) { f.d->edit->setFrame(PropertyAsBool(v)); }},
    };
    // TextControl's names, and through it RectControl's, are tried first; returns false when no
    // table knows the name.
    return TextControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void TextField::Event_TextChange() {
    if (On.TextChange) {
        On.TextChange();
    }
}
void TextField::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
bool TextField::Event_KeyDown(const std::string& key) {
    // False when no handler is set.
    return On.KeyDown ? On.KeyDown(key) : false;
}
