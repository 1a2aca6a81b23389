/*
 * The state behind a Picture: its image (shared with the Graphics made for it), that Graphics once
 * made, its depth and its transparency.
 */
#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "PictureImpl.h is private to framework/gui"
#endif

#include "framework/gui/Picture.h"

#include <QImage>

#include <memory>

struct Picture::Impl {
    std::shared_ptr<QImage> image;
    std::shared_ptr<::Graphics> graphics;
    int32_t depth = 32;
    int32_t transparent = 0;
};
