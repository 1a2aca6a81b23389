/*
 * Quits the application as the item's default action and reports it handled.
 */
#include "framework/gui/QuitMenuItem.h"

#include "framework/core/Runtime.h"

bool QuitMenuItem::DefaultAction() {
    Quit();
    return true;
}
