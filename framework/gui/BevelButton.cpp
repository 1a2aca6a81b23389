/*
 * Wraps a checkable Qt push button so that its pressed look mirrors Value. A mouse click and Push
 * both raise Action: the click goes through RaiseEvent from Qt's clicked signal, and Push calls
 * Event_Action directly. Neither changes Value, because ValueButton's nextCheckState does nothing.
 * Caption, TextColor and AcceptFocus are kept in Impl as well as applied to the widget, so the
 * getters return what was set rather than reading it back from Qt. SetProperty tries the
 * RectControl properties before this control's own.
 */
#include "framework/gui/BevelButton.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QPushButton>

namespace {
// Shows Value as its checked state; a click never toggles it (the window's handlers set Value).
class ValueButton : public QPushButton {
  public:
    ValueButton() { setCheckable(true); }

  protected:
    // Qt calls this on a click to flip the checked state; leaving it empty keeps isChecked equal
    // to whatever SetValue last set.
    void nextCheckState() override {}
};
} // namespace

struct BevelButton::Impl {
    ValueButton* button = nullptr;
    std::string caption;
    Color color = Color(0, 0, 0);
    bool acceptFocus = true;
};

BevelButton::BevelButton() : d(std::make_unique<Impl>()) {
    d->button = new ValueButton();
    Internal().SetWidget(d->button);
    // The connection's context object is the button itself, so this lambda stops being called once
    // Qt destroys the widget.
    QObject::connect(d->button, &QPushButton::clicked, d->button, [this] {
        // A strong reference held while the handler runs, so a handler that drops the last
        // reference to this button does not destroy it mid-call.
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_Action(); });
    });
}

BevelButton::~BevelButton() = default;

bool BevelButton::Value() const {
    return d->button->isChecked();
}
void BevelButton::SetValue(bool v) {
    d->button->setChecked(v);
}
std::string BevelButton::Caption() const {
    return d->caption;
}
void BevelButton::SetCaption(const std::string& text) {
    d->caption = text;
    d->button->setText(ToQ(text));
}
Color BevelButton::TextColor() const {
    return d->color;
}
void BevelButton::SetTextColor(Color c) {
    d->color = c;
    QPalette p = d->button->palette();
    // ButtonText is the palette role a push button draws its caption with; the rest of the palette
    // stays as the widget had it.
    p.setColor(QPalette::ButtonText, ToQColor(c));
    d->button->setPalette(p);
}
bool BevelButton::AcceptFocus() const {
    return d->acceptFocus;
}
void BevelButton::SetAcceptFocus(bool v) {
    d->acceptFocus = v;
    Internal().acceptsFocus = v;
    Internal().ApplyFocusPolicy();
}

void BevelButton::Push() {
    // A disabled button ignores Push as it ignores a click; Action is raised directly rather than
    // through RaiseEvent, as CheckBox::SetValue does, so exceptions reach Push's caller.
    if (Enabled()) {
        auto keep = weak_from_this().lock();
        Event_Action();
    }
}

bool BevelButton::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<BevelButton> setters{
        {"Value", Setter(&BevelButton::SetValue)},
        {"Caption", Setter(&BevelButton::SetCaption)},
        {"TextColor", Setter(&BevelButton::SetTextColor, &BevelButton::TextColor)},
        {"AcceptFocus", Setter(&BevelButton::SetAcceptFocus)},
    };
    // Short-circuits: a name RectControl accepts is never offered to this control's setters, and
    // false means neither knew the name.
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void BevelButton::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
void BevelButton::Event_Action() {
    if (On.Action) {
        On.Action();
    }
}
bool BevelButton::Event_KeyDown(const std::string& key) {
    return On.KeyDown ? On.KeyDown(key) : false;
}
