#pragma once

#include <memory>

class Picture;

// The nine pictures of the Resources folder. Each is read on its first successful call and kept
// for the life of the process; while its file is missing or unreadable the call gives nil and the
// next call looks again.
std::shared_ptr<Picture> Splash();    // "Splash.png": the About window's backdrop
std::shared_ptr<Picture> Normal();    // "Normal.png": tile of a row that is not selected
std::shared_ptr<Picture> Selected();  // "Selected.png": tile of a selected row
std::shared_ptr<Picture> bar();       // "bar.jpg": fill of the title bar
std::shared_ptr<Picture> left1();     // "left.jpg": left end of the title bar
std::shared_ptr<Picture> objects();   // "objects.jpg": the title bar's buttons
std::shared_ptr<Picture> objectsmo(); // "objectsmo.jpg": the buttons under the pointer
std::shared_ptr<Picture> right1();    // "right.jpg": right end of the title bar
std::shared_ptr<Picture> dockitem1(); // "dockitem.png": the application's tile
