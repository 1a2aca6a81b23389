#pragma once

#include "framework/gui/Canvas.h"

#include <cstdint>
#include <memory>
#include <string>

class DragTimer;
class Picture;
class Window;

// The drawn title bar of a borderless window: composed from the title bar pictures into a back buffer
// with the title on it; its buttons quit, roll the window up and unroll it, and a drag moves the window.
class TopWindow : public Canvas {
  public:
    TopWindow();
    ~TopWindow() override;

    // The composed bar, copied to the screen by Paint.
    std::shared_ptr<Picture> pic;
    // The window the bar moves and rolls up; set by the window when it opens. Weak: the window owns
    // the bar.
    std::weak_ptr<Window> MyWin;
    // The timer of the latest drag.
    std::shared_ptr<DragTimer> t;
    // A drag is under way; cleared by its DragTimer when the button is released.
    bool Moving = false;
    // The window is rolled up.
    bool toggle = false;
    // The window's height before it was rolled up.
    int32_t oldheight = 0;
    int32_t oldwidth = 0;
    bool mtoggle = false;
    int32_t moldheight = 0;
    std::string Title;
    // While true the bar is composed without its title (the window is being resized).
    bool Resize = false;

    void Event_Paint(::Graphics& g) override;
    void Event_Open() override;
    void Event_MouseMove(int32_t x, int32_t y) override;
    void Event_MouseExit() override;
    // Always false.
    bool Event_MouseDown(int32_t x, int32_t y) override;
    // Draws the title into the current bar, without refreshing.
    void DrawTitle();
    // Composes the whole bar anew, with its title, and refreshes.
    void ReDraw();

    // Accepts the bar's own fields (Moving, toggle, oldheight, ...) from the window's property list.
    bool SetProperty(const std::string& name, const PropertyValue& value) override;

  private:
    // The bar without its title; `hover` shows the highlighted buttons.
    void compose(bool hover);

    // Where the button went down on the bar: the point a drag holds under the pointer, since the
    // first move already lies away from it.
    bool pressed_ = false;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
};
