/*
 * Implements the base of every control: each property is kept in the ControlImpl and, once a
 * widget is attached, pushed onto it. Subclass constructors create their Qt widget and pass it to
 * SetWidget, which tags it with the control and applies the stored geometry, enabled state and
 * focus policy. The widget stays hidden until a window gives it a parent. SetProperty records
 * every name in the settings map before matching it, so subclasses that call the base first get
 * Setting for all names.
 */
#include "framework/gui/RectControl.h"

#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowImpl.h"

void RectControl::ControlImpl::SetWidget(QWidget* w) {
    widget = w;
    TagWidget(w, self);
    ApplyGeometry();
    w->setEnabled(enabled);
    // Starts hidden because SetVisible only shows a widget that already has a parent.
    w->setVisible(false);
    ApplyFocusPolicy();
}

void RectControl::ControlImpl::ApplyGeometry() {
    if (widget) {
        // Only the widget sees the clamp; the stored size keeps what was given, e.g. SetWidth(-5)
        // leaves Width() at -5 but lays the widget out 0 wide.
        widget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    }
}

void RectControl::ControlImpl::ApplyFocusPolicy() {
    if (!widget) {
        return;
    }
    // acceptsFocus false, as for StaticText, overrides TabStop; otherwise TabStop chooses between
    // Tab-and-click focus and click-only focus.
    if (!acceptsFocus) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

RectControl::RectControl() : c_(std::make_unique<ControlImpl>()) {
    GuiSetUp();
    // SetWidget tags the widget with self, so it has to be set here before any subclass
    // constructor calls SetWidget.
    c_->self = this;
}

RectControl::~RectControl() {
    // The widget outlives the control until the event loop deletes it (a nested loop, such as an
    // open menu, may still route to it): it must not name the control any more.
    if (c_->widget) {
        TagWidget(c_->widget, nullptr);
    }
    DisposeWidget(c_->widget);
}

std::string RectControl::Name() const {
    return c_->name;
}
std::shared_ptr<Window> RectControl::OwnerWindow() const {
    return c_->owner.lock();
}

int32_t RectControl::Left() const {
    return c_->left;
}
void RectControl::SetLeft(int32_t v) {
    c_->left = v;
    c_->ApplyGeometry();
}
int32_t RectControl::Top() const {
    return c_->top;
}
void RectControl::SetTop(int32_t v) {
    c_->top = v;
    c_->ApplyGeometry();
}
int32_t RectControl::Width() const {
    return c_->width;
}
void RectControl::SetWidth(int32_t v) {
    c_->width = v;
    c_->ApplyGeometry();
}
int32_t RectControl::Height() const {
    return c_->height;
}
void RectControl::SetHeight(int32_t v) {
    c_->height = v;
    c_->ApplyGeometry();
}

bool RectControl::Visible() const {
    return c_->visible;
}
void RectControl::SetVisible(bool v) {
    c_->visible = v;
    // A control not yet in a window stays hidden; AddControl shows it with the window.
    if (c_->widget && c_->widget->parentWidget() != nullptr) {
        c_->widget->setVisible(v);
    }
}
bool RectControl::Enabled() const {
    return c_->enabled;
}
void RectControl::SetEnabled(bool v) {
    c_->enabled = v;
    if (c_->widget) {
        c_->widget->setEnabled(v);
    }
}

bool RectControl::LockLeft() const {
    return c_->lockLeft;
}
void RectControl::SetLockLeft(bool v) {
    c_->lockLeft = v;
}
bool RectControl::LockTop() const {
    return c_->lockTop;
}
void RectControl::SetLockTop(bool v) {
    c_->lockTop = v;
}
bool RectControl::LockRight() const {
    return c_->lockRight;
}
void RectControl::SetLockRight(bool v) {
    c_->lockRight = v;
}
bool RectControl::LockBottom() const {
    return c_->lockBottom;
}
void RectControl::SetLockBottom(bool v) {
    c_->lockBottom = v;
}

int32_t RectControl::TabIndex() const {
    return c_->tabIndex;
}
void RectControl::SetTabIndex(int32_t v) {
    c_->tabIndex = v;
    // Marks the owner window's tab order for rebuilding; with no owner yet the index is only
    // stored.
    if (auto w = OwnerWindow()) {
        w->Internal().tabOrderDirty = true;
    }
}
bool RectControl::TabStop() const {
    return c_->tabStop;
}
void RectControl::SetTabStop(bool v) {
    c_->tabStop = v;
    c_->ApplyFocusPolicy();
}

void RectControl::Refresh(bool eraseBackground) {
    (void)eraseBackground;
    // The onRefresh hook runs first, then update() queues a paint that Qt merges with any other
    // pending one.
    if (c_->onRefresh) {
        c_->onRefresh();
    }
    if (c_->widget) {
        c_->widget->update();
    }
}

void RectControl::SetFocus() {
    if (c_->widget) {
        c_->widget->setFocus(Qt::OtherFocusReason);
    }
}

bool RectControl::HasFocus() const {
    // Compares with the focus widget of the widget's top-level window, so this can be true while
    // that window is not the active one.
    return c_->widget && c_->widget->window()->focusWidget() == c_->widget.data();
}

void RectControl::SetProperties(const PropertyList& list) {
    for (const auto& e : list.Entries()) {
        SetProperty(e.Name, e.Value);
    }
}

bool RectControl::SetProperty(const std::string& name, const PropertyValue& value) {
    // Stored before the lookup so unknown names stay readable through Setting; a later value for
    // the same name replaces the earlier one.
    c_->settings[name] = value;
    // Built once on the first call and shared by every control.
    static const PropertySetters<RectControl> setters{
        {"Left", Setter(&RectControl::SetLeft)},
        {"Top", Setter(&RectControl::SetTop)},
        {"Width", Setter(&RectControl::SetWidth)},
        {"Height", Setter(&RectControl::SetHeight)},
        {"Visible", Setter(&RectControl::SetVisible)},
        {"Enabled", Setter(&RectControl::SetEnabled)},
        {"LockLeft", Setter(&RectControl::SetLockLeft)},
        {"LockTop", Setter(&RectControl::SetLockTop)},
        {"LockRight", Setter(&RectControl::SetLockRight)},
        {"LockBottom", Setter(&RectControl::SetLockBottom)},
        {"TabIndex", Setter(&RectControl::SetTabIndex)},
        {"TabStop", Setter(&RectControl::SetTabStop)},
    };
    return setters.Apply(*this, name, value);
}

std::optional<PropertyValue> RectControl::Setting(const std::string& name) const {
    auto it = c_->settings.find(name);
    if (it == c_->settings.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool RectControl::Event_KeyDown(const std::string& key) {
    (void)key;
    // The base handles no key, so the window's KeyDown is raised.
    return false;
}
