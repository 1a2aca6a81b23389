#include "app/App.h"

#include "app/AboutWin.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "framework/core/Date.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Text.h"
#include "framework/core/TextInputStream.h"
#include "framework/core/TextOutputStream.h"
#include "framework/gui/AppleMenuItem.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/PrefsMenuItem.h"

std::shared_ptr<App> App::Instance() {
    return std::dynamic_pointer_cast<App>(GetAppObject());
}

void App::Event_Open() {
    auto songs = GetFolderItem("Songs");
    if (!Deref(songs).Exists()) {
        // Whether the folder could be made is not looked at: the message tells the operator anyway.
        songs->CreateAsFolder();
        MsgBox("You need to put songs in the 'Songs' Folder");
    }
    // A Save cut off by a crash or a kill leaves its hidden temporary file beside the preferences.
    TextOutputStream::RemoveLeftovers(PreferencesFile());
    Load();
}

void App::Event_EnableMenuItems() {
    Deref(FilePref()).SetEnabled(true);
    Deref(FileAbout()).SetEnabled(true);
}

bool App::FilePref_Action() {
    Deref(Preferences::Instance()).Show();
    return true;
}

bool App::FileAbout_Action() {
    Deref(AboutWin::Instance()).Show();
    return true;
}

void App::Load() {
    auto file = PreferencesFile();
    if (Deref(file).Exists()) {
        try {
            auto in = TextInputStream::Open(file);
            in->ReadLine(); // reserved
            ServerName = in->ReadLine();
            ServerPort = NumberOf(in->ReadLine());
            MaxConnections = LimitOf(in->ReadLine());
            in->Close();
        } catch (const IOException&) {
            // A file that cannot be read is no reason to stop: the Preferences window says what is
            // wrong with it (its own reading fails the same way) and its Save can write a good one.
            Deref(Preferences::Instance()).Show();
            ServerPort = 2600;
            return;
        }
        Deref(MainWindow::Instance()).Show();
        Deref(AboutWin::Instance()).Show();
    } else {
        Deref(Preferences::Instance()).Show();
        ServerPort = 2600;
    }
}

std::shared_ptr<Date> App::BuildDate() const {
    // 2010-03-01 03:17:17, counted in seconds from 1904-01-01 00:00.
    auto d = std::make_shared<Date>();
    d->SetTotalSeconds(3350258237.0);
    return d;
}

std::shared_ptr<FolderItem> App::PreferencesFile() {
    return Deref(GetFolderItem("")).Child("Vellisk Preferences");
}

int32_t App::NumberOf(const std::string& line) {
    return ToInt32(Val(line));
}

int32_t App::LimitOf(const std::string& line) {
    const int32_t limit = NumberOf(line);
    // No limit at all would leave nothing listening: 0, a word or a negative number mean 10.
    return limit <= 0 ? 10 : limit;
}

std::shared_ptr<PrefsMenuItem> FilePref() {
    auto bar = Deref(App::Instance()).MenuBar;
    return std::dynamic_pointer_cast<PrefsMenuItem>(Deref(bar).Lookup("FilePref"));
}

std::shared_ptr<AppleMenuItem> FileAbout() {
    auto bar = Deref(App::Instance()).MenuBar;
    return std::dynamic_pointer_cast<AppleMenuItem>(Deref(bar).Lookup("FileAbout"));
}
