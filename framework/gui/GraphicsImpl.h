#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "GraphicsImpl.h is private to framework/gui"
#endif

#include "framework/gui/Graphics.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>
#include <string>

struct Graphics::Impl {
    std::shared_ptr<QImage> image; // the surface, shared with its owner
    // Opened by the first drawing call and kept open, so a run of calls on one surface (a list
    // drawing its rows) begins painting once; each call sets the pen, font and hints it uses.
    std::unique_ptr<QPainter> painter;
    std::string target;
    std::function<void()> onDraw; // called after each drawing call (a canvas asks for a repaint)
    Color fore = Color(0, 0, 0);
    std::string font = "System";
    int32_t size = 0;
    bool bold = false;
    bool italic = false;

    // The surface's painter, opened when none is.
    QPainter& Painter() {
        if (!painter) {
            painter = std::make_unique<QPainter>(image.get());
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        return *painter;
    }
    // Ends the painter; the owner calls it before the surface is read or changed other than by drawing.
    void EndPainting() {
        if (painter) {
            painter->end();
            painter.reset();
        }
    }

    void ResetState() {
        fore = Color(0, 0, 0);
        font = "System";
        size = 0;
        bold = false;
        italic = false;
    }
};

std::shared_ptr<Graphics> MakeGraphics(std::shared_ptr<QImage> image, std::string target,
                                       std::function<void()> onDraw = {});
