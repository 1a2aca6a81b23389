#pragma once

#include "framework/gui/RectControl.h"

#include <functional>

class Graphics;
class Picture;

// An owner-drawn control. Its surface is a picture of the control's size: Paint gets a Graphics on
// it (drawn just before the surface goes to the screen) and ScreenGraphics draws on it at any time
// (and asks for a repaint). Refresh asks for a Paint; many Refresh calls before the paint merge
// into one. Subclasses (the program's owner-drawn controls) override the Event_ methods; a window
// may instead bind the On handlers.
class Canvas : public RectControl {
  public:
    Canvas();
    ~Canvas() override;

    // Drawing on the control's surface (the screen); the same object for the control's life.
    // Named so that the class name Graphics stays usable inside subclasses.
    std::shared_ptr<::Graphics> ScreenGraphics();

    // A picture drawn under the Paint drawing; nil for none.
    std::shared_ptr<Picture> Backdrop() const;
    void SetBackdrop(std::shared_ptr<Picture> p);
    // True: the surface is cleared to transparent (the window shows through) before each Paint.
    bool EraseBackground() const;
    void SetEraseBackground(bool v);
    bool AcceptFocus() const;
    void SetAcceptFocus(bool v);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Events, raised from the event loop; defaults call the On handlers.
    void Event_Open() override;
    virtual void Event_Paint(::Graphics& g);
    // A press in the control (control coordinates). True: the control follows the press with
    // MouseDrag and MouseUp; false: moves go on arriving as MouseMove.
    virtual bool Event_MouseDown(int32_t x, int32_t y);
    // The pointer moved over the control (also with the button down, unless MouseDown returned true).
    virtual void Event_MouseMove(int32_t x, int32_t y);
    // The pointer left the control.
    virtual void Event_MouseExit();
    virtual void Event_MouseEnter();
    virtual void Event_MouseDrag(int32_t x, int32_t y);
    virtual void Event_MouseUp(int32_t x, int32_t y);
    bool Event_KeyDown(const std::string& key) override;

    struct Handlers {
        std::function<void()> Open;
        std::function<void(::Graphics&)> Paint;
        std::function<bool(int32_t, int32_t)> MouseDown;
        std::function<void(int32_t, int32_t)> MouseMove;
        std::function<void()> MouseExit;
        std::function<void()> MouseEnter;
        std::function<void(int32_t, int32_t)> MouseDrag;
        std::function<void(int32_t, int32_t)> MouseUp;
        std::function<bool(const std::string&)> KeyDown;
    } On;

    // Test seams: a copy of the surface as the last paint left it (what the screen shows), the
    // number of Paint events so far, and a paint done now (as the screen would do it after Refresh).
    std::shared_ptr<Picture> BackBuffer() const;
    int32_t PaintCount() const;
    void PaintNow();

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
