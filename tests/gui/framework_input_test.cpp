// Keys, menus, message boxes, the pointer and the dock tile.
#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/GuiApplication.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/MenuItem.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PrefsMenuItem.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/QuitMenuItem.h"
#include "framework/gui/System.h"
#include "framework/gui/TextField.h"
#include "framework/gui/Window.h"
#include "framework/gui/testing/Simulate.h"
#include "framework/gui/testing/TestInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KeyWindow : public Window {
  public:
    // keys and commandHeld grow together, one entry per key that reaches the window, so equal
    // indexes describe the same press.
    std::vector<std::string> keys;
    std::vector<bool> commandHeld;
    std::shared_ptr<TextField> Field;
    std::shared_ptr<PushButton> Save;
    std::shared_ptr<PushButton> Close;
    int saves = 0;
    int closes = 0;

    void Layout() override { SetProperties({{"Width", 300}, {"Height", 120}}); }
    void CreateControls() override {
        // The field comes first in tab order, then Save, then Close.
        Field = AddControl("Field", std::make_shared<TextField>());
        Field->SetProperties({{"Left", 10}, {"Top", 10}, {"Width", 200}, {"Height", 22}, {"TabIndex", 0}});
        Save = AddControl("Save", std::make_shared<PushButton>());
        // Default makes Return press Save, and Cancel below makes Escape press Close, even while
        // the text field has the focus.
        Save->SetProperties({{"Left", 10},
                             {"Top", 50},
                             {"Width", 80},
                             {"Height", 22},
                             {"Caption", "Save"},
                             {"Default", true},
                             {"TabIndex", 1}});
        Save->On.Action = [this] { ++saves; };
        Close = AddControl("Close", std::make_shared<PushButton>());
        Close->SetProperties({{"Left", 100},
                              {"Top", 50},
                              {"Width", 80},
                              {"Height", 22},
                              {"Caption", "Close"},
                              {"Cancel", true},
                              {"TabIndex", 2}});
        Close->On.Action = [this] { ++closes; };
    }
    bool Event_KeyDown(const std::string& key) override {
        keys.push_back(key);
        // The Command state is read during the key event. The input tests show that the simulated
        // Ctrl flag (the third SimulateKey argument) is what sets it.
        commandHeld.push_back(Keyboard::CommandKey());
        return false;
    }
};

class TestApp : public GuiApplication {};

class GuiInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application is registered before any window is made, so menus and shortcuts
        // installed on it reach the window.
        app = std::make_shared<TestApp>();
        RuntimeRegisterAppObject(app);
        // With recording on, MsgBox calls are stored instead of shown, so no dialog stops the
        // test.
        SetMsgBoxRecording(true);
        ClearRecordedMsgBoxes();
        // Quitting only counts here, so a quit shortcut does not end the test run.
        SetQuitObserver([this] { ++quits; });
        w = ImplicitWindow<KeyWindow>();
    }
    void TearDown() override {
        // The qualified call runs the base class Close directly.
        w->Window::Close();
        w.reset();
        SetQuitObserver({});
        // Simulated key and mouse state is shared, so it is cleared, and pending events are run,
        // before the next test starts.
        TestInput::ClearKeys();
        TestInput::ClearMouse();
        ProcessEvents();
    }
    // These names are what Lookup, AddMenuHandler and the shortcut search go by; captions are only
    // for display.
    std::shared_ptr<MenuBar> BuildMenus() {
        auto bar = std::make_shared<MenuBar>();
        auto file = std::make_shared<MenuItem>("&File");
        file->SetName("FileMenu");
        bar->Append(file);
        auto quit = std::make_shared<QuitMenuItem>("&Quit");
        quit->SetName("FileQuit");
        quit->SetKeyboardShortcut("Cmd+Q");
        file->Append(quit);
        auto prefs = std::make_shared<PrefsMenuItem>("Preferences");
        prefs->SetName("FilePref");
        prefs->SetKeyboardShortcut("Cmd+,");
        file->Append(prefs);
        // A caption of "-" makes the item a separator, as IsSeparator reports later.
        auto sep = std::make_shared<MenuItem>("-");
        sep->SetName("UntitledSeparator");
        file->Append(sep);
        auto edit = std::make_shared<MenuItem>("&Edit");
        edit->SetName("EditMenu");
        bar->Append(edit);
        for (auto [name, text, key] : {std::tuple{"EditSelectAll", "Select &All", "Cmd+A"},
                                       {"EditCut", "Cu&t", "Cmd+X"},
                                       {"EditPaste", "&Paste", "Cmd+V"}}) {
            auto item = std::make_shared<MenuItem>(text);
            item->SetName(name);
            item->SetKeyboardShortcut(key);
            edit->Append(item);
        }
        // Installing the bar on the application is what lets simulated shortcuts find its items.
        app->MenuBar = bar;
        return bar;
    }

    std::shared_ptr<TestApp> app;
    std::shared_ptr<KeyWindow> w;
    int quits = 0;
};

TEST_F(GuiInputTest, KeyDownGetsTheCharacterEvenWithCtrlOrAltHeld) {
    // A push button takes no typing, so keys fall through to the window's Event_KeyDown.
    w->Save->SetFocus(); // not a text field: keys reach the window
    SimulateKey(w, "q");
    SimulateKey(w, "q", false, true);
    SimulateKey(w, "m", false, false, true);
    SimulateKey(w, "O", true, false, true);
    EXPECT_EQ(w->keys, (std::vector<std::string>{"q", "q", "m", "O"}));
    // Only the press with Ctrl held reports Command; Shift and Alt do not.
    EXPECT_EQ(w->commandHeld, (std::vector<bool>{false, true, false, false}));
}

TEST_F(GuiInputTest, TypingInAFieldGoesToTheFieldNotTheWindow) {
    w->Field->SetFocus();
    SimulateKey(w, "a");
    SimulateKey(w, "b");
    EXPECT_EQ(w->Field->Text(), "ab");
    // The focused field takes the keys, so the window's handler never runs.
    EXPECT_TRUE(w->keys.empty());
}

TEST_F(GuiInputTest, ReturnPressesTheDefaultButtonEscapeTheCancelButton) {
    w->Field->SetFocus();
    // Return presses the default button even while the field has the focus.
    SimulateKey(w, "Return");
    EXPECT_EQ(w->saves, 1);
    SimulateKey(w, "Escape");
    EXPECT_EQ(w->closes, 1);
}

class TabWindow : public Window {
  public:
    std::vector<std::shared_ptr<TextField>> fields;
    void CreateControls() override {
        // The fields are created in the order A, B, C, but tab indexes 0, 2, 1 give the focus
        // order A, C, B.
        const int32_t order[] = {0, 2, 1}; // created A, B, C; focus order A, C, B
        for (int i = 0; i < 3; ++i) {
            auto f = AddControl(std::string(1, char('A' + i)), std::make_shared<TextField>());
            f->SetProperties({{"Left", 10}, {"Top", 10 + 30 * i}, {"TabIndex", order[i]}});
            fields.push_back(f);
        }
    }
};

TEST_F(GuiInputTest, TabMovesTheFocusInTabIndexOrder) {
    auto t = ImplicitWindow<TabWindow>();
    t->fields[0]->SetFocus();
    // The focus change may need events to be processed, so the test runs events until it holds, or
    // gives up at the 2000 limit.
    ASSERT_TRUE(RunEventsUntil([&] { return t->fields[0]->HasFocus(); }, 2000));
    SimulateKey(t, "Tab");
    EXPECT_TRUE(t->fields[2]->HasFocus());
    SimulateKey(t, "Tab");
    EXPECT_TRUE(t->fields[1]->HasFocus());
    t->Close();
}

TEST_F(GuiInputTest, ShortcutFiresTheApplicationsMenuHandler) {
    BuildMenus();
    int prefs = 0;
    app->AddMenuHandler("FilePref", [&] {
        ++prefs;
        return true;
    });
    w->Save->SetFocus();
    // Ctrl with a comma matches the "Cmd+," shortcut. The handler runs, and the key is not passed
    // to the window, which records only the plain comma below.
    SimulateKey(w, ",", false, true); // Ctrl+comma
    EXPECT_EQ(prefs, 1);
    SimulateKey(w, ","); // comma alone is just a key
    EXPECT_EQ(prefs, 1);
    EXPECT_EQ(w->keys, (std::vector<std::string>{","}));
    SimulateKey(w, "q", false, true);
    // The quit item acts with no handler added, and reaches the quit observer.
    EXPECT_EQ(quits, 1);
}

TEST_F(GuiInputTest, MenuItemsFoundByNameAndChosen) {
    auto bar = BuildMenus();
    ASSERT_TRUE(bar->Child("FileMenu"));
    // Child looks only one level down; Lookup searches the whole tree of items.
    EXPECT_EQ(bar->Child("FilePref"), nullptr); // not a direct child
    auto prefs = bar->Lookup("FilePref");
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(std::dynamic_pointer_cast<PrefsMenuItem>(prefs));
    // The flags follow SimulateKey's order, so Ctrl with a comma finds the preferences item.
    EXPECT_EQ(bar->FindShortcut(",", false, true, false), prefs);
    EXPECT_TRUE(bar->Lookup("UntitledSeparator")->IsSeparator());

    // Choosing an item with no handler reports false.
    EXPECT_FALSE(prefs->Choose()); // no handler yet
    bool enabledBefore = false;
    // EnableMenuItems runs before the handler, which gives the application a chance to turn items
    // off first.
    app->OnMenu.EnableMenuItems = [&] { enabledBefore = true; };
    app->AddMenuHandler("FilePref", [] { return true; });
    EXPECT_TRUE(prefs->Choose());
    EXPECT_TRUE(enabledBefore);

    app->OnMenu.EnableMenuItems = [&] { prefs->SetEnabled(false); };
    // Here the enabling step disables the item, so Choose reports false even though a handler
    // exists.
    EXPECT_FALSE(prefs->Choose()); // disabled by the application's enabling
    EXPECT_TRUE(bar->Lookup("FileQuit")->Choose());
    EXPECT_EQ(quits, 1);
}

TEST_F(GuiInputTest, EditItemsActOnTheFocusedField) {
    BuildMenus();
    w->Show();
    w->Field->SetText("hello");
    w->Field->SetFocus();
    ASSERT_TRUE(RunEventsUntil([&] { return w->Field->HasFocus(); }, 2000));
    // Select All and then Cut empty the field, and Paste puts the cut text back. This shows the
    // edit items act on the focused field.
    SimulateKey(w, "a", false, true); // Select All
    SimulateKey(w, "x", false, true); // Cut
    EXPECT_EQ(w->Field->Text(), "");
    SimulateKey(w, "v", false, true); // Paste
    EXPECT_EQ(w->Field->Text(), "hello");
}

TEST_F(GuiInputTest, MessageBoxesAndBeepsRecordedUnderTheSeam) {
    // The beep count carries over from earlier tests, so only the change is checked.
    const int32_t beeps = BeepCount();
    MsgBox("You need to put songs in the 'Songs' Folder");
    // The '\r' between the lines is kept as it is in the recorded text.
    MsgBox(std::string("first line") + '\r' + "second line");
    Beep();
    EXPECT_EQ(RecordedMsgBoxes(),
              (std::vector<std::string>{"You need to put songs in the 'Songs' Folder",
                                        std::string("first line") + '\r' + "second line"}));
    EXPECT_EQ(BeepCount(), beeps + 1);
    ClearRecordedMsgBoxes();
    EXPECT_TRUE(RecordedMsgBoxes().empty());
}

TEST_F(GuiInputTest, PointerAndKeyStateSettableByTests) {
    // The pointer reads back exactly as set, including a negative x.
    TestInput::SetMouse(640, 480, true);
    EXPECT_EQ(System::MouseX(), 640);
    EXPECT_EQ(System::MouseY(), 480);
    EXPECT_TRUE(System::MouseDown());
    TestInput::SetMouse(-5, 7, false);
    EXPECT_EQ(System::MouseX(), -5);
    EXPECT_FALSE(System::MouseDown());

    // With these arguments Shift and Option read as held while Command stays up.
    TestInput::SetKeys(true, false, true);
    EXPECT_TRUE(Keyboard::ShiftKey());
    EXPECT_TRUE(Keyboard::OptionKey());
    EXPECT_FALSE(Keyboard::CommandKey());
    TestInput::ClearKeys();
    EXPECT_FALSE(Keyboard::OptionKey());
}

TEST_F(GuiInputTest, DockTileDrawsShowsAndResets) {
    auto icon = NewPicture(128, 128, 32);
    icon->Graphics()->SetForeColor(RGB(0, 128, 0));
    icon->Graphics()->FillRect(0, 0, 128, 128);
    // The application icon must be set before ResetIcon, which copies it into the tile.
    DockItem::SetApplicationIcon(icon);
    auto dock = Deref(app).DockItem();
    // Both ways of reaching the application return the same dock item.
    EXPECT_EQ(dock, app->DockItem());
    dock->ResetIcon();
    // The dock item's Graphics draws into the tile, which is the same size as the icon.
    auto g = dock->Graphics();
    EXPECT_EQ(g->Width(), 128);
    EXPECT_EQ(g->Height(), 128);
    EXPECT_EQ(dock->Shown()->Pixel(64, 64), RGB(0, 128, 0));

    g->SetForeColor(RGB(155, 50, 50));
    g->FillRect(20, 105, 90, 23);
    // Drawing changes only the tile; Shown() stays as it was until UpdateNow copies the tile over.
    EXPECT_EQ(dock->Shown()->Pixel(30, 110), RGB(0, 128, 0)); // not shown before UpdateNow
    dock->UpdateNow();
    EXPECT_EQ(dock->Shown()->Pixel(30, 110), RGB(155, 50, 50));
    // Row 100 is above the filled rows 105..127, so it still shows the icon.
    EXPECT_EQ(dock->Shown()->Pixel(30, 100), RGB(0, 128, 0));

    dock->ResetIcon();
    EXPECT_EQ(dock->Tile()->Pixel(30, 110), RGB(0, 128, 0));
    EXPECT_EQ(dock->Shown()->Pixel(30, 110), RGB(0, 128, 0));
    // ResetIcon also resets the drawing state: the fore colour goes back to black.
    EXPECT_EQ(dock->Graphics()->ForeColor(), RGB(0, 0, 0)); // drawing starts afresh
}

} // namespace

// No window is needed here. HandleMenu returns the handler's own result, and returns false for a
// name that has no handler.
TEST(GuiApplicationMenus, HandlersAreBoundByNameAndEnableMenuItemsIsRaised) {
    GuiApplication app;
    int prefs = 0;
    app.AddMenuHandler("FilePref", [&] {
        ++prefs;
        return true;
    });
    app.AddMenuHandler("FileDeclines", [] { return false; });
    EXPECT_TRUE(app.HandleMenu("FilePref"));
    EXPECT_EQ(prefs, 1);
    EXPECT_FALSE(app.HandleMenu("FileDeclines"));
    EXPECT_FALSE(app.HandleMenu("FileAbout"));
    int enabled = 0;
    app.OnMenu.EnableMenuItems = [&] { ++enabled; };
    app.Event_EnableMenuItems();
    EXPECT_EQ(enabled, 1);
}
