/*
 * Holds a menu tree of shared items, each owning its children and pointing weakly to its parent,
 * and carries out choosing an item. Choose climbs to the root and refreshes enabling when that
 * root is the menu bar. It then offers the item to its Action, the application's handler for its
 * name and DefaultAction in that order, stopping at the first that handles it. DefaultAction
 * applies the Edit commands to the focused text control.
 */
#include "framework/gui/MenuItem.h"

#include "framework/gui/GuiApplication.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"

#include <QWidget>

#include <algorithm>

MenuItem::MenuItem() = default;
MenuItem::MenuItem(const std::string& text) : text_(text) {}
MenuItem::~MenuItem() = default;

std::string MenuItem::Name() const {
    return name_;
}
void MenuItem::SetName(const std::string& v) {
    name_ = v;
}
std::string MenuItem::Text() const {
    return text_;
}
void MenuItem::SetText(const std::string& v) {
    text_ = v;
}
std::string MenuItem::KeyboardShortcut() const {
    return shortcut_;
}
void MenuItem::SetKeyboardShortcut(const std::string& v) {
    shortcut_ = v;
}
bool MenuItem::AutoEnable() const {
    return autoEnable_;
}
void MenuItem::SetAutoEnable(bool v) {
    autoEnable_ = v;
}
bool MenuItem::Enabled() const {
    return enabled_;
}
void MenuItem::SetEnabled(bool v) {
    enabled_ = v;
}
bool MenuItem::IsSeparator() const {
    return text_ == "-";
}

void MenuItem::Append(std::shared_ptr<MenuItem> item) {
    if (!item) {
        return;
    }
    // The parent link is weak so ownership runs downward only; it is empty when this item is not
    // held by a shared_ptr, and then Parent gives nil.
    item->parent_ = weak_from_this();
    children_.push_back(std::move(item));
}

std::shared_ptr<MenuItem> MenuItem::Child(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) {
            return c;
        }
    }
    return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::Lookup(const std::string& name) {
    // Searches pre-order: this item first, then each child's whole subtree in turn, returning the
    // first match.
    if (name_ == name) {
        return shared_from_this();
    }
    for (const auto& c : children_) {
        if (auto found = c->Lookup(name)) {
            return found;
        }
    }
    return nullptr;
}

int32_t MenuItem::Count() const {
    return static_cast<int32_t>(children_.size());
}

std::shared_ptr<MenuItem> MenuItem::Item(int32_t index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return children_[static_cast<size_t>(index)];
}

std::shared_ptr<MenuItem> MenuItem::Parent() const {
    return parent_.lock();
}

bool MenuItem::Choose() {
    // Keeps this item alive for the whole call even if a handler drops the menu's reference to it.
    auto keep = shared_from_this();
    std::shared_ptr<MenuItem> root = keep;
    while (auto p = root->Parent()) {
        root = p;
    }
    if (auto bar = std::dynamic_pointer_cast<MenuBar>(root)) {
        // Enabling runs before the enabled check, so the decision uses the state the enabling
        // handlers have just set.
        bar->EnableItems();
    }
    if (!enabled_ || IsSeparator()) {
        return false;
    }
    if (Event_Action()) {
        return true;
    }
    if (auto app = GetGuiAppObject(); app && app->HandleMenu(name_)) {
        return true;
    }
    return DefaultAction();
}

bool MenuItem::Event_Action() {
    return On.Action ? On.Action() : false;
}

bool MenuItem::DefaultAction() {
    // The Edit items work on the text control that has the keyboard focus, through its own edit
    // commands (a read-only log copies and selects but takes no cut or paste).
    RectControl* control = nullptr;
    // Climbs from the focused widget through its parents, stopping at its window, until one
    // belongs to a framework control, so a child widget inside a control still finds that control.
    for (QWidget* w = CommandFocusWidget(); w != nullptr && control == nullptr;
         w = w->isWindow() ? nullptr : w->parentWidget()) {
        control = ControlOfWidget(w);
    }
    auto* area = dynamic_cast<TextArea*>(control);
    auto* field = dynamic_cast<TextField*>(control);
    if (area == nullptr && field == nullptr) {
        return false;
    }
    auto keep = control->shared_from_this();
    // Generic over TextArea and TextField; names other than the six Edit items return false, so
    // the choice stays unhandled.
    auto run = [this](auto& text) {
        if (name_ == "EditUndo") {
            text.Undo();
        } else if (name_ == "EditCut") {
            text.Cut();
        } else if (name_ == "EditCopy") {
            text.Copy();
        } else if (name_ == "EditPaste") {
            text.Paste();
        } else if (name_ == "EditClear") {
            text.Clear();
        } else if (name_ == "EditSelectAll") {
            text.SelectAll();
        } else {
            return false;
        }
        return true;
    };
    return area != nullptr ? run(*area) : run(*field);
}
