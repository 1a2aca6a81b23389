#include "App.h"

#include "Date.h"
#include "FolderItem.h"
#include "Text.h"

std::shared_ptr<App> App::Instance() { return std::dynamic_pointer_cast<App>(GetAppObject()); }

void App::Event_Open() { Load(); }

void App::Event_EnableMenuItems() {}

bool App::FilePref_Action() { return true; }

bool App::FileAbout_Action() { return true; }

void App::Load() {}

std::shared_ptr<Date> App::BuildDate() const {
    // 2010-03-01 03:17:17, counted in seconds from 1904-01-01 00:00.
    auto d = std::make_shared<Date>();
    d->SetTotalSeconds(3350258237.0);
    return d;
}

std::shared_ptr<FolderItem> App::PreferencesFile() { return GetFolderItem("")->Child("Vellisk Preferences"); }

int32_t App::NumberOf(const std::string& line) { return ToInt32(Val(line)); }

std::shared_ptr<PrefsMenuItem> FilePref() { return nullptr; }

std::shared_ptr<AppleMenuItem> FileAbout() { return nullptr; }
