#pragma once

#include "framework/gui/Color.h"
#include "framework/gui/PropertyList.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class Picture;
class RectControl;

// A window. A window class derives from Window, overrides Layout (applies its settings, usually one
// SetProperties call) and CreateControls (makes its controls, names them with AddControl and binds
// their events to its own handlers), and handles Event_Open, Event_KeyDown, Event_MouseDown.
// Reach window classes through ImplicitWindow<W>() (ImplicitWindow.h), which builds them.
class Window : public std::enable_shared_from_this<Window> {
  public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Builds and opens the window: registers it as its class's open instance, raises Layout,
    // CreateControls, then Open of each control (in creation order), then the window's Open; shows
    // it when Visible. Called by ImplicitWindow; call it yourself for a window made by hand. An
    // exception out of these events closes the window (it is not left as the open instance) and
    // goes on to the caller.
    void Constructor();

    // Brings the window to the front, showing it if hidden.
    void Show();
    // Hides the window, raises Close and forgets it as its class's open instance (the next
    // ImplicitWindow makes a new one). The object lives on while the program holds it. When it was
    // the last open window and the application's AutoQuit is on, the application quits.
    void Close();
    // True between Constructor and Close.
    bool IsOpen() const;

    // Overridden by window classes: the framework raises them from Constructor.
    virtual void Layout() {}
    virtual void CreateControls() {}

    // Events. Defaults call the On handler, if any.
    virtual void Event_Open();
    // The user asked to close the window (the window manager's close request: its close button,
    // Alt+F4, a taskbar's Close). True keeps the window open; false (the default, or
    // On.CancelClose) lets Close run when the window has a close button, and keeps it open otherwise.
    virtual bool Event_CancelClose();
    virtual void Event_Close();
    // A key typed in the window that no focused control took; true means handled.
    virtual bool Event_KeyDown(const std::string& key);
    // A click on the window's own background (not on a control), window coordinates.
    virtual bool Event_MouseDown(int32_t x, int32_t y);
    // The size changed (by the program or the user), after the locked controls followed.
    virtual void Event_Resized();

    struct Handlers {
        std::function<void()> Open;
        std::function<bool()> CancelClose;
        std::function<void()> Close;
        std::function<bool(const std::string&)> KeyDown;
        std::function<bool(int32_t, int32_t)> MouseDown;
        std::function<void()> Resized;
    } On;

    // Position of the content's top left corner in screen pixels, and the content's size.
    int32_t Left() const;
    void SetLeft(int32_t v);
    int32_t Top() const;
    void SetTop(int32_t v);
    // Setting Width or Height is never held to the Min/Max values below.
    int32_t Width() const;
    void SetWidth(int32_t v);
    int32_t Height() const;
    void SetHeight(int32_t v);

    // Size limits, kept as values for the program's own resize code to read; the framework never
    // holds a size to them.
    int32_t MinWidth() const;
    void SetMinWidth(int32_t v);
    int32_t MinHeight() const;
    void SetMinHeight(int32_t v);
    int32_t MaxWidth() const;
    void SetMaxWidth(int32_t v);
    int32_t MaxHeight() const;
    void SetMaxHeight(int32_t v);

    // The title a system title bar shows (a window of Frame 4 has none).
    std::string Title() const;
    void SetTitle(const std::string& v);
    // The name the desktop gives the window in its taskbar, window switcher and window list; ""
    // (the default) means the Title. A window without a system title bar that draws its own title,
    // or none, names itself here.
    std::string WindowListTitle() const;
    void SetWindowListTitle(const std::string& v);
    bool Visible() const;
    void SetVisible(bool v);
    // 0 an ordinary window with the system's title bar; 4 a plain box without frame or title bar.
    int32_t Frame() const;
    void SetFrame(int32_t v);
    // 0 the default place; 2 centred on the main screen (applied when the window is first shown).
    int32_t Placement() const;
    void SetPlacement(int32_t v);
    bool CloseButton() const;
    void SetCloseButton(bool v);
    bool MinimizeButton() const;
    void SetMinimizeButton(bool v);
    bool MaximizeButton() const;
    void SetMaximizeButton(bool v);
    bool Resizeable() const;
    void SetResizeable(bool v);
    bool HasBackColor() const;
    void SetHasBackColor(bool v);
    Color BackColor() const;
    void SetBackColor(Color v);
    // A picture drawn as the background (at 0,0, its own size); nil for none.
    std::shared_ptr<Picture> Backdrop() const;
    void SetBackdrop(std::shared_ptr<Picture> p);

    // Applies each entry by name, in order. Names that mean nothing here (Composite, MacProcID,
    // LiveResize, FullScreen, MenuBarVisible, ...) are kept (see Setting) and otherwise ignored.
    void SetProperties(const PropertyList& list);
    virtual bool SetProperty(const std::string& name, const PropertyValue& value);
    std::optional<PropertyValue> Setting(const std::string& name) const;

    // Adds a control under `name` and returns it. A RectControl is placed in the window; any other
    // object (a Timer) is only kept alive with the window and found by name.
    template <class T> std::shared_ptr<T> AddControl(const std::string& name, std::shared_ptr<T> control) {
        if constexpr (std::is_base_of_v<RectControl, T>) {
            AddRectControl(name, control);
        } else {
            AddMember(name, std::any(control));
        }
        return control;
    }
    // The control of that name, as T; nil when there is none or it is of another class.
    template <class T> std::shared_ptr<T> Control(const std::string& name) const {
        if constexpr (std::is_base_of_v<RectControl, T>) {
            return std::dynamic_pointer_cast<T>(ControlByName(name));
        } else {
            const std::any* a = MemberByName(name);
            if (a == nullptr) {
                return nullptr;
            }
            const auto* p = std::any_cast<std::shared_ptr<T>>(a);
            return p ? *p : nullptr;
        }
    }
    std::shared_ptr<RectControl> ControlByName(const std::string& name) const;
    // The controls in creation order.
    std::vector<std::shared_ptr<RectControl>> Controls() const;

    // Test seam: while on, every change of Left, Top, Width, Height (by the program) is recorded,
    // in order, as ("Left", value) etc.
    struct SettingRecord {
        std::string Name;
        int32_t Value;
        bool operator==(const SettingRecord&) const = default;
    };
    void SetRecording(bool on);
    const std::vector<SettingRecord>& Recorded() const;
    void ClearRecorded();

    // Test seam: the window's content as it is painted now (controls included).
    std::shared_ptr<Picture> Snapshot();

    struct Impl;
    Impl& Internal() const { return *d; }

  private:
    void AddRectControl(const std::string& name, std::shared_ptr<RectControl> control);
    void AddMember(const std::string& name, std::any member);
    const std::any* MemberByName(const std::string& name) const;

    std::unique_ptr<Impl> d;
};
