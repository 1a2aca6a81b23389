#pragma once

#include "framework/gui/Window.h"

#include <memory>
#include <typeinfo>

// The open window whose class is exactly `type`, if any (nil otherwise).
std::shared_ptr<Window> FindOpenWindow(const std::type_info& type);
// Every open window, in the order they were opened.
std::vector<std::shared_ptr<Window>> OpenWindows();

// The one open window of class W: the open one if there is one, else a new W built and opened by
// Window::Constructor (Layout, CreateControls, the controls' Open, the window's Open). After Close
// the next call makes a new one. The framework keeps an open window alive until it is closed.
template <class W> std::shared_ptr<W> ImplicitWindow() {
    if (auto open = FindOpenWindow(typeid(W))) {
        return std::static_pointer_cast<W>(open);
    }
    auto w = std::make_shared<W>();
    w->Constructor();
    return w;
}
