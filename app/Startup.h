#pragma once

// The start-up routine handed to the framework: makes the application object and registers it.
void Startup();
