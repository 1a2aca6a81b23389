#include "QuitMenuItem.h"

#include "Runtime.h"

bool QuitMenuItem::DefaultAction() {
    Quit();
    return true;
}
