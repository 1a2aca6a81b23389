#include "framework/gui/System.h"

#include <QCursor>
#include <QGuiApplication>

#include <optional>

namespace {
struct TestMouse {
    int32_t x, y;
    bool down;
};
std::optional<TestMouse> testMouse;
} // namespace

int32_t System::MouseX() {
    return testMouse ? testMouse->x : QCursor::pos().x();
}
int32_t System::MouseY() {
    return testMouse ? testMouse->y : QCursor::pos().y();
}
bool System::MouseDown() {
    return testMouse ? testMouse->down : QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void System::SetTestMouse(int32_t x, int32_t y, bool down) {
    testMouse = TestMouse{x, y, down};
}
void System::ClearTestMouse() {
    testMouse.reset();
}
