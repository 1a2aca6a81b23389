/*
 * Builds the application's single menu bar the first time Instance is called, then returns the
 * same object on every later call. Constructor adds the File menu and then the Edit menu. Each
 * menu is added with AddMenu before its items, because AddItem finds its menu by name through
 * Child. App looks up the items named "FilePref" and "FileAbout" and casts them to PrefsMenuItem
 * and AppleMenuItem, so those names and item classes must stay in step.
 */
#include "app/MenuBar1.h"

#include "framework/core/Exceptions.h"
#include "framework/gui/AppleMenuItem.h"
#include "framework/gui/PrefsMenuItem.h"
#include "framework/gui/QuitMenuItem.h"

#include <optional>
#include <string>

namespace {

// Separators get no shortcut setting at all: nullopt.
template <class Item>
void AddItem(MenuBar1& bar, const std::string& menu, const std::string& name, const std::string& text,
             const std::optional<std::string>& shortcut) {
    // Item chooses the menu item class, and with it the built-in behaviour, such as the Quit or
    // Preferences item.
    auto item = std::make_shared<Item>();
    item->SetName(name);
    item->SetAutoEnable(true);
    item->SetText(text);
    if (shortcut) {
        item->SetKeyboardShortcut(*shortcut);
    }
    // The named menu must already have been added, or Deref is given no menu.
    Deref(bar.Child(menu)).Append(item);
}

void AddMenu(MenuBar1& bar, const std::string& name, const std::string& text) {
    auto menu = std::make_shared<MenuItem>();
    menu->SetName(name);
    menu->SetAutoEnable(true);
    menu->SetText(text);
    // A menu heading always gets an empty shortcut.
    menu->SetKeyboardShortcut("");
    bar.Append(menu);
}

} // namespace

std::shared_ptr<MenuBar1>& MenuBar1::ImplicitInstance() {
    // A function-local static holds the single menu bar and keeps it alive until the program ends.
    static std::shared_ptr<MenuBar1> instance;
    return instance;
}

std::shared_ptr<MenuBar1> MenuBar1::Instance() {
    auto& instance = ImplicitInstance();
    // The instance is stored only after Constructor has run, so Instance never hands out a menu
    // bar without its menus.
    if (!instance) {
        auto bar = std::make_shared<MenuBar1>();
        bar->Constructor();
        instance = bar;
    }
    return instance;
}

void MenuBar1::Constructor() {
    Untitled0();
    Untitled1();
}

void MenuBar1::Untitled0() {
    AddMenu(*this, "FileMenu", "&File");
    AddItem<QuitMenuItem>(*this, "FileMenu", "FileQuit", "&Quit", "Cmd+Q");
    AddItem<PrefsMenuItem>(*this, "FileMenu", "FilePref", "Preferences", "Cmd+,");
    // Separators pass nullopt, so no shortcut is set on them at all. EditClear below instead
    // passes an empty string, which is set explicitly.
    AddItem<MenuItem>(*this, "FileMenu", "UntitledSeparator", "-", std::nullopt);
    AddItem<AppleMenuItem>(*this, "FileMenu", "FileAbout", "About Vellisk", "Cmd+;");
}

void MenuBar1::Untitled1() {
    AddMenu(*this, "EditMenu", "&Edit");
    AddItem<MenuItem>(*this, "EditMenu", "EditUndo", "&Undo", "Cmd+Z");
    AddItem<MenuItem>(*this, "EditMenu", "UntitledMenu1", "-", std::nullopt);
    AddItem<MenuItem>(*this, "EditMenu", "EditCut", "Cu&t", "Cmd+X");
    AddItem<MenuItem>(*this, "EditMenu", "EditCopy", "&Copy", "Cmd+C");
    AddItem<MenuItem>(*this, "EditMenu", "EditPaste", "&Paste", "Cmd+V");
    AddItem<MenuItem>(*this, "EditMenu", "EditClear", "&Delete", "");
    AddItem<MenuItem>(*this, "EditMenu", "UntitledMenu0", "-", std::nullopt);
    AddItem<MenuItem>(*this, "EditMenu", "EditSelectAll", "Select &All", "Cmd+A");
}
