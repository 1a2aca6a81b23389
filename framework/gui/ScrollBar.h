#pragma once

#include "framework/gui/RectControl.h"

#include <functional>

// A scroll bar; vertical when it is higher than wide. Value stays within Minimum..Maximum.
class ScrollBar : public RectControl {
  public:
    ScrollBar();
    ~ScrollBar() override;

    int32_t Value() const;
    // Held to Minimum..Maximum; raises ValueChanged when the value changes.
    void SetValue(int32_t v);
    int32_t Minimum() const;
    void SetMinimum(int32_t v);
    // A Maximum below Value pulls Value down (and raises ValueChanged).
    int32_t Maximum() const;
    void SetMaximum(int32_t v);
    int32_t LineStep() const;
    void SetLineStep(int32_t v);
    int32_t PageStep() const;
    void SetPageStep(int32_t v);
    // True: ValueChanged while the thumb is dragged; false: when it is let go.
    bool LiveScroll() const;
    void SetLiveScroll(bool v);

    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    // Raised after each change of Value. Default: On.ValueChanged.
    virtual void Event_ValueChanged();
    void Event_Open() override;

    struct Handlers {
        std::function<void()> Open;
        std::function<void()> ValueChanged;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
