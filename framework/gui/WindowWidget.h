#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "WindowWidget.h is private to framework/gui"
#endif

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class Window;

// The top-level widget of a Window: paints the back colour and the backdrop, reports clicks,
// moves and resizes to its Window. It paints at most once a frame: the changes made in between are
// painted together.
class WindowWidget : public QWidget {
  public:
    explicit WindowWidget(Window* owner);
    void Forget() { owner_ = nullptr; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void PaintFrame();

    Window* owner_;
    QElapsedTimer lastFrame_;
    QTimer nextFrame_;
};
