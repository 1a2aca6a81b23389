#pragma once

#include "framework/gui/RectControl.h"

#include <functional>

// A check box with a caption.
class CheckBox : public RectControl {
  public:
    CheckBox();
    ~CheckBox() override;

    bool Value() const;
    // Raises Action when the value changes.
    void SetValue(bool v);
    std::string Caption() const;
    void SetCaption(const std::string& text);
    Color TextColor() const;
    void SetTextColor(Color c);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Raised when the value changes, by a click or by SetValue. Default: On.Action.
    virtual void Event_Action();
    void Event_Open() override;

    struct Handlers {
        std::function<void()> Open;
        std::function<void()> Action;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
