/*
 * Wraps a QLabel that shows plain text and never takes keyboard focus. Text, alignment, italic,
 * underline and multiline are stored in Impl, and each setter reapplies its own part to the label.
 * Font face, size, bold and colour come from TextControl through the ApplyTextFont and
 * ApplyTextColor overrides.
 */
#include "framework/gui/StaticText.h"

#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QLabel>

struct StaticText::Impl {
    QLabel* label = nullptr;
    std::string text;
    int32_t align = 0;
    bool italic = false, underline = false, multiline = false;

    // One line sits in the middle of its box, level with the check boxes, fields and buttons laid out
    // beside it; more lines run from the top.
    void ApplyAlign() {
        label->setAlignment(HorizontalAlignment(align) | (multiline ? Qt::AlignTop : Qt::AlignVCenter));
    }
};

StaticText::StaticText() : d(std::make_unique<Impl>()) {
    d->label = new QLabel();
    // Plain text format, so text that looks like markup is shown exactly as given.
    d->label->setTextFormat(Qt::PlainText);
    // Set before SetWidget so the first focus policy applied is NoFocus.
    Internal().acceptsFocus = false;
    Internal().SetWidget(d->label);
    d->ApplyAlign();
    ApplyTextColor();
}

StaticText::~StaticText() = default;

std::string StaticText::Text() const {
    return d->text;
}
void StaticText::SetText(const std::string& text) {
    d->text = text;
    d->label->setText(ToQLines(text));
}
int32_t StaticText::TextAlign() const {
    return d->align;
}
void StaticText::SetTextAlign(int32_t v) {
    d->align = v;
    d->ApplyAlign();
}
bool StaticText::Italic() const {
    return d->italic;
}
void StaticText::SetItalic(bool v) {
    d->italic = v;
    ApplyTextFont();
}
bool StaticText::Underline() const {
    return d->underline;
}
void StaticText::SetUnderline(bool v) {
    d->underline = v;
    ApplyTextFont();
}
bool StaticText::Multiline() const {
    return d->multiline;
}
void StaticText::SetMultiline(bool v) {
    d->multiline = v;
    // Word wrap goes with Multiline, and ApplyAlign moves the text to the top.
    d->label->setWordWrap(v);
    d->ApplyAlign();
}

void StaticText::ApplyTextFont() {
    // Face, size and bold come from TextControl; italic and underline belong only to the label.
    d->label->setFont(MakeFont(TextFont(), TextSize(), Bold(), d->italic, d->underline));
}
void StaticText::ApplyTextColor() {
    QPalette p = d->label->palette();
    // WindowText is the palette role QLabel paints its text with.
    p.setColor(QPalette::WindowText, ToQColor(TextColor()));
    d->label->setPalette(p);
}

bool StaticText::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<StaticText> setters{
        {"Text", Setter(&StaticText::SetText)},           {"TextAlign", Setter(&StaticText::SetTextAlign)},
        {"Italic", Setter(&StaticText::SetItalic)},       {"Underline", Setter(&StaticText::SetUnderline)},
        {"Multiline", Setter(&StaticText::SetMultiline)},
    };
    // TextControl's names are tried first; the label's own table handles the rest.
    return TextControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void StaticText::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
