/*
 * Runs the program's windows: each Window keeps its properties in Impl and pushes them to a
 * top-level widget, and a registry of shared pointers holds every open window alive. Constructor
 * registers the window, builds its layout and controls, sets the tab order, raises Open on each
 * control and then on the window, and shows it if Visible; Show places it on first display. Close
 * hides it, drops it from the registry, raises Close and may quit once no window is open.
 * SetProperty also keeps each value given by name for Setting.
 */
#include "framework/gui/Window.h"

#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/GuiApplication.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PropertySetters.h"
#include "framework/gui/RectControl.h"
#include "framework/gui/WindowImpl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace {

// A function-local static made on first use; its order is the order windows opened, and its shared
// pointers keep each open window alive.
std::vector<std::shared_ptr<Window>>& Registry() {
    static std::vector<std::shared_ptr<Window>> open;
    return open;
}

// Without a primary screen, a 1024 by 768 area at the origin is used for placement.
QRect ScreenArea() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        return s->availableGeometry();
    }
    return QRect(0, 0, 1024, 768);
}

} // namespace

std::shared_ptr<Window> FindOpenWindow(const std::type_info& type) {
    for (const auto& w : Registry()) {
        const Window& window = *w;
        // Exact dynamic type only, so a subclass of the asked type does not match; the earliest
        // opened window of that type wins.
        if (typeid(window) == type) {
            return w;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Window>> OpenWindows() {
    // A copy, so closing windows while walking it does not disturb the walk.
    return Registry();
}

void ForgetOpenWindows() {
    // Drops the registry's references without calling Close or raising any event.
    Registry().clear();
}

void Window::Impl::ApplyFlags() {
    if (!widget) {
        return;
    }
    Qt::WindowFlags f = Qt::Window;
    // Frame values 4 and 5 give no frame or title bar; every other value gives a title bar with
    // the chosen buttons.
    if (frame == 4 || frame == 5) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (closeButton) {
            f |= Qt::WindowCloseButtonHint;
        }
        if (minimizeButton) {
            f |= Qt::WindowMinimizeButtonHint;
        }
        if (maximizeButton) {
            f |= Qt::WindowMaximizeButtonHint;
        }
    }
    // Setting flags hides a shown widget, so it is shown again; flags are set only when they
    // differ, which keeps repeated calls from hiding and showing it.
    if (widget->windowFlags() != f) {
        const bool shown = widget->isVisible();
        widget->setWindowFlags(f);
        if (shown) {
            widget->show();
        }
    }
}

void Window::Impl::ApplyTitle() {
    if (widget) {
        // The window-list title, when not empty, wins over the title.
        widget->setWindowTitle(ToQ(listTitle.empty() ? title : listTitle));
    }
}

void Window::Impl::PushGeometry() {
    if (!widget) {
        return;
    }
    // Sizes below 1 are raised to 1 for the widget only; the stored width and height keep the
    // values given.
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    // A framed window that is not resizeable is fixed at its size; otherwise earlier fixed limits
    // are lifted. MinWidth and the other limits are not applied here.
    if (frame != 4 && frame != 5 && !resizeable) {
        widget->setFixedSize(w, h);
    } else {
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    widget->setGeometry(left, top, w, h);
}

void Window::Impl::FollowSize(Window& self, int32_t newWidth, int32_t newHeight) {
    // Deltas are taken against the size last applied to the controls. Example: going from 300 to
    // 340 wide moves a right-locked control at left 200 to 240, or widens by 40 one locked on both
    // sides.
    const int32_t dw = newWidth - appliedWidth;
    const int32_t dh = newHeight - appliedHeight;
    appliedWidth = newWidth;
    appliedHeight = newHeight;
    // An unchanged size neither moves controls nor raises Resized.
    if (dw == 0 && dh == 0) {
        return;
    }
    for (const auto& c : controls) {
        if (dw != 0 && c->LockRight()) {
            if (c->LockLeft()) {
                c->SetWidth(c->Width() + dw);
            } else {
                c->SetLeft(c->Left() + dw);
            }
        }
        if (dh != 0 && c->LockBottom()) {
            if (c->LockTop()) {
                c->SetHeight(c->Height() + dh);
            } else {
                c->SetTop(c->Top() + dh);
            }
        }
    }
    // Keeps the window alive through Resized even if a handler closes it; this needs the window to
    // be owned by a shared pointer.
    auto keep = self.shared_from_this();
    self.Event_Resized();
}

void Window::Impl::ApplyTabOrder() {
    tabOrderDirty = false;
    // A copy is sorted, leaving the controls' own order alone; the stable sort keeps equal
    // TabIndex values in the order they were added.
    std::vector<std::shared_ptr<RectControl>> order(controls.begin(), controls.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a->TabIndex() < b->TabIndex(); });
    QWidget* previous = nullptr;
    for (const auto& c : order) {
        QWidget* w = c->Internal().widget;
        // Controls with no widget or no focus policy are left out of the chain.
        if (w == nullptr || w->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, w);
        }
        previous = w;
    }
}

Window::Window() : d(std::make_unique<Impl>()) {
    // Runs before the window's widget is made.
    GuiSetUp();
    d->widget = new WindowWidget(this);
    TagWindowWidget(d->widget, this);
    d->ApplyFlags();
    d->PushGeometry();
}

Window::~Window() {
    // The widget is told to forget this window and its tag is cleared, then the controls are
    // released before the widget is disposed.
    if (d->widget) {
        d->widget->Forget();
        TagWindowWidget(d->widget, nullptr);
    }
    d->controls.clear();
    DisposeWidget(d->widget);
}

void Window::Constructor() {
    // Needs the window already owned by a shared pointer, and holds it through the handlers below.
    auto self = shared_from_this();
    // Registered only once, even if Constructor runs again.
    if (!d->open) {
        d->open = true;
        Registry().push_back(self);
    }
    try {
        Layout();
        CreateControls();
        d->ApplyTabOrder();
        // A copy, so an Open handler that adds controls does not disturb the loop.
        const auto controls = d->controls;
        for (const auto& c : controls) {
            c->Event_Open();
        }
        Event_Open();
    } catch (...) {
        // A failure anywhere in building closes the window, taking it out of the registry, before
        // the exception goes on.
        Close();
        throw;
    }
    d->built = true;
    // Shown only if still open, since an Open handler may have closed it.
    if (d->visible && d->open) {
        Show();
    }
}

void Window::Show() {
    d->visible = true;
    if (!d->widget) {
        return;
    }
    // Placement happens on the first Show only; SetLeft or SetTop beforehand marks the window
    // placed, so the position given is kept.
    if (!d->placed) {
        d->placed = true;
        const QRect area = ScreenArea();
        // Placements 1, 2 and 3 centre the window in the available area: for an area 1920 wide at
        // x 0 and a width of 600, left is 660. Any other value puts it 40 pixels in from the
        // area's top-left.
        if (d->placement == 2 || d->placement == 1 || d->placement == 3) {
            d->left = area.x() + (area.width() - d->width) / 2;
            d->top = area.y() + (area.height() - d->height) / 2;
        } else {
            d->left = area.x() + 40;
            d->top = area.y() + 40;
        }
        d->PushGeometry();
    }
    // Controls added since the tab order was last set are brought into it.
    if (d->tabOrderDirty) {
        d->ApplyTabOrder();
    }
    // The application's own picture is the window icon from the first window on; the program may
    // draw a badge over it later.
    if (auto app = GetGuiAppObject()) {
        app->DockItem();
    }
    d->widget->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        d->widget->raise(); // the headless platform has no stacking and says so on every call
    }
    d->widget->activateWindow();
}

void Window::Close() {
    // A second Close, or one on a window never opened, does nothing.
    if (!d->open) {
        return;
    }
    // Holds the window alive after the registry lets it go, through the Close handlers.
    auto self = shared_from_this();
    d->open = false;
    d->visible = false;
    if (d->widget) {
        d->widget->hide();
    }
    auto& reg = Registry();
    reg.erase(std::remove(reg.begin(), reg.end(), self), reg.end());
    // The window is already out of the registry when Close is raised, so OpenWindows no longer
    // lists it.
    Event_Close();
    if (Registry().empty()) {
        // Quits only when AutoQuit is set and no window is left open, counting any window a Close
        // handler opened.
        if (auto app = GetAppObject(); app && app->AutoQuit) {
            Quit();
        }
    }
}

bool Window::IsOpen() const {
    return d->open;
}

void Window::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
bool Window::Event_CancelClose() {
    // False when no handler is set.
    return On.CancelClose ? On.CancelClose() : false;
}
void Window::Event_Close() {
    if (On.Close) {
        On.Close();
    }
}
bool Window::Event_KeyDown(const std::string& key) {
    // False when no handler is set, as for MouseDown.
    return On.KeyDown ? On.KeyDown(key) : false;
}
bool Window::Event_MouseDown(int32_t x, int32_t y) {
    return On.MouseDown ? On.MouseDown(x, y) : false;
}
void Window::Event_Resized() {
    if (On.Resized) {
        On.Resized();
    }
}

int32_t Window::Left() const {
    return d->left;
}
void Window::SetLeft(int32_t v) {
    // An explicit position marks the window placed, so the first Show keeps it.
    d->left = v;
    d->placed = true;
    d->Record("Left", v);
    d->PushGeometry();
}
int32_t Window::Top() const {
    return d->top;
}
void Window::SetTop(int32_t v) {
    d->top = v;
    d->placed = true;
    d->Record("Top", v);
    d->PushGeometry();
}
int32_t Window::Width() const {
    return d->width;
}
void Window::SetWidth(int32_t v) {
    d->width = v;
    d->Record("Width", v);
    d->PushGeometry();
    // The controls follow and Resized is raised only after the widget has the new size; Height
    // does the same.
    d->FollowSize(*this, d->width, d->height);
}
int32_t Window::Height() const {
    return d->height;
}
void Window::SetHeight(int32_t v) {
    d->height = v;
    d->Record("Height", v);
    d->PushGeometry();
    d->FollowSize(*this, d->width, d->height);
}

int32_t Window::MinWidth() const {
    return d->minWidth;
}
void Window::SetMinWidth(int32_t v) {
    // The minimum and maximum sizes are only stored; nothing here applies them to the widget.
    d->minWidth = v;
}
int32_t Window::MinHeight() const {
    return d->minHeight;
}
void Window::SetMinHeight(int32_t v) {
    d->minHeight = v;
}
int32_t Window::MaxWidth() const {
    return d->maxWidth;
}
void Window::SetMaxWidth(int32_t v) {
    d->maxWidth = v;
}
int32_t Window::MaxHeight() const {
    return d->maxHeight;
}
void Window::SetMaxHeight(int32_t v) {
    d->maxHeight = v;
}

std::string Window::Title() const {
    return d->title;
}
void Window::SetTitle(const std::string& v) {
    d->title = v;
    d->ApplyTitle();
}
std::string Window::WindowListTitle() const {
    return d->listTitle;
}
void Window::SetWindowListTitle(const std::string& v) {
    d->listTitle = v;
    d->ApplyTitle();
}
bool Window::Visible() const {
    return d->visible;
}
void Window::SetVisible(bool v) {
    // The flag is kept either way; before Constructor finishes nothing is shown or hidden.
    d->visible = v;
    if (!d->built) {
        return; // shown when Constructor finishes
    }
    if (v) {
        Show();
    } else if (d->widget) {
        d->widget->hide();
    }
}
int32_t Window::Frame() const {
    return d->frame;
}
void Window::SetFrame(int32_t v) {
    d->frame = v;
    // Both flags and geometry are redone, since whether the size is fixed depends on the frame.
    d->ApplyFlags();
    d->PushGeometry();
}
int32_t Window::Placement() const {
    return d->placement;
}
void Window::SetPlacement(int32_t v) {
    // Read only on the first Show.
    d->placement = v;
}
bool Window::CloseButton() const {
    return d->closeButton;
}
void Window::SetCloseButton(bool v) {
    d->closeButton = v;
    d->ApplyFlags();
}
bool Window::MinimizeButton() const {
    return d->minimizeButton;
}
void Window::SetMinimizeButton(bool v) {
    d->minimizeButton = v;
    d->ApplyFlags();
}
bool Window::MaximizeButton() const {
    return d->maximizeButton;
}
void Window::SetMaximizeButton(bool v) {
    d->maximizeButton = v;
    d->ApplyFlags();
}
bool Window::Resizeable() const {
    return d->resizeable;
}
void Window::SetResizeable(bool v) {
    d->resizeable = v;
    d->PushGeometry();
}
bool Window::HasBackColor() const {
    return d->hasBackColor;
}
void Window::SetHasBackColor(bool v) {
    d->hasBackColor = v;
    if (d->widget) {
        // Only a repaint is requested.
        d->widget->update();
    }
}
Color Window::BackColor() const {
    return d->backColor;
}
void Window::SetBackColor(Color v) {
    d->backColor = v;
    if (d->widget) {
        d->widget->update();
    }
}
std::shared_ptr<Picture> Window::Backdrop() const {
    return d->backdrop;
}
void Window::SetBackdrop(std::shared_ptr<Picture> p) {
    d->backdrop = std::move(p);
    if (d->widget) {
        d->widget->update();
    }
}

void Window::SetProperties(const PropertyList& list) {
    // Entries are applied in list order, so a later entry of the same name wins.
    for (const auto& e : list.Entries()) {
        SetProperty(e.Name, e.Value);
    }
}

bool Window::SetProperty(const std::string& name, const PropertyValue& value) {
    // Every name is stored, known or not, before the setters run, so Setting returns it even when
    // no setter matched; the result tells whether one did.
    d->settings[name] = value;
    static const PropertySetters<Window> setters{
        {"Left", Setter(&Window::SetLeft)},
        {"Top", Setter(&Window::SetTop)},
        {"Width", Setter(&Window::SetWidth)},
        {"Height", Setter(&Window::SetHeight)},
        {"MinWidth", Setter(&Window::SetMinWidth)},
        {"MinHeight", Setter(&Window::SetMinHeight)},
        {"MaxWidth", Setter(&Window::SetMaxWidth)},
        {"MaxHeight", Setter(&Window::SetMaxHeight)},
        {"Title", Setter(&Window::SetTitle)},
        {"Visible", Setter(&Window::SetVisible)},
        {"Frame", Setter(&Window::SetFrame)},
        {"Placement", Setter(&Window::SetPlacement)},
        {"CloseButton", Setter(&Window::SetCloseButton)},
        {"MinimizeButton", Setter(&Window::SetMinimizeButton)},
        {"MaximizeButton", Setter(&Window::SetMaximizeButton)},
        {"Resizeable", Setter(&Window::SetResizeable)},
        {"HasBackColor", Setter(&Window::SetHasBackColor)},
        {"BackColor", Setter(&Window::SetBackColor, &Window::BackColor)},
    };
    return setters.Apply(*this, name, value);
}

std::optional<PropertyValue> Window::Setting(const std::string& name) const {
    // The last value given for the name through SetProperty, or nullopt if none was.
    auto it = d->settings.find(name);
    if (it == d->settings.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Window::AddRectControl(const std::string& name, std::shared_ptr<RectControl> control) {
    // Name and owner are set on the control; the owner is a weak reference, so the control does
    // not keep the window alive.
    auto& ci = Deref(control).Internal();
    ci.name = name;
    ci.owner = weak_from_this();
    // A control with a widget is parented to the window's widget and given its geometry and
    // visibility at once.
    if (ci.widget && d->widget) {
        ci.widget->setParent(d->widget);
        ci.ApplyGeometry();
        ci.widget->setVisible(ci.visible);
    }
    d->controls.push_back(std::move(control));
    // The tab order is set again at the next Show.
    d->tabOrderDirty = true;
}

void Window::AddMember(const std::string& name, std::any member) {
    // Duplicate names are kept; MemberByName finds the first.
    d->members.emplace_back(name, std::move(member));
}

const std::any* Window::MemberByName(const std::string& name) const {
    for (const auto& [n, m] : d->members) {
        if (n == name) {
            // The pointer stays valid only until the next AddMember, since the vector may
            // reallocate.
            return &m;
        }
    }
    return nullptr;
}

std::shared_ptr<RectControl> Window::ControlByName(const std::string& name) const {
    for (const auto& c : d->controls) {
        // The first control with the name, or nullptr.
        if (c->Name() == name) {
            return c;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<RectControl>> Window::Controls() const {
    return d->controls;
}

void Window::SetRecording(bool on) {
    // Only sets the flag; the recording itself happens in Impl::Record.
    d->recording = on;
}
const std::vector<Window::SettingRecord>& Window::Recorded() const {
    return d->recorded;
}
void Window::ClearRecorded() {
    d->recorded.clear();
}

std::shared_ptr<Picture> Window::Snapshot() {
    if (!d->widget) {
        return nullptr;
    }
    // A picture of the widget as drawn now; nullptr when there is no widget.
    return PictureFromImage(d->widget->grab().toImage());
}
