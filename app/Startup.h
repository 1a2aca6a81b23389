#pragma once

// The start-up routine handed to RunFrameworkInitialization: its steps, in order.
void Startup();

// Declares the document file types; Vellisk has none.
void InitFileTypes();
// Makes the App object, gives it the menu bar MenuBar1 (and AutoQuit, until the main window opens)
// and registers it as the application.
void NewAppInstance();
// Binds the menu items that the program serves itself: "FilePref", then "FileAbout".
void ApplicationAddMenuHandlers();
