#pragma once

#include <memory>

class Picture;

// The application's window icon as the desktop shows it (what the dock tile last showed), at
// 128 x 128; nil while there is none. Test support: linked into test programs only.
std::shared_ptr<Picture> ShownWindowIcon();
// Takes the window icon away, so a test sees what its own application shows.
void ClearShownWindowIcon();
