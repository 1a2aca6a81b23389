#pragma once

#include "Picture.h"

#include <QImage>

#include <memory>

struct Picture::Impl {
    std::shared_ptr<QImage> image;
    std::shared_ptr<::Graphics> graphics;
    int32_t depth = 32;
    int32_t transparent = 0;
};
