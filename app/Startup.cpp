#include "app/Startup.h"

#include "app/App.h"
#include "app/MenuBar1.h"
#include "framework/core/Exceptions.h"

#include <memory>

void Startup() {
    InitFileTypes();
    NewAppInstance();
    ApplicationAddMenuHandlers();
}

void InitFileTypes() {}

void NewAppInstance() {
    auto app = std::make_shared<App>();
    app->MenuBar = MenuBar1::Instance();
    // Until the main window opens, closing the last window (the first run's Preferences) quits:
    // the desktop has no menu bar through which a windowless process could be reached.
    app->AutoQuit = true;
    RuntimeRegisterAppObject(app);
}

void ApplicationAddMenuHandlers() {
    App& app = Deref(App::Instance());
    // The handlers fetch the application anew, so they hold no reference of their own to it.
    app.AddMenuHandler("FilePref", [] { return Deref(App::Instance()).FilePref_Action(); });
    app.AddMenuHandler("FileAbout", [] { return Deref(App::Instance()).FileAbout_Action(); });
}
