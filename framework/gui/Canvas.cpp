/*
 * Keeps an off-screen ARGB image the size of the control, together with a Graphics that draws on
 * it, shared between the Canvas and its CanvasWidget. A Refresh only marks a paint as due. When Qt
 * paints the widget, PaintNow first resizes the surface if needed. Only if a paint is due does it
 * clear the surface, draw the backdrop and raise Paint with that same Graphics; the widget then
 * ends any open painter and copies the surface to the screen. Drawing through ScreenGraphics
 * outside Paint asks for a widget update instead. Mouse events reach the Canvas through the
 * widget, whose raw owner pointer the destructor clears.
 */
#include "framework/gui/Canvas.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GraphicsImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PropertySetters.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

// The on-screen side of a Canvas: shows the surface, raising Paint first when a refresh is due.
class CanvasWidget : public QWidget {
  public:
    CanvasWidget(Canvas* owner, std::shared_ptr<QImage> surface, std::weak_ptr<Graphics> graphics)
        : owner_(owner), surface_(std::move(surface)), graphics_(std::move(graphics)) {
        // Mouse tracking makes Qt deliver moves with no button down, which MouseMove needs.
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    void Forget() { owner_ = nullptr; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    std::shared_ptr<Canvas> Owner() const {
        // Locks the owner as a shared pointer so it stays alive through the raised event; yields
        // null once Forget has run or when no shared owner remains.
        return owner_ ? std::static_pointer_cast<Canvas>(owner_->weak_from_this().lock()) : nullptr;
    }

    Canvas* owner_;
    std::shared_ptr<QImage> surface_;
    std::weak_ptr<Graphics> graphics_; // the drawing on surface_, whose painter ends before it is shown
    bool tracking_ = false;
};

} // namespace

struct Canvas::Impl {
    CanvasWidget* widget = nullptr; // owned through the control's QPointer
    std::shared_ptr<QImage> surface = std::make_shared<QImage>();
    std::shared_ptr<::Graphics> graphics;
    std::shared_ptr<Picture> backdrop;
    bool eraseBackground = true;
    bool acceptFocus = false;
    // Starts true so the first paint raises Paint; Refresh and a surface resize set it again.
    bool refreshDue = true;
    // True only while Event_Paint runs, so drawing during Paint does not ask for yet another
    // widget update.
    bool painting = false;
    int32_t paintCount = 0;

    // Keeps the surface the control's size; a new size needs a Paint.
    void FitSurface(int w, int h) {
        // Held to at least 1 pixel each way so a zero-sized control still has a valid image: a 0
        // by 40 control gets a 1 by 40 surface.
        w = std::max(w, 1);
        h = std::max(h, 1);
        if (surface->width() != w || surface->height() != h) {
            // The open painter must end before the image it paints on is replaced.
            graphics->Internal().EndPainting();
            // The new image is moved into the existing shared QImage rather than replacing the
            // pointer, so the widget and the graphics keep seeing the same surface object.
            QImage fresh(w, h, QImage::Format_ARGB32_Premultiplied);
            fresh.fill(Qt::transparent);
            *surface = std::move(fresh);
            refreshDue = true;
        }
    }
};

Canvas::Canvas() : d(std::make_unique<Impl>()) {
    d->graphics = MakeGraphics(d->surface, "canvas", [this] {
        // Drawing outside Paint shows on the next screen update; inside Paint the paint shows it.
        if (!d->painting && Internal().widget) {
            Internal().widget->update();
        }
    });
    d->widget = new CanvasWidget(this, d->surface, d->graphics);
    // A canvas takes no focus until AcceptFocus is set, matching the Impl default.
    Internal().acceptsFocus = false;
    // Refresh only marks the Paint as due; the Paint itself waits for Qt to paint the widget,
    // which is how several Refresh calls merge into one.
    Internal().onRefresh = [this] { d->refreshDue = true; };
    Internal().SetWidget(d->widget);
}

Canvas::~Canvas() {
    if (Internal().widget) {
        // The widget can outlive this object inside Qt's parent chain; clearing its owner pointer
        // makes its later events and paints return early.
        static_cast<CanvasWidget*>(Internal().widget.data())->Forget();
    }
}

std::shared_ptr<Graphics> Canvas::ScreenGraphics() {
    d->FitSurface(Width(), Height());
    d->graphics->Internal().target = "canvas " + Name();
    return d->graphics;
}

std::shared_ptr<Picture> Canvas::Backdrop() const {
    return d->backdrop;
}
void Canvas::SetBackdrop(std::shared_ptr<Picture> p) {
    d->backdrop = std::move(p);
    // The backdrop is drawn only by PaintNow, so a new one needs a refresh before it appears.
    Refresh(true);
}
bool Canvas::EraseBackground() const {
    return d->eraseBackground;
}
void Canvas::SetEraseBackground(bool v) {
    // Takes effect at the next Paint; it does not ask for one.
    d->eraseBackground = v;
}
bool Canvas::AcceptFocus() const {
    return d->acceptFocus;
}
void Canvas::SetAcceptFocus(bool v) {
    d->acceptFocus = v;
    Internal().acceptsFocus = v;
    Internal().ApplyFocusPolicy();
}

bool Canvas::SetProperty(const std::string& name, const PropertyValue& value) {
    static const PropertySetters<Canvas> setters{
        {"EraseBackground", Setter(&Canvas::SetEraseBackground)},
        {"AcceptFocus", Setter(&Canvas::SetAcceptFocus)},
    };
    return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
}

void Canvas::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}
void Canvas::Event_Paint(::Graphics& g) {
    if (On.Paint) {
        On.Paint(g);
    }
}
bool Canvas::Event_MouseDown(int32_t x, int32_t y) {
    return On.MouseDown ? On.MouseDown(x, y) : false;
}
void Canvas::Event_MouseMove(int32_t x, int32_t y) {
    if (On.MouseMove) {
        On.MouseMove(x, y);
    }
}
void Canvas::Event_MouseExit() {
    if (On.MouseExit) {
        On.MouseExit();
    }
}
void Canvas::Event_MouseEnter() {
    if (On.MouseEnter) {
        On.MouseEnter();
    }
}
void Canvas::Event_MouseDrag(int32_t x, int32_t y) {
    if (On.MouseDrag) {
        On.MouseDrag(x, y);
    }
}
void Canvas::Event_MouseUp(int32_t x, int32_t y) {
    if (On.MouseUp) {
        On.MouseUp(x, y);
    }
}
bool Canvas::Event_KeyDown(const std::string& key) {
    return On.KeyDown ? On.KeyDown(key) : false;
}

std::shared_ptr<Picture> Canvas::BackBuffer() const {
    // Ends any open painter first so the copy is taken from a finished image.
    d->graphics->Internal().EndPainting();
    return PictureFromImage(*d->surface);
}
int32_t Canvas::PaintCount() const {
    return d->paintCount;
}

void Canvas::PaintNow() {
    d->FitSurface(Width(), Height());
    // Without a due refresh the surface keeps the last Paint's drawing plus anything drawn since
    // through ScreenGraphics.
    if (!d->refreshDue) {
        return;
    }
    d->refreshDue = false;
    auto keep = weak_from_this().lock();
    auto g = ScreenGraphics();
    // Any painter still open from earlier drawing is ended before the surface is cleared and the
    // backdrop is drawn with a painter of its own.
    g->Internal().EndPainting();
    if (d->eraseBackground) {
        d->surface->fill(Qt::transparent);
    }
    if (d->backdrop) {
        // This painter ends at the close of the block, before Paint gets the graphics.
        QPainter p(d->surface.get());
        p.drawImage(QPoint(0, 0), ImageOf(*d->backdrop));
    }
    // Counted whether or not a Paint handler is bound.
    ++d->paintCount;
    d->painting = true;
    // Clears the painting flag on the way out even when a Paint handler throws, so later drawing
    // still asks for updates.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{d->painting};
    Event_Paint(*g);
}

namespace {

void CanvasWidget::paintEvent(QPaintEvent* e) {
    (void)e;
    auto keep = Owner();
    if (!keep) {
        return;
    }
    // Paint runs first; the painter is then ended so that the finished image is what gets copied
    // to the screen.
    RaiseEvent([&] { keep->PaintNow(); });
    if (auto graphics = graphics_.lock()) {
        graphics->Internal().EndPainting();
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), *surface_);
}

// Drawn controls answer the left button only: the right button opens the window's menus (its
// press goes on to the window, which ignores it too, and then comes as a context menu request).
void CanvasWidget::mousePressEvent(QMouseEvent* e) {
    auto keep = Owner();
    if (!keep || e->button() != Qt::LeftButton) {
        // Ignoring the event lets the press pass on to the parent window.
        e->ignore();
        return;
    }
    const QPoint pos = e->position().toPoint();
    bool follow = false;
    RaiseEvent([&] { follow = keep->Event_MouseDown(pos.x(), pos.y()); });
    // Records whether MouseDown claimed the press; only then do moves become MouseDrag and the
    // release becomes MouseUp.
    tracking_ = follow;
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* e) {
    auto keep = Owner();
    if (!keep) {
        return;
    }
    const QPoint pos = e->position().toPoint();
    // Both are needed: a held button without tracking means MouseDown declined the press, so those
    // moves stay MouseMove.
    if (tracking_ && (e->buttons() & Qt::LeftButton)) {
        RaiseEvent([&] { keep->Event_MouseDrag(pos.x(), pos.y()); });
    } else {
        RaiseEvent([&] { keep->Event_MouseMove(pos.x(), pos.y()); });
    }
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
    auto keep = Owner();
    // The release of a press that MouseDown declined raises nothing.
    if (!keep || !tracking_ || e->button() != Qt::LeftButton) {
        return;
    }
    // Cleared before MouseUp is raised, so tracking ends even if the handler throws.
    tracking_ = false;
    const QPoint pos = e->position().toPoint();
    RaiseEvent([&] { keep->Event_MouseUp(pos.x(), pos.y()); });
}

void CanvasWidget::enterEvent(QEnterEvent* e) {
    (void)e;
    auto keep = Owner();
    if (!keep) {
        return;
    }
    RaiseEvent([&] { keep->Event_MouseEnter(); });
}

void CanvasWidget::leaveEvent(QEvent* e) {
    (void)e;
    auto keep = Owner();
    if (!keep) {
        return;
    }
    RaiseEvent([&] { keep->Event_MouseExit(); });
}

} // namespace
