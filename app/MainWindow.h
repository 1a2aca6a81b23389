#pragma once

#include "framework/gui/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BevelButton;
class CheckBox;
class ListVas;
class MP3Socket;
class Picture;
class Resize;
class ScrollBar;
class StaticText;
class TextArea;
class Timer;
class TopWindow;

// The operator's window: the drawn title bar, the connection log and the list of streams behind two
// tab buttons, random order, the stream count and running time, and the one-second tick. It also
// holds the server: every listening and connected socket, and the connection counter.
class MainWindow : public Window {
  public:
    // The one main window, built and opened (which starts the server) on first use.
    static std::shared_ptr<MainWindow> Instance();

    MainWindow();
    ~MainWindow() override;

    // Every socket of the server, counted from 1; element 0 stays empty.
    std::vector<std::shared_ptr<MP3Socket>> sock{nullptr};
    // Connection counter, shown as the total of connections; StartServer starts it again at 1.
    // (The sockets' row keys come from a counter of their own that never restarts.)
    int32_t conn = 0;
    // Keys typed since the hidden key sequence was armed, and 1 while it is armed.
    std::string phrase;
    int32_t IdCheck = 0;
    std::shared_ptr<Picture> pic;
    // Running time, counted in ticks.
    int32_t seconds = 0;
    int32_t minutes = 0;
    int32_t days = 0;
    int32_t hours = 0;
    // A listening socket is owed, opened by the tick once there is room.
    bool AddNew = false;
    // The number of streams the dock badge was last drawn for.
    int32_t LastCount = 0;

    // The controls, in creation order; each is also reachable by its name.
    std::shared_ptr<TopWindow> Canvas1;
    std::shared_ptr<Resize> Canvas2;
    std::shared_ptr<TextArea> Log;
    std::shared_ptr<BevelButton> BevelButton1;
    std::shared_ptr<BevelButton> BevelButton2;
    std::shared_ptr<ListVas> Playing;
    std::shared_ptr<ScrollBar> ScrollBar1;
    std::shared_ptr<CheckBox> Randomize;
    std::shared_ptr<StaticText> StaticText1;
    std::shared_ptr<Timer> Timer1;
    std::shared_ptr<StaticText> Connected;
    std::shared_ptr<StaticText> RunningTime;

    void Layout() override;
    void CreateControls() override;

    void Canvas2_RefreshTitle();
    void Canvas2_MDown();
    void Log_TextChange();
    void BevelButton1_Open();
    void BevelButton1_Action();
    bool BevelButton1_KeyDown(const std::string& key);
    void BevelButton2_Action();
    void ScrollBar1_Open();
    void ScrollBar1_ValueChanged();
    // The one-second tick: rates, stream count, running time, the owed socket, the dock badge.
    void Timer1_Action();

    void Event_Open() override;
    // The window manager's close request (Alt+F4, a taskbar's Close): the server quits, as no
    // operation closes this window and leaves the process running.
    bool Event_CancelClose() override;
    bool Event_KeyDown(const std::string& key) override;

    // Starts the connection ids again at 1 and opens a listening socket on App's ServerPort, unless
    // one already waits there; a full server owes it instead (AddNew).
    void StartServer();

    // The one way a socket of the server is opened: a new socket listening on App's ServerPort,
    // appended to sock. Callers count it in conn first.
    void OpenListeningSocket();
    // The number of sockets in sock.
    int32_t SocketCount() const;

    // The credit message shown at the end of the hidden key sequence.
    static std::string CreditMessage();

  private:
    void FollowKeySequence(const std::string& key);
    void UpdateRates();
    void AdvanceClock();
    std::string RunningTimeText() const;
    void DrawDockBadge();
};
