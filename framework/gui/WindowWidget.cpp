#include "framework/gui/WindowWidget.h"

#include "framework/core/Runtime.h"
#include "framework/gui/GuiApplication.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/Picture.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowImpl.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {
// A screen shows about 60 pictures a second; painting more often only costs. A server that logs
// thousands of connections a second would otherwise paint the log once for each.
constexpr qint64 kFrameMs = 16;
} // namespace

WindowWidget::WindowWidget(Window* owner) : QWidget(nullptr), owner_(owner) {
    nextFrame_.setSingleShot(true);
    QObject::connect(&nextFrame_, &QTimer::timeout, this, [this] { PaintFrame(); });
}

bool WindowWidget::event(QEvent* e) {
    // Qt asks for one paint of everything changed since the last (and asks no more until it is
    // done); one that comes within a frame of the last paint is held to the frame's end.
    if (e->type() == QEvent::UpdateRequest) {
        if (nextFrame_.isActive()) {
            return true;
        }
        // Read once: a second reading could pass the frame's end and make the wait negative, and
        // a timer that never starts would leave the window unpainted.
        const qint64 since = lastFrame_.isValid() ? lastFrame_.elapsed() : kFrameMs;
        if (since < kFrameMs) {
            nextFrame_.start(static_cast<int>(kFrameMs - since));
            return true;
        }
        lastFrame_.start();
    }
    return QWidget::event(e);
}

void WindowWidget::PaintFrame() {
    lastFrame_.start();
    QEvent request(QEvent::UpdateRequest);
    QWidget::event(&request);
}

void WindowWidget::paintEvent(QPaintEvent* e) {
    (void)e;
    QPainter p(this);
    if (owner_ == nullptr) {
        return;
    }
    const auto& d = owner_->Internal();
    p.fillRect(rect(), d.hasBackColor ? ToQColor(d.backColor) : palette().color(QPalette::Window));
    if (d.backdrop) {
        p.drawImage(QPoint(0, 0), ImageOf(*d.backdrop));
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    if (owner_ == nullptr || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    auto keep = owner_->shared_from_this();
    const QPoint pos = e->position().toPoint();
    RaiseEvent([&] { keep->Event_MouseDown(pos.x(), pos.y()); });
}

void WindowWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (owner_ == nullptr || !e->spontaneous()) {
        return;
    }
    auto& d = owner_->Internal();
    if (e->size().width() == d.width && e->size().height() == d.height) {
        return;
    }
    // The user or the window manager resized the window.
    d.width = e->size().width();
    d.height = e->size().height();
    auto keep = owner_->shared_from_this();
    RaiseEvent([&] { d.FollowSize(*keep, d.width, d.height); });
}

void WindowWidget::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (owner_ == nullptr || !e->spontaneous()) {
        return;
    }
    auto& d = owner_->Internal();
    d.left = geometry().x();
    d.top = geometry().y();
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    if (owner_ == nullptr) {
        e->accept();
        return;
    }
    e->ignore();
    // A window without a close box hears the request too (Alt+F4 reaches it all the same), but
    // only its own handler can close it.
    auto keep = owner_->shared_from_this();
    RaiseEvent([&] {
        if (!keep->Event_CancelClose() && keep->CloseButton()) {
            keep->Close();
        }
    });
}

namespace {
void AddItems(QMenu* menu, const std::shared_ptr<MenuItem>& parent, const QPointer<QWidget>& focus) {
    for (int32_t i = 0; i < parent->Count(); ++i) {
        auto item = parent->Item(i);
        if (item->IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        QString text = ToQ(item->Text());
        if (item->Count() > 0) {
            AddItems(menu->addMenu(text), item, focus);
            continue;
        }
        if (!item->KeyboardShortcut().empty()) {
            QString shortcut = ToQ(item->KeyboardShortcut());
            shortcut.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
            text += QLatin1Char('\t') + shortcut;
        }
        QAction* a = menu->addAction(text);
        a->setEnabled(item->Enabled());
        std::weak_ptr<MenuItem> weak = item;
        QObject::connect(a, &QAction::triggered, menu, [weak, focus] {
            if (auto it = weak.lock()) {
                SetRoutedKeyWidget(focus);
                RaiseEvent([&] { it->Choose(); });
                SetRoutedKeyWidget(nullptr);
            }
        });
    }
}
} // namespace

void WindowWidget::contextMenuEvent(QContextMenuEvent* e) {
    auto app = GetGuiAppObject();
    if (!app || !app->MenuBar) {
        return;
    }
    auto bar = app->MenuBar;
    RaiseEvent([&] { bar->EnableItems(); });
    if (RecordPopup(*bar)) {
        return;
    }
    // The Edit items act on this window's focused control, whichever window is active.
    QPointer<QWidget> focus = focusWidget();
    QMenu menu(this);
    AddItems(&menu, bar, focus);
    menu.exec(e->globalPos());
}
