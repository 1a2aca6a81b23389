#pragma once

#include "Graphics.h"

#include <QFont>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

struct Graphics::Impl {
    std::shared_ptr<QImage> image; // the surface, shared with its owner
    std::string target;
    std::function<void()> onDraw; // called after each drawing call (a canvas asks for a repaint)
    Color fore = Color(0, 0, 0);
    std::string font = "System";
    int32_t size = 0;
    bool bold = false;
    bool italic = false;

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
