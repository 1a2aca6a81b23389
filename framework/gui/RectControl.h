#pragma once

#include "framework/gui/PropertyList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class Window;

// Base of the controls a window shows. Made with std::make_shared, then handed to
// Window::AddControl, which names it and puts it in the window. Coordinates are pixels from the
// top left corner of the window's content.
class RectControl : public std::enable_shared_from_this<RectControl> {
  public:
    virtual ~RectControl();
    RectControl(const RectControl&) = delete;
    RectControl& operator=(const RectControl&) = delete;

    // The name given by AddControl ("" before).
    std::string Name() const;
    // The window that holds the control; nil before AddControl or after the window is gone.
    std::shared_ptr<::Window> OwnerWindow() const;

    int32_t Left() const;
    void SetLeft(int32_t v);
    int32_t Top() const;
    void SetTop(int32_t v);
    int32_t Width() const;
    void SetWidth(int32_t v);
    int32_t Height() const;
    void SetHeight(int32_t v);
    bool Visible() const;
    void SetVisible(bool v);
    bool Enabled() const;
    void SetEnabled(bool v);

    // Edges of the window the control follows when the window's size changes: locked left and
    // right it stretches with the width; locked right only it moves with the right edge (the same
    // for top and bottom). Default: left and top.
    bool LockLeft() const;
    void SetLockLeft(bool v);
    bool LockTop() const;
    void SetLockTop(bool v);
    bool LockRight() const;
    void SetLockRight(bool v);
    bool LockBottom() const;
    void SetLockBottom(bool v);

    // Keyboard focus order within the window (lower first); TabStop false leaves the control out.
    int32_t TabIndex() const;
    void SetTabIndex(int32_t v);
    bool TabStop() const;
    void SetTabStop(bool v);

    // Asks for a repaint; repeated calls before the paint merge into one Paint.
    void Refresh(bool eraseBackground = true);
    void SetFocus();
    bool HasFocus() const;

    // Applies each entry with SetProperty, in order.
    void SetProperties(const PropertyList& list);
    // Sets one property by name; false when the name means nothing to the control (the value is then
    // only kept, readable with Setting). Subclasses add their names and fall back to the base.
    virtual bool SetProperty(const std::string& name, const PropertyValue& value);
    // The last value given by name through SetProperty (every name, known or not); nullopt if none.
    std::optional<PropertyValue> Setting(const std::string& name) const;

    // Raised once when the window opens, before the window's own Open.
    virtual void Event_Open() {}
    // Raised for a key typed while the control has the focus; true means handled (the window's
    // KeyDown is then not raised). `key` is the key's character even with Ctrl or Alt held.
    virtual bool Event_KeyDown(const std::string& key);

    struct ControlImpl;
    ControlImpl& Internal() const { return *c_; }

  protected:
    RectControl();

  private:
    std::unique_ptr<ControlImpl> c_;
};
