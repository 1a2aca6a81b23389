#pragma once

#include "framework/gui/RectControl.h"

#include <functional>

// A button that shows Value as pressed (true) or raised (false). A click raises Action and never
// changes Value by itself: the handlers set it.
class BevelButton : public RectControl {
  public:
    BevelButton();
    ~BevelButton() override;

    bool Value() const;
    void SetValue(bool v);
    std::string Caption() const;
    void SetCaption(const std::string& text);
    Color TextColor() const;
    void SetTextColor(Color c);
    // False: a click does not take the keyboard focus.
    bool AcceptFocus() const;
    void SetAcceptFocus(bool v);

    // Clicks the button (raises Action when enabled), as the mouse does.
    void Push();

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Default implementations call the On handlers.
    void Event_Open() override;
    virtual void Event_Action();
    bool Event_KeyDown(const std::string& key) override;

    struct Handlers {
        std::function<void()> Open;
        std::function<void()> Action;
        std::function<bool(const std::string&)> KeyDown;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
