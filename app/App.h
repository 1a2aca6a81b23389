#pragma once

#include "framework/gui/GuiApplication.h"

#include <cstdint>
#include <memory>
#include <string>

class Date;
class FolderItem;
class PrefsMenuItem;
class AppleMenuItem;

// The one application object: the three server settings and the start-up of the first windows.
class App : public GuiApplication {
  public:
    // The application object, fetched from the framework on every call; nil before start-up.
    static std::shared_ptr<App> Instance();

    std::string ServerName;
    int32_t ServerPort = 0;
    int32_t MaxConnections = 0;

    void Event_Open() override;
    void Event_EnableMenuItems() override;
    bool FilePref_Action();
    bool FileAbout_Action();
    // Reads the preferences file and opens the first windows.
    void Load();

    // A new Date for every read: 2010-03-01 03:17:17.
    std::shared_ptr<Date> BuildDate() const;

    // The preferences file "Vellisk Preferences" in the application's folder (existing or not).
    // Four lines, each ended by CR: reserved (written empty), name, port, largest number of listeners.
    static std::shared_ptr<FolderItem> PreferencesFile();
    // The number a line of that file stands for: its leading number, 0 when there is none.
    static int32_t NumberOf(const std::string& line);
    // The largest number of listeners a line stands for: its number, 10 when that is 0 or less.
    static int32_t LimitOf(const std::string& line);
};

// The File menu's "FilePref" and "FileAbout" items of the application's menu bar.
std::shared_ptr<PrefsMenuItem> FilePref();
std::shared_ptr<AppleMenuItem> FileAbout();
