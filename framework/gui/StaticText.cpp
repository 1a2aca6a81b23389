#include "StaticText.h"

#include "ControlImpl.h"
#include "GuiInternal.h"

#include <QLabel>

struct StaticText::Impl {
    QLabel* label = nullptr;
    std::string text;
    int32_t align = 0;
    Color color = Color(0, 0, 0);
    std::string font = "System";
    int32_t size = 0;
    bool bold = false, italic = false, underline = false, multiline = false;

    void ApplyFont() { label->setFont(MakeFont(font, size, bold, italic, underline)); }
    void ApplyAlign() {
        const Qt::Alignment h = align == 1 ? Qt::AlignHCenter : (align == 2 ? Qt::AlignRight : Qt::AlignLeft);
        label->setAlignment(h | Qt::AlignTop);
    }
};

StaticText::StaticText() : d(std::make_unique<Impl>()) {
    d->label = new QLabel();
    d->label->setTextFormat(Qt::PlainText);
    Internal().acceptsFocus = false;
    Internal().SetWidget(d->label);
    d->ApplyAlign();
    SetTextColor(d->color);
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
Color StaticText::TextColor() const {
    return d->color;
}
void StaticText::SetTextColor(Color c) {
    d->color = c;
    QPalette p = d->label->palette();
    p.setColor(QPalette::WindowText, ToQColor(c));
    d->label->setPalette(p);
}
std::string StaticText::TextFont() const {
    return d->font;
}
void StaticText::SetTextFont(const std::string& name) {
    d->font = name;
    d->ApplyFont();
}
int32_t StaticText::TextSize() const {
    return d->size;
}
void StaticText::SetTextSize(int32_t points) {
    d->size = points;
    d->ApplyFont();
}
bool StaticText::Bold() const {
    return d->bold;
}
void StaticText::SetBold(bool v) {
    d->bold = v;
    d->ApplyFont();
}
bool StaticText::Italic() const {
    return d->italic;
}
void StaticText::SetItalic(bool v) {
    d->italic = v;
    d->ApplyFont();
}
bool StaticText::Underline() const {
    return d->underline;
}
void StaticText::SetUnderline(bool v) {
    d->underline = v;
    d->ApplyFont();
}
bool StaticText::Multiline() const {
    return d->multiline;
}
void StaticText::SetMultiline(bool v) {
    d->multiline = v;
    d->label->setWordWrap(v);
}

bool StaticText::SetProperty(const std::string& name, const PropertyValue& value) {
    if (RectControl::SetProperty(name, value)) {
        return true;
    }
    if (name == "Text") {
        SetText(PropertyAsText(value));
    } else if (name == "TextAlign") {
        SetTextAlign(PropertyAsInt(value));
    } else if (name == "TextColor") {
        SetTextColor(PropertyAsColor(value, d->color));
    } else if (name == "TextFont") {
        SetTextFont(PropertyAsText(value));
    } else if (name == "TextSize") {
        SetTextSize(PropertyAsInt(value));
    } else if (name == "Bold") {
        SetBold(PropertyAsBool(value));
    } else if (name == "Italic") {
        SetItalic(PropertyAsBool(value));
    } else if (name == "Underline") {
        SetUnderline(PropertyAsBool(value));
    } else if (name == "Multiline") {
        SetMultiline(PropertyAsBool(value));
    } else {
        return false;
    }
    return true;
}

void StaticText::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
