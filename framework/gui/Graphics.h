#pragma once

#include "framework/gui/Color.h"

#include <cstdint>
#include <memory>
#include <string>

class Picture;

// Drawing on a picture, a canvas's surface or the dock tile. Reached through Picture::Graphics,
// Canvas::ScreenGraphics, a Canvas's Paint event and DockItem::Graphics; the object and its state
// (colour, font, size, bold) last as long as what it draws on. A new Graphics draws in black with
// the desktop's default font ("System") at its default size, not bold.
class Graphics {
  public:
    // Left to the size of the picture: the default for DrawPicture's sizes.
    static constexpr int32_t kDefaultSize = -10000;

    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Color ForeColor() const;
    void SetForeColor(Color c);
    // Font name; "System" (or "") the desktop's default; a missing font falls back to a sans-serif.
    std::string TextFont() const;
    void SetTextFont(const std::string& name);
    // Size in points; 0 the default size.
    int32_t TextSize() const;
    void SetTextSize(int32_t points);
    bool Bold() const;
    void SetBold(bool on);
    bool Italic() const;
    void SetItalic(bool on);

    // The size of the surface in pixels.
    int32_t Width() const;
    int32_t Height() const;

    // A one-pixel line from (x1,y1) to (x2,y2), both ends included, in ForeColor.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A one-pixel frame just inside the rectangle (x, y, width, height).
    void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // The rectangle's pixels in ForeColor.
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Sets the pixels of the rectangle to transparent.
    void ClearRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // The part (sx, sy, sw, sh) of `picture` drawn into (x, y, w, h), scaled when the sizes differ.
    // kDefaultSize for w/h/sw/sh means the picture's own size. A nil picture draws nothing. A picture
    // with Transparent 1 leaves its white pixels out.
    void DrawPicture(const std::shared_ptr<Picture>& picture, int32_t x, int32_t y, int32_t w = kDefaultSize,
                     int32_t h = kDefaultSize, int32_t sx = 0, int32_t sy = 0, int32_t sw = kDefaultSize,
                     int32_t sh = kDefaultSize);
    // `text` with its baseline's left end at (x, y). wrapWidth > 0 wraps the text within that width;
    // condense is accepted and ignored.
    void DrawString(const std::string& text, int32_t x, int32_t y, int32_t wrapWidth = 0,
                    bool condense = false);
    // The width of `text` in the current font; at another size in points, for text about to be drawn
    // at that size.
    int32_t StringWidth(const std::string& text) const;
    int32_t StringWidth(const std::string& text, int32_t points) const;

    // The label of what this Graphics draws on, as the call recorder shows it ("picture",
    // "canvas <name>", "dock tile").
    std::string Target() const;

    struct Impl;
    explicit Graphics(std::unique_ptr<Impl> impl);
    Impl& Internal() const { return *d; }

  private:
    std::unique_ptr<Impl> d;
};
