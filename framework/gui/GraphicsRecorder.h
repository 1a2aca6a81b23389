#pragma once

#include "framework/gui/Color.h"

#include <cstdint>
#include <string>
#include <vector>

class Graphics;
class Picture;

// One call made on a Graphics, as recorded.
struct GraphicsCall {
    const Graphics* Source = nullptr; // the Graphics the call was made on
    std::string Target;               // its Target() label
    // "ForeColor", "TextFont", "TextSize", "Bold", "Italic", "DrawLine", "DrawRect", "FillRect",
    // "ClearRect", "DrawPicture", "DrawString"
    std::string Op;
    std::vector<int32_t> Args;      // coordinates in the order of the call (DrawPicture: x,y,w,h,sx,sy,sw,sh
                                    // as given); TextSize and Bold: the value
    std::string Text;               // DrawString's text, TextFont's name
    Color Colour;                   // ForeColor's colour; the colour in effect for drawing calls
    const Picture* Drawn = nullptr; // DrawPicture's picture (nullptr for nil)
};

// Test seam: while started, every call on every Graphics is appended to one list, in order.
class GraphicsRecorder {
  public:
    static void Start(); // clears the list and starts recording
    static void Stop();
    static bool Recording();
    static const std::vector<GraphicsCall>& Calls();
    static void Clear();
    // Used by Graphics.
    static void Add(GraphicsCall call);
};
