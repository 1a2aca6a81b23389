/*
 * Keeps a Window's private state behind its d pointer: the geometry, the flags and titles given to
 * the Qt widget, settings kept by name, controls and named members, and the test recording.
 * WindowWidget reads it through Window::Internal to paint the back colour and backdrop, and writes
 * width, height, left and top back when the user resizes or moves the window. Including it outside
 * the framework build is a compile error.
 */
#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "WindowImpl.h is private to framework/gui"
#endif

#include "framework/gui/Window.h"
#include "framework/gui/WindowWidget.h"

#include <QPointer>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Window::Impl {
    // Becomes null once the Qt widget is destroyed, so each reader checks it before use.
    QPointer<WindowWidget> widget;
    int32_t left = 0, top = 0, width = 300, height = 300;
    int32_t minWidth = 64, minHeight = 64, maxWidth = 32000, maxHeight = 32000;
    int32_t appliedWidth = 300, appliedHeight = 300; // the size the locked controls last followed
    bool placed = false;                             // Left or Top was set, or the window was placed once
    bool built = false;                              // Constructor has finished
    bool open = false;                               // between Constructor and Close
    bool visible = true;
    int32_t frame = 0;
    int32_t placement = 0;
    bool closeButton = true, minimizeButton = true, maximizeButton = true, resizeable = true;
    bool hasBackColor = false;
    Color backColor = Color(255, 255, 255);
    std::string title;
    std::string listTitle;
    std::shared_ptr<Picture> backdrop;
    std::map<std::string, PropertyValue> settings;
    std::vector<std::shared_ptr<RectControl>> controls;
    std::vector<std::pair<std::string, std::any>> members;
    bool tabOrderDirty = false;
    bool recording = false;
    std::vector<SettingRecord> recorded;
    bool geometryFromProgram = false; // set while the program changes the geometry

    void ApplyFlags();
    void ApplyTitle();
    void PushGeometry();
    void FollowSize(Window& self, int32_t newWidth, int32_t newHeight);
    void ApplyTabOrder();
    void Record(const char* name, int32_t value) {
        if (recording) {
            recorded.push_back({name, value});
        }
    }
};
