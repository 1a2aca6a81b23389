#pragma once

#include <string>

// The desktop's clipboard (its text only).
class Clipboard {
  public:
    // The text on the clipboard, as UTF-8; "" when it holds none.
    static std::string Text();
    static void SetText(const std::string& text);
};
