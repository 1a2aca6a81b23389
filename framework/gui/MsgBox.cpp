/*
 * Shows message boxes and sounds the alert, or, while the recording flag is on, keeps the texts
 * and only counts beeps; the flag, the text list and the count are file statics shared by these
 * calls.
 */
#include "framework/gui/MsgBox.h"

#include "framework/gui/GuiInternal.h"

#include <QApplication>
#include <QMessageBox>

namespace {
bool recording = false;
int32_t beeps = 0;
std::vector<std::string>& Recorded() {
    static std::vector<std::string> texts;
    return texts;
}
} // namespace

void MsgBox(const std::string& text) {
    if (recording) {
        Recorded().push_back(text);
        return;
    }
    GuiSetUp();
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQLines(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void Beep() {
    // Counted whether or not recording is on, so BeepCount also includes beeps made before
    // recording was turned on.
    ++beeps;
    if (!recording) {
        QApplication::beep();
    }
}

void SetMsgBoxRecording(bool on) {
    recording = on;
}
const std::vector<std::string>& RecordedMsgBoxes() {
    return Recorded();
}
void ClearRecordedMsgBoxes() {
    Recorded().clear();
}
int32_t BeepCount() {
    return beeps;
}
