/*
 * Builds the operator's window and starts the server. Layout sets the window itself, and
 * CreateControls makes its twelve controls from shared property-list helpers, wiring each
 * control's events to a member handler. Two bevel buttons act as a pair of tabs: one shows the
 * log, the other moves the stream list and its scroll bar into the log's place. Event_Open links
 * the drawn title-bar canvases to the window, turns off AutoQuit and calls StartServer.
 * StartServer opens MP3Socket listeners on App's ServerPort and keeps them in sock from element 1
 * on. Key presses are checked against a hidden key sequence that Option+Shift arms.
 */
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/core/Text.h"
#include "framework/core/Timer.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "widgets/ListVas.h"
#include "widgets/Resize.h"
#include "widgets/TopWindow.h"

#include <limits>

namespace {

// The log keeps its newest lines only: a server that runs for months keeps a bounded log.
const int32_t kLogLines = 100000;

// Settings every control of the window shares.
PropertyList ControlBase(int32_t left, int32_t top, int32_t width, int32_t height, bool lockLeft,
                         bool lockTop, bool lockRight, bool lockBottom, int32_t tabIndex) {
    // Every list starts visible, enabled and as a tab stop. The four lock flags are passed through
    // as given, and callers choose them per control.
    return PropertyList{{"Left", left},           {"Top", top},
                        {"Width", width},         {"Height", height},
                        {"LockLeft", lockLeft},   {"LockTop", lockTop},
                        {"LockRight", lockRight}, {"LockBottom", lockBottom},
                        {"TabIndex", tabIndex},   {"Index", std::numeric_limits<int32_t>::min()},
                        {"TabPanelIndex", 0},     {"Visible", true},
                        {"Enabled", true},        {"AutoDeactivate", true},
                        {"TabStop", true},        {"HelpTag", ""},
                        {"InitialParent", ""}};
}

// The font of every text-bearing control: the desktop's own, at its default size.
void AddSystemFont(PropertyList& list) {
    list.Add({"TextFont", "System"})
        .Add({"TextSize", 0})
        .Add({"Bold", false})
        .Add({"Italic", false})
        .Add({"Underline", false});
}

// Canvas1, Canvas2 and Playing share these settings, so none of the three takes the keyboard
// focus.
void AddCanvasSettings(PropertyList& list) {
    list.Add({"EraseBackground", true})
        .Add({"DoubleBuffer", false})
        .Add({"AcceptFocus", false})
        .Add({"AcceptTabs", false})
        .Add({"UseFocusRing", true});
}

// Both tab buttons sit at top 25 with height 22 and are locked to the left and top edges. For
// example, BevelButton1 at left 165 with width 114 ends at 279, exactly where BevelButton2 begins,
// so the two buttons touch.
PropertyList TabButton(int32_t left, int32_t width, const char* caption, int32_t tabIndex) {
    auto list = ControlBase(left, 25, width, 22, true, true, false, false, tabIndex);
    list.Add({"Caption", caption})
        .Add({"ButtonType", 0})
        .Add({"Value", false})
        .Add({"AcceptFocus", false})
        .Add({"CaptionAlign", 3})
        .Add({"CaptionPlacement", 1})
        .Add({"CaptionDelta", 0})
        .Add({"Bevel", 0})
        .Add({"HasMenu", 0})
        .Add({"MenuValue", 0})
        .Add({"IconAlign", 0})
        .Add({"IconDX", 0})
        .Add({"IconDY", 0})
        .Add({"HasBackColor", false})
        .Add({"TextColor", RGB(0, 0, 0)})
        .Add({"UseFocusRing", true});
    AddSystemFont(list);
    return list;
}

// Labels are 20 high with white text, which stands out against the window's near-black back colour
// set in Layout.
PropertyList Label(int32_t left, int32_t top, int32_t width, const char* text, int32_t align,
                   int32_t tabIndex) {
    auto list = ControlBase(left, top, width, 20, true, true, false, false, tabIndex);
    list.Add({"Text", text})
        .Add({"TextColor", RGB(255, 255, 255)})
        .Add({"TextAlign", align})
        .Add({"Multiline", false})
        .Add({"DataField", ""})
        .Add({"DataSource", ""});
    AddSystemFont(list);
    return list;
}

} // namespace

std::shared_ptr<MainWindow> MainWindow::Instance() {
    return ImplicitWindow<MainWindow>();
}

MainWindow::MainWindow() = default;

MainWindow::~MainWindow() = default;

void MainWindow::Layout() {
    SetProperties({{"Placement", 0},
                   {"Width", 563},
                   {"Height", 350},
                   {"MinWidth", 64},
                   {"MinHeight", 64},
                   {"MaxWidth", 32000},
                   {"MaxHeight", 32000},
                   {"Frame", 4},
                   {"Composite", true},
                   {"HasBackColor", true},
                   {"BackColor", RGB(8, 8, 8)},
                   {"Title", "Untitled"},
                   {"Visible", true},
                   {"MenuBarVisible", true},
                   {"FullScreen", false},
                   {"CloseButton", true},
                   {"MinimizeButton", true},
                   {"MaximizeButton", false},
                   {"Resizeable", true},
                   {"LiveResize", true},
                   {"MacProcID", 0}});
    // "Untitled" is never shown on a window without a title bar, but the desktop's window list
    // shows it: there the window goes by the program's name.
    SetWindowListTitle("Vellisk");
}

void MainWindow::CreateControls() {
    {
        Canvas1 = AddControl("Canvas1", std::make_shared<TopWindow>());
        // Top -1 and the full window width of 563, with left, top and right locked, so the drawn
        // title bar stretches with the window's width.
        auto list = ControlBase(0, -1, 563, 24, true, true, true, false, 0);
        AddCanvasSettings(list);
        list.Add({"Resize", false})
            .Add({"toggle", false})
            .Add({"mtoggle", false})
            .Add({"Moving", false})
            .Add({"oldheight", 0})
            .Add({"oldwidth", 0})
            .Add({"moldheight", 0});
        Canvas1->SetProperties(list);
    }
    {
        Canvas2 = AddControl("Canvas2", std::make_shared<Resize>());
        // Sits in the bottom-right corner of the 563 by 350 window: 550 + 15 = 565 and 338 + 14 =
        // 352. It is locked to the right and bottom edges so it follows that corner, and it starts
        // hidden.
        auto list = ControlBase(550, 338, 15, 14, false, false, true, true, 1);
        list.Add({"Visible", false});
        AddCanvasSettings(list);
        Canvas2->SetProperties(list);
        // These two callbacks set and clear Canvas1's Resize flag, so Canvas1 knows when a resize
        // from this corner starts and when its title must be redrawn.
        Canvas2->Raise.RefreshTitle = [this] { Canvas2_RefreshTitle(); };
        Canvas2->Raise.MDown = [this] { Canvas2_MDown(); };
    }
    {
        Log = AddControl("Log", std::make_shared<TextArea>());
        // The log runs from 16 to 547 across, leaving 16 pixels on each side, and from 46 to 308
        // down, just above the RunningTime label at 310.
        auto list = ControlBase(16, 46, 531, 262, false, false, false, false, 5);
        list.Add({"TextUnit", 0})
            .Add({"Text", ""})
            .Add({"ReadOnly", true})
            .Add({"Multiline", true})
            .Add({"ScrollbarVertical", true})
            .Add({"ScrollbarHorizontal", false})
            .Add({"Border", true})
            .Add({"HideSelection", true})
            .Add({"Styled", false})
            .Add({"AcceptTabs", false})
            .Add({"Alignment", 0})
            .Add({"LimitText", 0})
            .Add({"BackColor", RGB(255, 255, 255)})
            .Add({"TextColor", RGB(0, 0, 0)})
            .Add({"UseFocusRing", true})
            .Add({"Mask", ""})
            .Add({"Format", ""})
            .Add({"DataField", ""})
            .Add({"DataSource", ""});
        AddSystemFont(list);
        Log->SetProperties(list);
        // Caps the log at kLogLines lines.
        Log->SetMaximumLines(kLogLines);
        // Each change of the log's text moves the scroll position on, so the log follows the
        // newest lines.
        Log->On.TextChange = [this] { Log_TextChange(); };
    }
    {
        BevelButton1 = AddControl("BevelButton1", std::make_shared<BevelButton>());
        BevelButton1->SetProperties(TabButton(165, 114, "Connection Log", 6));
        BevelButton1->On.Open = [this] { BevelButton1_Open(); };
        BevelButton1->On.Action = [this] { BevelButton1_Action(); };
        // Keys typed while this button has the focus also feed the hidden key sequence and the
        // Cmd+Q check.
        BevelButton1->On.KeyDown = [this](const std::string& key) { return BevelButton1_KeyDown(key); };
    }
    {
        BevelButton2 = AddControl("BevelButton2", std::make_shared<BevelButton>());
        BevelButton2->SetProperties(TabButton(279, 119, "Currently Playing", 7));
        BevelButton2->On.Action = [this] { BevelButton2_Action(); };
    }
    {
        Playing = AddControl("Playing", std::make_shared<ListVas>());
        // Placed outside the window at first. BevelButton2_Action moves it onto the log's place
        // when its tab is chosen.
        auto list = ControlBase(214, 328, 517, 263, false, false, false, false, 8);
        AddCanvasSettings(list);
        list.Add({"NoRedraw", false})
            .Add({"BorderColor", RGB(0, 0, 0)})
            .Add({"TextColor", RGB(0, 0, 0)})
            .Add({"TextSize", 0})
            .Add({"TextFont", "System"});
        Playing->SetProperties(list);
    }
    {
        ScrollBar1 = AddControl("ScrollBar1", std::make_shared<ScrollBar>());
        // Also placed outside the window, with Maximum 0. BevelButton2_Action moves it next to
        // Playing.
        auto list = ControlBase(743, 328, 16, 261, false, false, false, false, 9);
        list.Add({"Minimum", 0})
            .Add({"Maximum", 0})
            .Add({"Value", 0})
            .Add({"LineStep", 1})
            .Add({"PageStep", 20})
            .Add({"LiveScroll", false})
            .Add({"AcceptFocus", true});
        ScrollBar1->SetProperties(list);
        ScrollBar1->On.Open = [this] { ScrollBar1_Open(); };
        ScrollBar1->On.ValueChanged = [this] { ScrollBar1_ValueChanged(); };
    }
    {
        Randomize = AddControl("Randomize", std::make_shared<CheckBox>());
        // The check box has no caption of its own; StaticText1, placed just to its right at 60,
        // carries its label.
        auto list = ControlBase(37, 25, 21, 20, true, true, false, false, 10);
        list.Add({"Caption", ""})
            .Add({"Value", false})
            .Add({"State", 0})
            .Add({"UseFocusRing", true})
            .Add({"DataField", ""})
            .Add({"DataSource", ""});
        AddSystemFont(list);
        Randomize->SetProperties(list);
    }
    StaticText1 = AddControl("StaticText1", std::make_shared<StaticText>());
    StaticText1->SetProperties(Label(60, 24, 100, "Randomize", 0, 11));
    {
        Timer1 = AddControl("Timer1", std::make_shared<Timer>());
        // The period of 1000 gives the one-second tick that Timer1_Action counts as running time.
        Timer1->SetPeriod(1000);
        Timer1->SetMode(2);
        Timer1->On.Action = [this] { Timer1_Action(); };
    }
    Connected = AddControl("Connected", std::make_shared<StaticText>());
    // This starting text is replaced on every tick.
    Connected->SetProperties(Label(410, 25, 137, "Stream Count: 0", 0, 12));
    RunningTime = AddControl("RunningTime", std::make_shared<StaticText>());
    // Spans the full window width at 310, below the log. Its text is replaced on every tick by
    // RunningTimeText.
    RunningTime->SetProperties(Label(0, 310, 563, "Running For:  Total Connections: ", 1, 13));
}

// Clearing Resize ends the resize that Canvas2_MDown began, and the redraw repaints the title bar
// at its new size.
void MainWindow::Canvas2_RefreshTitle() {
    auto& bar = Deref(Canvas1);
    bar.Resize = false;
    bar.ReDraw();
}

void MainWindow::Canvas2_MDown() {
    Deref(Canvas1).Resize = true;
}

// Any failure while scrolling is answered with a beep, not passed on to the framework.
void MainWindow::Log_TextChange() {
    try {
        auto& log = Deref(Log);
        log.SetScrollPosition(log.ScrollPosition() + 1);
    } catch (...) {
        Beep();
    }
}

// The log tab starts selected, with the stream list hidden.
void MainWindow::BevelButton1_Open() {
    Deref(BevelButton1).SetValue(true);
    Deref(Log).SetVisible(true);
    Deref(Playing).SetVisible(false);
}

// Clicking the tab that is already selected does nothing. Otherwise this tab is selected, the
// other is cleared, and the list and its scroll bar are hidden behind the log.
void MainWindow::BevelButton1_Action() {
    if (Deref(BevelButton1).Value()) {
        return;
    }
    BevelButton1->SetValue(true);
    Deref(BevelButton2).SetValue(false);
    Deref(Playing).SetVisible(false);
    Deref(ScrollBar1).SetVisible(false);
    Deref(Log).SetVisible(true);
}

// Returns false after checking the key. Cmd+Q quits from here as well as from the menu.
bool MainWindow::BevelButton1_KeyDown(const std::string& key) {
    FollowKeySequence(key);
    if (Keyboard::CommandKey() && StrEq(key, "Q")) {
        Quit();
    }
    return false;
}

// Worked example: with the log at 16,46, the list moves to 16,46 and its width of 517 puts the bar
// at 16 + 517 - 1 = 532 and top 47. The bar overlaps the list's right edge by one pixel, and its
// height of 261 fits inside the list's 263.
void MainWindow::BevelButton2_Action() {
    if (Deref(BevelButton2).Value()) {
        return;
    }
    auto& list = Deref(Playing);
    auto& log = Deref(Log);
    auto& bar = Deref(ScrollBar1);
    BevelButton2->SetValue(true);
    Deref(BevelButton1).SetValue(false);
    list.SetVisible(true);
    list.SetLeft(log.Left());
    list.SetTop(log.Top());
    bar.SetLeft(list.Left() + list.Width() - 1);
    bar.SetTop(list.Top() + 1);
    bar.SetVisible(true);
    log.SetVisible(false);
}

// Hands the scroll bar to Playing, so ScrollBar1_ValueChanged only has to ask the list to redraw.
void MainWindow::ScrollBar1_Open() {
    Deref(Playing).Scroller = ScrollBar1;
}

void MainWindow::ScrollBar1_ValueChanged() {
    Deref(Playing).redraw();
}

// AddNew and LastCount are reset before StartServer, because StartServer may set AddNew to true
// when the server is full.
void MainWindow::Event_Open() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Deref(Canvas1).MyWin = self;
    Deref(Canvas2).MyWin = self;
    AddNew = false;
    LastCount = 0;
    // From here on the process ends by Quit only.
    Deref(App::Instance()).AutoQuit = false;
    StartServer();
}

bool MainWindow::Event_CancelClose() {
    Quit();
    return true;
}

bool MainWindow::Event_KeyDown(const std::string& key) {
    FollowKeySequence(key);
    return false;
}

// While the sequence is armed, each key is appended to phrase, and after n keys phrase must equal
// the first n letters of the word, or phrase and IdCheck are cleared. For example, three matching
// keys followed by a wrong one disarm the sequence. Five matching keys show the credit message;
// the sequence stays armed, so the sixth key disarms it. Arming is checked after the key is
// appended, so pressing Option+Shift while armed starts the sequence over with an empty phrase.
void MainWindow::FollowKeySequence(const std::string& key) {
    static const std::string word = "morlo";
    if (IdCheck == 1) {
        phrase = phrase + key;
        const int32_t n = Len(phrase);
        bool disarm = true;
        if (n >= 1 && n <= 4) {
            disarm = !StrEq(phrase, ::Left(word, n));
        } else if (n == 5 && StrEq(phrase, word)) {
            disarm = false;
            MsgBox(CreditMessage());
        }
        if (disarm) {
            IdCheck = 0;
            phrase = "";
        }
    }
    if (Keyboard::OptionKey() && Keyboard::ShiftKey()) {
        IdCheck = 1;
        phrase = "";
        Beep();
    }
}

// Chr(13), a carriage return, separates the two lines of the message.
std::string MainWindow::CreditMessage() {
    return "Vellisk was written by Morlo Quennet." + Chr(13) +
           "Copyright 2010 Morlo Quennet. All rights reserved.";
}

// conn restarts at 1, and RunningTimeText shows conn - 1, so the total of connections reads 0
// after a start. The scan begins at 1 because element 0 of sock is always empty.
void MainWindow::StartServer() {
    conn = 1;
    const App& app = Deref(App::Instance());
    // One waiting socket per port is enough; a second would only queue behind it.
    for (size_t i = 1; i < sock.size(); ++i) {
        if (sock[i] && sock[i]->Listening() && sock[i]->Port() == app.ServerPort) {
            return;
        }
    }
    // (A limit below 1 is never read from the file; set otherwise, StartServer still opens one.)
    if (app.MaxConnections > 0 && SocketCount() >= app.MaxConnections) {
        // A full server takes no one more; the socket is owed until a listener leaves.
        AddNew = true;
        return;
    }
    OpenListeningSocket();
}

// The port is read from App on each call, so a changed ServerPort applies only to sockets opened
// later.
void MainWindow::OpenListeningSocket() {
    auto s = std::make_shared<MP3Socket>();
    s->SetPort(Deref(App::Instance()).ServerPort);
    s->Listen();
    sock.push_back(s);
}

// Subtracts the empty element 0. For example, the initial sock holds only that element, so its
// size of 1 gives 0.
int32_t MainWindow::SocketCount() const {
    return static_cast<int32_t>(sock.size()) - 1;
}
