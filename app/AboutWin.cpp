/*
 * Builds the borderless About window, which shows the splash picture as its backdrop and a single
 * text line. Layout sets the window's properties and CreateControls0 makes that line with
 * placeholder text. When the window opens, Event_Open rewrites the line from the application's
 * version numbers and build date. Any mouse-down on the window closes it.
 */
#include "app/AboutWin.h"

#include "app/App.h"
#include "framework/core/Date.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Text.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/StaticText.h"
#include "widgets/Pictures.h"

std::shared_ptr<AboutWin> AboutWin::Instance() {
    return ImplicitWindow<AboutWin>();
}

void AboutWin::Layout() {
    // The splash picture is the backdrop, so the window has no drawn content other than the
    // version line.
    SetBackdrop(Splash());
    SetProperties({{"Width", 500},           {"Height", 300},
                   {"Placement", 0},         {"Frame", 4},
                   {"Title", "Untitled"},    {"CloseButton", true},
                   {"MinimizeButton", true}, {"MaximizeButton", false},
                   {"Resizeable", true},     {"LiveResize", true},
                   {"MinWidth", 64},         {"MinHeight", 64},
                   {"MaxWidth", 32000},      {"MaxHeight", 32000},
                   {"Visible", true},        {"FullScreen", false},
                   {"MenuBarVisible", true}, {"Composite", false},
                   {"HasBackColor", false},  {"BackColor", RGB(255, 255, 255)},
                   {"MacProcID", 0}});
    SetWindowListTitle("About Vellisk"); // "Untitled" is for the missing title bar only
}

// All controls are made in CreateControls0; this override only forwards to it.
void AboutWin::CreateControls() {
    CreateControls0();
}

void AboutWin::CreateControls0() {
    // The name "Version" is the key that Version() looks up, so renaming it here breaks
    // Event_Open. The text set below is only a placeholder that Event_Open replaces.
    auto version = AddControl("Version", std::make_shared<StaticText>());
    version->SetTextSize(10);
    version->SetProperty("TextUnit", 0);
    version->SetProperties({{"Left", 0},
                            {"Top", 28},
                            {"Width", 500},
                            {"Height", 20},
                            {"Text", ":: Version 1.0 ::"},
                            {"TextFont", "verdana"},
                            {"Bold", true},
                            {"Italic", false},
                            {"Underline", false},
                            {"TextColor", RGB(255, 255, 255)},
                            {"TextAlign", 2},
                            {"Multiline", false},
                            {"LockLeft", false},
                            {"LockTop", false},
                            {"LockRight", false},
                            {"LockBottom", false},
                            {"Visible", true},
                            {"Enabled", true},
                            {"TabStop", true},
                            {"TabIndex", 0}});
}

// The coordinates are ignored: a press anywhere on the window closes it.
bool AboutWin::Event_MouseDown(int32_t, int32_t) {
    Close();
    return false;
}

// For example, major version 1 and minor version 0 give a line that starts ":: Version 1.0",
// followed by the build date from App::BuildDate in its short form.
void AboutWin::Event_Open() {
    App& app = Deref(App::Instance());
    Deref(Version()).SetText(":: Version " + Str(app.MajorVersion()) + "." + Str(app.MinorVersion()) +
                             " \xE2\x80\xA2 Built: " + Deref(app.BuildDate()).ShortDate() + " ::");
}

std::shared_ptr<StaticText> AboutWin::Version() const {
    return Control<StaticText>("Version");
}
