#pragma once

#include "framework/gui/Window.h"

#include <memory>

class PushButton;
class StaticText;
class TextField;

// The window that edits the three server settings and saves them to the preferences file.
class Preferences : public Window {
  public:
    // The open Preferences window, or a new one built and opened.
    static std::shared_ptr<Preferences> Instance();

    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    // Save: writes the file (a failure is reported and changes nothing), applies the settings, starts a
    // listening socket, shows the main window.
    void PushButton1_Action();
    // Close: closes the window and changes nothing.
    void PushButton2_Action();
    // Fills the three fields from the preferences file, when there is one; a file that cannot be
    // read is reported and the fields keep their first texts.
    void Event_Open() override;
    // The window manager's close request acts as the Close button.
    bool Event_CancelClose() override;

    std::shared_ptr<StaticText> StaticText1() const;
    std::shared_ptr<TextField> name() const;
    std::shared_ptr<TextField> port() const;
    std::shared_ptr<StaticText> StaticText2() const;
    std::shared_ptr<PushButton> PushButton1() const;
    std::shared_ptr<PushButton> PushButton2() const;
    std::shared_ptr<StaticText> StaticText3() const;
    std::shared_ptr<TextField> MaxUsers() const;
};
