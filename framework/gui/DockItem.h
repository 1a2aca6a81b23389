#pragma once

#include <memory>

class Graphics;
class Picture;

// The application's tile: a 128 x 128 picture shown as the application's window icon. Draw on
// Graphics, then UpdateNow shows it. Reached through GuiApplication::DockItem().
class DockItem {
  public:
    DockItem();
    ~DockItem();
    DockItem(const DockItem&) = delete;
    DockItem& operator=(const DockItem&) = delete;

    // Drawing on the tile (the same object until ResetIcon).
    std::shared_ptr<::Graphics> Graphics();
    // The tile becomes the application's own icon again (drawings gone) and is shown.
    void ResetIcon();
    // Shows the tile as drawn as the application's window icon.
    void UpdateNow();

    // The application's own icon: by default "dockitem.png" of the Resources folder, read on first
    // use. Set it to replace that (nil: a plain tile).
    static void SetApplicationIcon(std::shared_ptr<Picture> icon);

    // Test seams: the tile being drawn on, and a copy of what UpdateNow (or ResetIcon) last showed
    // (nil before).
    std::shared_ptr<Picture> Tile() const;
    std::shared_ptr<Picture> Shown() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
