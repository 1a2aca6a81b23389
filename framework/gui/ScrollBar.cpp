/*
 * Wraps a QScrollBar whose orientation follows its shape, starting with range 0..100, line step 1
 * and page step 20. A change made by the user arrives through valueChanged and is raised through
 * RaiseEvent. A change made by the program goes through ProgramChange, which sets fromProgram so
 * the signal handler ignores it, then raises Event_ValueChanged itself when the value moved.
 * Either path raises the event once per change of value.
 */
#include "framework/gui/ScrollBar.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PropertySetters.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace {
// Turns to follow its shape: vertical when higher than wide.
class ShapedScrollBar : public QScrollBar {
  public:
    ShapedScrollBar() : QScrollBar(Qt::Vertical) {}

  protected:
    void resizeEvent(QResizeEvent* e) override {
        // A square bar counts as vertical, e.g. 16 by 16 stays Qt::Vertical.
        setOrientation(e->size().width() > e->size().height() ? Qt::Horizontal : Qt::Vertical);
        QScrollBar::resizeEvent(e);
    }
};
} // namespace

struct ScrollBar::Impl {
    QScrollBar* bar = nullptr;
    bool fromProgram = false;
};

ScrollBar::ScrollBar() : d(std::make_unique<Impl>()) {
    d->bar = new ShapedScrollBar();
    d->bar->setRange(0, 100);
    d->bar->setSingleStep(1);
    d->bar->setPageStep(20);
    Internal().SetWidget(d->bar);
    QObject::connect(d->bar, &QScrollBar::valueChanged, d->bar, [this] {
        // ProgramChange is running and will raise the event itself after the change, so raising it
        // here too would raise it twice.
        if (d->fromProgram) {
            return;
        }
        auto keep = weak_from_this().lock();
        RaiseEvent([&] { Event_ValueChanged(); });
    });
}

ScrollBar::~ScrollBar() = default;

namespace {
// Runs a change made by the program; raises ValueChanged directly when the value moved, so an
// exception in the handler reaches the caller like any other.
template <class F> void ProgramChange(ScrollBar& self, QScrollBar* bar, bool& flag, F&& change) {
    // The value is compared before and after, so a range change raises ValueChanged only when
    // QScrollBar had to clamp the value: at value 80, SetMaximum(50) moves it to 50 and raises the
    // event, while SetMaximum(90) raises nothing.
    const int before = bar->value();
    flag = true;
    change();
    flag = false;
    if (bar->value() != before) {
        self.Event_ValueChanged();
    }
}
} // namespace

int32_t ScrollBar::Value() const {
    return d->bar->value();
}
void ScrollBar::SetValue(int32_t v) {
    ProgramChange(*this, d->bar, d->fromProgram, [&] { d->bar->setValue(v); });
}
int32_t ScrollBar::Minimum() const {
    return d->bar->minimum();
}
void ScrollBar::SetMinimum(int32_t v) {
    ProgramChange(*this, d->bar, d->fromProgram, [&] { d->bar->setMinimum(v); });
}
int32_t ScrollBar::Maximum() const {
    return d->bar->maximum();
}
void ScrollBar::SetMaximum(int32_t v) {
    ProgramChange(*this, d->bar, d->fromProgram, [&] { d->bar->setMaximum(v); });
}
int32_t ScrollBar::LineStep() const {
    return d->bar->singleStep();
}
void ScrollBar::SetLineStep(int32_t v) {
    d->bar->setSingleStep(v);
}
int32_t ScrollBar::PageStep() const {
    return d->bar->pageStep();
}
void ScrollBar::SetPageStep(int32_t v) {
    d->bar->setPageStep(v);
}
bool ScrollBar::LiveScroll() const {
    return d->bar->hasTracking();
}
void ScrollBar::SetLiveScroll(bool v) {
    d->bar->setTracking(v);
}

bool ScrollBar::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<ScrollBar> setters{
        {"Value", Setter(&ScrollBar::SetValue)},
        {"Minimum", Setter(&ScrollBar::SetMinimum)},
        {"Maximum", Setter(&ScrollBar::SetMaximum)},
        {"LineStep", Setter(&ScrollBar::SetLineStep)},
        {"PageStep", Setter(&ScrollBar::SetPageStep)},
        {"LiveScroll", Setter(&ScrollBar::SetLiveScroll)},
        {"AcceptFocus",
         [](ScrollBar& s, const PropertyValue& v) {
             // AcceptFocus has no getter: it writes the base's focus flag directly and reapplies
             // the focus policy to the bar.
             s.Internal().acceptsFocus = PropertyAsBool(v);
             s.Internal().ApplyFocusPolicy();
         }},
    };
    // Base names take precedence; the scroll bar's table is tried only for names the base did not
    // know.
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void ScrollBar::Event_ValueChanged() {
    if (On.ValueChanged) {
        On.ValueChanged();
    }
}
void ScrollBar::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
