#include "Startup.h"

#include "Application.h"

#include <memory>

void Startup() { RuntimeRegisterAppObject(std::make_shared<Application>()); }
