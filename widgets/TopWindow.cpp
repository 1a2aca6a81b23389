/*
 * Draws a custom title bar into an offscreen picture, which Paint copies to the screen. compose
 * lays down the bar's pictures, and DrawTitle then writes the title on top. Mouse down records the
 * press point and acts on the button zones. Mouse move starts a window drag from that recorded
 * point while the button is held.
 */
#include "widgets/TopWindow.h"

#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/core/Text.h"
#include "framework/gui/Color.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Picture.h"
#include "framework/gui/System.h"
#include "framework/gui/Window.h"
#include "widgets/DragTimer.h"
#include "widgets/Pictures.h"

TopWindow::TopWindow() = default;
TopWindow::~TopWindow() = default;

bool TopWindow::SetProperty(const std::string& name, const PropertyValue& value) {
    if (name == "Moving") {
        Moving = PropertyAsBool(value, Moving);
    } else if (name == "toggle") {
        toggle = PropertyAsBool(value, toggle);
    } else if (name == "mtoggle") {
        mtoggle = PropertyAsBool(value, mtoggle);
    } else if (name == "Resize") {
        Resize = PropertyAsBool(value, Resize);
    } else if (name == "oldheight") {
        oldheight = PropertyAsInt(value, oldheight);
    } else if (name == "oldwidth") {
        oldwidth = PropertyAsInt(value, oldwidth);
    } else if (name == "moldheight") {
        moldheight = PropertyAsInt(value, moldheight);
    } else {
        // Names the bar does not own go to Canvas, and its result is returned.
        return Canvas::SetProperty(name, value);
    }
    return true;
}

namespace {

// The buttons picture's size; a buttons picture that cannot be loaded takes no room and draws nothing.
int32_t ButtonsWidth() {
    auto buttons = objects();
    return buttons ? buttons->Width() : 0;
}

int32_t ButtonsHeight() {
    auto buttons = objects();
    return buttons ? buttons->Height() : 0;
}

} // namespace

void TopWindow::compose(bool hover) {
    const int32_t W = Width();
    // A new 32-bit picture the size of the canvas replaces the previous one on every compose.
    pic = NewPicture(W, Height(), 32);
    auto g = Deref(pic).Graphics();
    g->DrawPicture(left1(), 0, 0, 4, 24, 0, 0, 4, 24);
    const int32_t ow = ButtonsWidth();
    const int32_t oh = ButtonsHeight();
    if (ow > 0) {
        g->DrawPicture(hover ? objectsmo() : objects(), 4, 0, ow, oh, 0, 0, ow, oh);
    }
    // The tiles run past the right edge. For example, W=100 gives i from 0 to 11, which is 12
    // tiles. The right end is drawn afterwards so it covers them.
    for (int32_t i = 0; i <= static_cast<double>(W) / 10.0 + 1.0; ++i) {
        g->DrawPicture(bar(), ButtonsWidth() + 4 + 10 * i, 0, 10, 24, 0, 0, 10, 24);
    }
    g->DrawPicture(right1(), W - 4, 0, 4, 24, 0, 0, 4, 24);
    g->SetForeColor(RGB(75, 75, 75));
    g->DrawLine(0, 23, W, 23);
}

void TopWindow::ReDraw() {
    compose(false);
    DrawTitle();
    Refresh(true);
}

void TopWindow::DrawTitle() {
    if (Resize) {
        return;
    }
    // Centres the title by taking each character as 6 pixels wide. For example, width 300 and 18
    // characters give 150−54=96.
    int32_t x = ToInt32(static_cast<double>(Width()) / 2.0) - 3 * Len(Title);
    // A title that would reach into the buttons starts 10 pixels after them instead.
    if (x <= ButtonsWidth() + 4) {
        x = ButtonsWidth() + 10;
    }
    auto g = Deref(pic).Graphics();
    g->SetBold(true);
    g->SetForeColor(RGB(155, 155, 155));
    // The grey copy sits one pixel right and down under the white one, which gives a shadow.
    g->DrawString(Title, x + 1, 16, 0, false);
    g->SetForeColor(RGB(255, 255, 255));
    g->DrawString(Title, x, 15, 0, false);
}

void TopWindow::Event_Paint(::Graphics& g) {
    if (pic) {
        g.DrawPicture(pic, 0, 0);
    }
}

void TopWindow::Event_Open() {
    Title = "Vellisk MP3 Server";
    ReDraw();
}

void TopWindow::Event_MouseMove(int32_t x, int32_t y) {
    // Inside the buttons zone the bar is composed with highlighted buttons. The title is added
    // further down.
    if (x >= 4 && x <= ButtonsWidth() + 4) {
        compose(true);
    } else {
        ReDraw();
    }
    // Moving keeps a held button from starting a second drag on each move.
    if (System::MouseDown() && !Moving) {
        t = std::make_shared<DragTimer>();
        t->SetPeriod(10);
        t->MyWin = MyWin;
        t->MyPic = std::static_pointer_cast<TopWindow>(shared_from_this());
        // The first move after a press already lies away from the press point. The recorded point
        // is used instead, and pressed_ is cleared so it applies only once.
        t->X = pressed_ ? pressX_ : x;
        t->Y = pressed_ ? pressY_ : y;
        pressed_ = false;
        Moving = true;
        t->SetMode(2);
    }
    DrawTitle();
    Refresh(true);
}

void TopWindow::Event_MouseExit() {
    ReDraw();
}

bool TopWindow::Event_MouseDown(int32_t x, int32_t y) {
    pressed_ = true;
    pressX_ = x;
    pressY_ = y;
    // The zones are x 6–22 to quit, x 32–42 to toggle roll-up, and x 53–66 to unroll.
    if (x >= 6 && x <= 22) {
        Quit();
    }
    // Rolling up saves the window's height in oldheight and sets it to 22. A second press restores
    // the saved height.
    if (x >= 32 && x <= 42) {
        if (!toggle) {
            auto win = MyWin.lock();
            oldheight = Deref(win).Height();
            win->SetHeight(22);
            toggle = true;
        } else {
            toggle = false;
            Deref(MyWin.lock()).SetHeight(oldheight);
        }
    }
    if (x >= 53 && x <= 66) {
        // The window is restored only when it is rolled up, so a press here while unrolled does
        // nothing.
        if (toggle) {
            toggle = false;
            Deref(MyWin.lock()).SetHeight(oldheight);
        }
    }
    return false;
}
