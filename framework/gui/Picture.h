#pragma once

#include "framework/gui/Color.h"

#include <cstdint>
#include <memory>
#include <string>

class FolderItem;
class Graphics;

// An off-screen picture of 32-bit pixels (red, green, blue, alpha).
class Picture {
  public:
    // A picture of width x height pixels, white and opaque. Use NewPicture for the checked form.
    Picture(int32_t width, int32_t height, int32_t depth = 32);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    int32_t Depth() const;

    // The picture's own Graphics (the same object on every call).
    std::shared_ptr<::Graphics> Graphics();

    // 1: white pixels are left out when the picture is drawn; 0: drawn as they are.
    int32_t Transparent() const;
    void SetTransparent(int32_t v);

    // Reading pixels (tests, and what the screen shows): colour and alpha (0..255) at (x, y);
    // outside the picture black and 0.
    Color Pixel(int32_t x, int32_t y) const;
    int32_t Alpha(int32_t x, int32_t y) const;
    // Writes the picture as a PNG file; false on failure.
    bool SaveAsPNG(const std::string& nativePath) const;

    struct Impl;
    explicit Picture(std::unique_ptr<Impl> impl);
    Impl& Internal() const { return *d; }

  private:
    std::unique_ptr<Impl> d;
};

// A new picture of width x height pixels (depth 32; any depth is taken as 32), white and opaque.
// Nil when a side is not positive or the picture would be too large (over 16384 on a side).
std::shared_ptr<Picture> NewPicture(int32_t width, int32_t height, int32_t depth = 32);

// The file as a picture (PNG or JPEG); nil when it is not one. New object, owned by the caller.
std::shared_ptr<Picture> OpenAsPicture(const FolderItem& file);
