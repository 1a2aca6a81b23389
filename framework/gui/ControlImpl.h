#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "ControlImpl.h is private to framework/gui"
#endif

#include "framework/gui/RectControl.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

struct RectControl::ControlImpl {
    RectControl* self = nullptr;
    QPointer<QWidget> widget;
    std::weak_ptr<::Window> owner;
    std::string name;
    int32_t left = 0, top = 0, width = 80, height = 22;
    bool visible = true, enabled = true;
    bool lockLeft = true, lockTop = true, lockRight = false, lockBottom = false;
    int32_t tabIndex = 0;
    bool tabStop = true;
    bool acceptsFocus = true; // the widget's own kind takes the focus
    std::map<std::string, PropertyValue> settings;
    std::function<void()> onRefresh; // a canvas marks its Paint as due

    // Gives the control its widget (owned by Qt's parent chain once placed in a window).
    void SetWidget(QWidget* w);
    void ApplyGeometry();
    void ApplyFocusPolicy();
};
