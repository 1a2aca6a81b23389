/*
 * Wraps a QCheckBox so that each change of Value raises Action, whether the change comes from a
 * click or from SetValue. The toggled signal raises Action through RaiseEvent. SetValue sets
 * fromProgram around its own setChecked, so that signal handler skips the change, and then raises
 * Action directly. Caption and TextColor are kept in Impl as well as applied to the widget.
 */
#include "framework/gui/CheckBox.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QCheckBox>

struct CheckBox::Impl {
    QCheckBox* box = nullptr;
    std::string caption;
    Color color = Color(0, 0, 0);
    bool fromProgram = false;
};

CheckBox::CheckBox() : d(std::make_unique<Impl>()) {
    d->box = new QCheckBox();
    Internal().SetWidget(d->box);
    QObject::connect(d->box, &QCheckBox::toggled, d->box, [this] {
        if (d->fromProgram) {
            return; // SetValue raises Action itself, so exceptions reach its caller
        }
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_Action(); });
    });
}

CheckBox::~CheckBox() = default;

bool CheckBox::Value() const {
    return d->box->isChecked();
}
void CheckBox::SetValue(bool v) {
    // An unchanged value returns early, so setting the current value raises no Action.
    if (v == d->box->isChecked()) {
        return;
    }
    d->fromProgram = true;
    d->box->setChecked(v);
    d->fromProgram = false;
    // Holds this check box alive while Action runs, so a handler may drop the last reference.
    auto keep = weak_from_this().lock();
    Event_Action();
}
std::string CheckBox::Caption() const {
    return d->caption;
}
void CheckBox::SetCaption(const std::string& text) {
    d->caption = text;
    d->box->setText(ToQ(text));
}
Color CheckBox::TextColor() const {
    return d->color;
}
void CheckBox::SetTextColor(Color c) {
    d->color = c;
    QPalette p = d->box->palette();
    // WindowText is the palette role a check box draws its caption with.
    p.setColor(QPalette::WindowText, ToQColor(c));
    d->box->setPalette(p);
}

bool CheckBox::SetProperty(const std::string& name, const PropertyValue& value) {
    // For State, 1 checks the box and any other value clears it.
    static const PropertySetters<CheckBox> setters{
        {"Value", Setter(&CheckBox::SetValue)},
        {"State", [](CheckBox& c, const PropertyValue& v) { c.SetValue(PropertyAsInt(v) == 1); }},
        {"Caption", Setter(&CheckBox::SetCaption)},
        {"TextColor", Setter(&CheckBox::SetTextColor, &CheckBox::TextColor)},
    };
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void CheckBox::Event_Action() {
    if (On.Action) {
        On.Action();
    }
}
void CheckBox::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
