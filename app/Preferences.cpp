/*
 * Builds the preferences window, fills it from the preferences file when it opens, and on Save
 * writes the file, applies the settings to the App object and starts the server. Layout sets the
 * window's own properties, and CreateControls0 adds three labels, three text fields and two
 * buttons from the property lists built in the anonymous namespace. Controls are later found by
 * name through the accessors at the end, so the names given in CreateControls0 must match theirs.
 * The file holds four lines in a fixed order (a reserved line, server name, port, max users), and
 * Event_Open and PushButton1_Action must agree on it.
 */
#include "app/Preferences.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/TextInputStream.h"
#include "framework/core/TextOutputStream.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextField.h"

#include <string>

namespace {

// Every label is 85 by 20 at the given left and top; only the position, text and tab index vary
// between the three.
PropertyList LabelSettings(int32_t left, int32_t top, const char* text, int32_t tabIndex) {
    return {{"Left", left},
            {"Top", top},
            {"Width", 85},
            {"Height", 20},
            {"Text", text},
            {"TextAlign", 2},
            {"TextColor", RGB(0, 0, 0)},
            {"TextFont", "System"},
            {"TextSize", 0},
            {"Bold", false},
            {"Italic", false},
            {"Underline", false},
            {"Multiline", false},
            {"Visible", true},
            {"Enabled", true},
            {"TabStop", true},
            {"TabIndex", tabIndex},
            {"LockLeft", true},
            {"LockTop", true},
            {"LockRight", false},
            {"LockBottom", false}};
}

// All fields share Left 117 and Width 221, so each ends at 338 inside the 358-wide window; only
// top, starting text and tab index vary.
PropertyList FieldSettings(int32_t top, const char* text, int32_t tabIndex) {
    return {{"Left", 117},
            {"Top", top},
            {"Width", 221},
            {"Height", 22},
            {"Text", text},
            {"Alignment", 0},
            {"BackColor", RGB(255, 255, 255)},
            {"TextColor", RGB(0, 0, 0)},
            {"TextFont", "System"},
            {"TextSize", 0},
            {"Bold", false},
            {"ReadOnly", false},
            {"Password", false},
            {"LimitText", 0},
            {"AcceptTabs", false},
            {"Border", true},
            {"UseFocusRing", true},
            {"Visible", true},
            {"Enabled", true},
            {"TabStop", true},
            {"TabIndex", tabIndex},
            {"LockLeft", true},
            {"LockTop", true},
            {"LockRight", false},
            {"LockBottom", false}};
}

// Top is fixed at 116, so both buttons share one row below the fields; only left, caption, tab
// index and the two flags differ.
PropertyList ButtonSettings(int32_t left, const char* caption, int32_t tabIndex, bool isDefault,
                            bool isCancel) {
    return {{"Left", left},       {"Top", 116},           {"Width", 80},        {"Height", 22},
            {"Caption", caption}, {"Default", isDefault}, {"Cancel", isCancel}, {"TextFont", "System"},
            {"TextSize", 0},      {"Bold", false},        {"Visible", true},    {"Enabled", true},
            {"TabStop", true},    {"TabIndex", tabIndex}, {"LockLeft", true},   {"LockTop", true},
            {"LockRight", false}, {"LockBottom", false}};
}

// Registers a default-constructed control under name, then applies TextUnit 0 and then the list,
// in that order; the pointer AddControl returns is handed back so that the caller can attach
// handlers.
template <class Control>
std::shared_ptr<Control> Add(Window& w, const std::string& name, const PropertyList& settings) {
    auto control = w.AddControl(name, std::make_shared<Control>());
    control->SetProperty("TextUnit", 0);
    control->SetProperties(settings);
    return control;
}

} // namespace

std::shared_ptr<Preferences> Preferences::Instance() {
    return ImplicitWindow<Preferences>();
}

void Preferences::Layout() {
    // With CloseButton false and Resizeable false, the window keeps its 358 by 158 size.
    SetProperties({{"Title", "Vellisk Preferences"},
                   {"Width", 358},
                   {"Height", 158},
                   {"Placement", 2},
                   {"Frame", 0},
                   {"CloseButton", false},
                   {"MinimizeButton", true},
                   {"MaximizeButton", false},
                   {"Resizeable", false},
                   {"LiveResize", false},
                   {"MinWidth", 64},
                   {"MinHeight", 64},
                   {"MaxWidth", 32000},
                   {"MaxHeight", 32000},
                   {"Visible", true},
                   {"FullScreen", false},
                   {"MenuBarVisible", true},
                   {"Composite", false},
                   {"HasBackColor", false},
                   {"BackColor", RGB(255, 255, 255)},
                   {"MacProcID", 0}});
}

void Preferences::CreateControls() {
    CreateControls0();
}

void Preferences::CreateControls0() {
    // Tab indexes run 0 to 7 in the order the controls are added, so the port field (2) comes
    // before its label (3).
    Add<::StaticText>(*this, "StaticText1", LabelSettings(20, 15, "Server Name:", 0));
    // "name", "port" and "MaxUsers" are the keys the accessors look up; a rename here needs the
    // same rename there.
    Add<TextField>(*this, "name", FieldSettings(14, "", 1));
    // The starting texts "2600" and "10" stay when there is no file or it cannot be read.
    Add<TextField>(*this, "port", FieldSettings(48, "2600", 2));
    Add<::StaticText>(*this, "StaticText2", LabelSettings(20, 49, "Server Port:", 3));
    auto save = Add<PushButton>(*this, "PushButton1", ButtonSettings(258, "Save", 4, true, false));
    // The handlers capture the raw window pointer and run only through this window's own buttons.
    save->On.Action = [this] { PushButton1_Action(); };
    auto close = Add<PushButton>(*this, "PushButton2", ButtonSettings(166, "Close", 5, false, true));
    close->On.Action = [this] { PushButton2_Action(); };
    Add<::StaticText>(*this, "StaticText3", LabelSettings(20, 83, "Max Users:", 6));
    Add<TextField>(*this, "MaxUsers", FieldSettings(82, "10", 7));
}

void Preferences::Event_Open() {
    auto file = App::PreferencesFile();
    // On a first run there is no file, so the fields keep their starting texts and nothing is
    // reported.
    if (!file->Exists()) {
        return;
    }
    try {
        auto in = TextInputStream::Open(file);
        // The first line is skipped to match the empty line PushButton1_Action writes there.
        in->ReadLine(); // reserved
        std::string serverName = in->ReadLine();
        std::string serverPort = in->ReadLine();
        std::string maxUsers = in->ReadLine();
        in->Close();
        Deref(name()).SetText(serverName);
        Deref(port()).SetText(serverPort);
        Deref(MaxUsers()).SetText(maxUsers);
    } catch (const IOException& e) {
        // The fields keep their first texts; a Save writes a new file in place of the bad one.
        MsgBox(std::string("The preferences could not be read. ") + e.what());
    }
}

bool Preferences::Event_CancelClose() {
    // The window manager's close (Alt+F4, a title bar's close) does what the Close button does.
    PushButton2_Action();
    return true;
}

void Preferences::PushButton1_Action() {
    // The window may be closed (and released) below; keep it alive to the end of the handler.
    auto self = shared_from_this();
    // The texts are read once, so the file and the App object receive the same values.
    std::string serverName = Deref(name()).Text();
    std::string serverPort = Deref(port()).Text();
    std::string maxUsers = Deref(MaxUsers()).Text();

    // The new file replaces the old one only once complete, so a failed Save loses nothing. The
    // server goes on with the settings it runs with, and the window stays for another try.
    try {
        auto out = TextOutputStream::Create(App::PreferencesFile());
        // Fills the reserved line that Event_Open skips.
        out->WriteLine("");
        out->WriteLine(serverName);
        out->WriteLine(serverPort);
        out->WriteLine(maxUsers);
        out->Close();
    } catch (const IOException& e) {
        MsgBox(std::string("The preferences could not be saved. ") + e.what());
        // Returning here leaves the App settings unchanged and the server not started.
        return;
    }

    App& app = Deref(App::Instance());
    app.ServerName = serverName;
    app.ServerPort = App::NumberOf(serverPort);
    // Read as the next start will read it, so the server runs with the limit the file stands for.
    app.MaxConnections = App::LimitOf(maxUsers);

    // The server starts only after all three settings are applied, so it opens with the new ones.
    // Close comes last, and self keeps the window alive through it.
    Deref(MainWindow::Instance()).StartServer();
    Deref(MainWindow::Instance()).Show();
    Close();
}

void Preferences::PushButton2_Action() {
    // Leaves the file and the App settings untouched.
    Close();
}

// Each accessor looks its control up by name at every call, using the names given in
// CreateControls0.
std::shared_ptr<::StaticText> Preferences::StaticText1() const {
    return Control<::StaticText>("StaticText1");
}
std::shared_ptr<TextField> Preferences::name() const {
    return Control<TextField>("name");
}
std::shared_ptr<TextField> Preferences::port() const {
    return Control<TextField>("port");
}
std::shared_ptr<::StaticText> Preferences::StaticText2() const {
    return Control<::StaticText>("StaticText2");
}
std::shared_ptr<::PushButton> Preferences::PushButton1() const {
    return Control<::PushButton>("PushButton1");
}
std::shared_ptr<::PushButton> Preferences::PushButton2() const {
    return Control<::PushButton>("PushButton2");
}
std::shared_ptr<::StaticText> Preferences::StaticText3() const {
    return Control<::StaticText>("StaticText3");
}
std::shared_ptr<TextField> Preferences::MaxUsers() const {
    return Control<TextField>("MaxUsers");
}
