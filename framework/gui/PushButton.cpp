/*
 * Wraps a QPushButton as a framework control. The constructor builds the widget, hands it to the
 * base's ControlImpl and turns its clicked signal into Event_Action, which calls On.Action when
 * set. Caption and Default are stored and mirrored onto the widget at once, while Cancel is only
 * stored here. SetProperty offers each name to the base first and only then to the button's own
 * setters.
 */
#include "framework/gui/PushButton.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QPushButton>

struct PushButton::Impl {
    QPushButton* button = nullptr;
    std::string caption;
    bool isDefault = false;
    bool isCancel = false;
};

PushButton::PushButton() : d(std::make_unique<Impl>()) {
    d->button = new QPushButton();
    Internal().SetWidget(d->button);
    // The button is the connection's context object, so the connection ends when the widget is
    // deleted.
    QObject::connect(d->button, &QPushButton::clicked, d->button, [this] {
        // Holds a strong reference so the control lives through its handler, even if the handler
        // drops every other reference to it.
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_Action(); });
    });
}

PushButton::~PushButton() = default;

std::string PushButton::Caption() const {
    return d->caption;
}
void PushButton::SetCaption(const std::string& text) {
    d->caption = text;
    d->button->setText(ToQ(text));
}
bool PushButton::Default() const {
    return d->isDefault;
}
void PushButton::SetDefault(bool v) {
    d->isDefault = v;
    d->button->setDefault(v);
}
bool PushButton::Cancel() const {
    return d->isCancel;
}
void PushButton::SetCancel(bool v) {
    d->isCancel = v;
}

void PushButton::Push() {
    if (Enabled()) {
        // Same keep-alive as a click, but the event is called directly rather than through
        // RaiseEvent.
        auto keep = weak_from_this().lock();
        Event_Action();
    }
}

bool PushButton::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<PushButton> setters{
        {"Caption", Setter(&PushButton::SetCaption)},
        {"Default", Setter(&PushButton::SetDefault)},
        {"Cancel", Setter(&PushButton::SetCancel)},
    };
    // The base sees every name first, so it also records it for Setting; the button's table is
    // consulted only when the base did not know the name.
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void PushButton::Event_Action() {
    if (On.Action) {
        On.Action();
    }
}
void PushButton::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
