#pragma once

#include "framework/gui/MenuItem.h"

#include <memory>
#include <string>
#include <vector>

// The application's menu bar (GuiApplication::MenuBar). Its shortcuts work in every window of the
// framework, and a right click on a window's background shows its menus.
class MenuBar : public MenuItem {
  public:
    MenuBar();
    ~MenuBar() override;

    // The item whose shortcut matches a key typed with the given modifiers; nil when none.
    // `key` is the key's character ("q", ",") or name ("F1").
    std::shared_ptr<MenuItem> FindShortcut(const std::string& key, bool shift, bool command, bool option);

    // Raises the application's EnableMenuItems after enabling every AutoEnable item.
    void EnableItems();

    // Test seam: while on, the menus that a right click would show are recorded (the captions of
    // the menus it holds) instead of shown.
    static void SetPopupRecording(bool on);
    static const std::vector<std::vector<std::string>>& RecordedPopups();
    static void ClearRecordedPopups();
};
