#pragma once

#include "framework/gui/RectControl.h"

#include <functional>

// A push button. Default: Return or Enter in its window presses it; Cancel: Escape does.
class PushButton : public RectControl {
  public:
    PushButton();
    ~PushButton() override;

    std::string Caption() const;
    void SetCaption(const std::string& text);
    bool Default() const;
    void SetDefault(bool v);
    bool Cancel() const;
    void SetCancel(bool v);

    // Presses the button as a click does (raises Action when enabled).
    void Push();

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Raised by a click (or Return/Escape for the default/cancel button). Default: On.Action.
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
