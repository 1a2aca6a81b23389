#include "Startup.h"

#include "App.h"
#include "Exceptions.h"

#include <memory>

void Startup() {
    InitFileTypes();
    NewAppInstance();
    ApplicationAddMenuHandlers();
}

void InitFileTypes() {}

void NewAppInstance() { RuntimeRegisterAppObject(std::make_shared<App>()); }

void ApplicationAddMenuHandlers() {
    App& app = Deref(App::Instance());
    app.AddMenuHandler("FilePref", [] { return Deref(App::Instance()).FilePref_Action(); });
    app.AddMenuHandler("FileAbout", [] { return Deref(App::Instance()).FileAbout_Action(); });
}
