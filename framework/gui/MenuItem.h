#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A menu or a menu item. A menu is an item whose children are its items; the menu bar is an item
// whose children are the menus. Choosing an item raises its Action; when nothing handles it the
// application's menu handler of the item's name is called (GuiApplication::AddMenuHandler); Quit
// items quit, and the Edit items (EditUndo, EditCut, EditCopy, EditPaste, EditClear,
// EditSelectAll) act on the focused text control.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
  public:
    MenuItem();
    explicit MenuItem(const std::string& text);
    virtual ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    std::string Name() const;
    void SetName(const std::string& v);
    // The caption; "&" marks the next letter as the access letter ("&&" a literal "&");
    // "-" makes the item a separator.
    std::string Text() const;
    void SetText(const std::string& v);
    // "Cmd+Q": Ctrl+Q. Also "Shift+", "Opt+"/"Alt+", "Ctrl+" prefixes; "" no shortcut.
    std::string KeyboardShortcut() const;
    void SetKeyboardShortcut(const std::string& v);
    bool AutoEnable() const;
    void SetAutoEnable(bool v);
    bool Enabled() const;
    void SetEnabled(bool v);
    bool IsSeparator() const;

    // Adds `item` at the end of this menu.
    void Append(std::shared_ptr<MenuItem> item);
    // The direct child of that name; nil when none.
    std::shared_ptr<MenuItem> Child(const std::string& name) const;
    // The item of that name at any depth below (this one included); nil when none.
    std::shared_ptr<MenuItem> Lookup(const std::string& name);
    int32_t Count() const;
    // Child i, from 0; nil when none.
    std::shared_ptr<MenuItem> Item(int32_t index) const;
    std::shared_ptr<MenuItem> Parent() const;

    // Chooses the item as the user does (runs the enabling first; nothing when disabled).
    // True when something handled it.
    bool Choose();

    // The item's own Action; true: handled. Default: On.Action.
    virtual bool Event_Action();
    // What the framework does with an item nothing else handled (Quit items quit).
    virtual bool DefaultAction();

    struct Handlers {
        std::function<bool()> Action;
    } On;

  private:
    std::string name_;
    std::string text_;
    std::string shortcut_;
    bool autoEnable_ = true;
    bool enabled_ = true;
    std::vector<std::shared_ptr<MenuItem>> children_;
    std::weak_ptr<MenuItem> parent_;
};
