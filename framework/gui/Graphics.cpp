/*
 * Draws on a QImage shared with its owner, through a painter that Graphics::Impl opens on the
 * first drawing call and keeps open. Each drawing call hands a GraphicsCall to GraphicsRecorder,
 * which drops it unless recording, then paints with the current colour and font state, then calls
 * onDraw. Setters only store state and record. Text uses two process-wide caches: the last font
 * built, and the shaped glyphs of single-line strings.
 */
#include "framework/gui/Graphics.h"

#include "framework/gui/GraphicsImpl.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PictureImpl.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <unordered_map>

#include <algorithm>

namespace {

// Borrows the surface's painter, opening it on first use. Nothing is ended at scope exit, so pen,
// hints and composition mode carry over to the next call unless that call resets them.
struct Painter {
    QPainter& p;
    explicit Painter(Graphics::Impl& surface) : p(surface.Painter()) {}
};

// The font of the last text drawn or measured: a list draws many strings in one font.
const QFont& FontFor(const std::string& name, int32_t size, bool bold, bool italic) {
    struct Last {
        std::string name;
        int32_t size = 0;
        bool bold = false, italic = false, valid = false;
        QFont font;
    };
    static auto* last = new Last; // kept for the process: fonts may be used during static destruction
    // Rebuilds only when an input differs. The returned reference points into the single entry, so
    // it is valid only until FontFor is next called with other inputs.
    if (!last->valid || last->name != name || last->size != size || last->bold != bold ||
        last->italic != italic) {
        last->font = MakeFont(name, size, bold, italic);
        last->name = name;
        last->size = size;
        last->bold = bold;
        last->italic = italic;
        last->valid = true;
    }
    return last->font;
}

// Shaped strings: a list draws the same addresses, song names and rates again on every redraw, and
// shaping took most of a string's drawing. Glyph runs draw the same pixels as drawText.
struct Shaped {
    QList<QGlyphRun> runs;
    qreal ascent = 0;
};

const Shaped& ShapedText(const QString& text, const QFont& font, const std::string& fontKey) {
    static auto* cache = new std::unordered_map<std::string, Shaped>; // kept for the process
    // Font key and text are joined with '\x1f', so the same text in two fonts gets two entries.
    std::string key = fontKey;
    key += '\x1f';
    key += text.toStdString();
    if (auto it = cache->find(key); it != cache->end()) {
        return it->second;
    }
    // At 512 entries the whole cache is dropped, not single strings; references handed out earlier
    // become invalid then, so callers use a result before calling again.
    if (cache->size() >= 512) {
        cache->clear();
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The very wide line keeps the text on one line. The ascent is kept because glyph runs are
    // placed from the line's top, and DrawString subtracts it to reach the baseline.
    line.setLineWidth(1e9);
    layout.endLayout();
    Shaped shaped;
    shaped.ascent = line.ascent();
    shaped.runs = layout.glyphRuns();
    return cache->emplace(std::move(key), std::move(shaped)).first->second;
}

// A copy in which every pixel whose red, green and blue are all 255 becomes fully transparent,
// whatever its alpha; non-premultiplied ARGB32 lets the colour bits be compared as stored. It is
// rebuilt on every draw.
QImage WithoutWhite(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] & 0x00ffffffu) == 0x00ffffffu) {
                line[x] = 0;
            }
        }
    }
    return img;
}

} // namespace

std::shared_ptr<Graphics> MakeGraphics(std::shared_ptr<QImage> image, std::string target,
                                       std::function<void()> onDraw) {
    auto impl = std::make_unique<Graphics::Impl>();
    impl->image = std::move(image);
    impl->target = std::move(target);
    impl->onDraw = std::move(onDraw);
    return std::make_shared<Graphics>(std::move(impl));
}

Graphics::Graphics(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Graphics::~Graphics() = default;

namespace {
void Record(const Graphics& g, const char* op, std::vector<int32_t> args, std::string text = {},
            const Picture* drawn = nullptr) {
    // The caller has already built the arguments; only the append is skipped. Colour is read after
    // a setter stores its value, so a ForeColor call records the new colour.
    if (!GraphicsRecorder::Recording()) {
        return;
    }
    GraphicsCall call;
    call.Source = &g;
    call.Target = g.Target();
    call.Op = op;
    call.Args = std::move(args);
    call.Text = std::move(text);
    call.Colour = g.ForeColor();
    call.Drawn = drawn;
    GraphicsRecorder::Add(std::move(call));
}
} // namespace

Color Graphics::ForeColor() const {
    return d->fore;
}
void Graphics::SetForeColor(Color c) {
    d->fore = c;
    Record(*this, "ForeColor", {c.Red, c.Green, c.Blue});
}
std::string Graphics::TextFont() const {
    return d->font;
}
void Graphics::SetTextFont(const std::string& name) {
    d->font = name;
    Record(*this, "TextFont", {}, name);
}
int32_t Graphics::TextSize() const {
    return d->size;
}
void Graphics::SetTextSize(int32_t points) {
    d->size = points;
    Record(*this, "TextSize", {points});
}
bool Graphics::Bold() const {
    return d->bold;
}
void Graphics::SetBold(bool on) {
    d->bold = on;
    Record(*this, "Bold", {on ? 1 : 0});
}
bool Graphics::Italic() const {
    return d->italic;
}
void Graphics::SetItalic(bool on) {
    d->italic = on;
    Record(*this, "Italic", {on ? 1 : 0});
}

int32_t Graphics::Width() const {
    return d->image->width();
}
int32_t Graphics::Height() const {
    return d->image->height();
}
std::string Graphics::Target() const {
    return d->target;
}

void Graphics::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Record(*this, "DrawLine", {x1, y1, x2, y2});
    {
        Painter p(*d);
        if (x1 == x2 && y1 == y2) {
            p.p.fillRect(x1, y1, 1, 1, ToQColor(d->fore));
        } else {
            // The pen is set on every call because the painter stays open and DrawString sets its
            // own pen; width 0 is Qt's one-pixel cosmetic pen.
            QPen pen(ToQColor(d->fore));
            pen.setWidth(0);
            pen.setCapStyle(Qt::SquareCap);
            p.p.setPen(pen);
            p.p.drawLine(x1, y1, x2, y2);
        }
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

void Graphics::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    Record(*this, "DrawRect", {x, y, width, height});
    // Four one-pixel strips: for (10, 10, 4, 3) the rows y 10 and 12 and the columns x 10 and 13.
    // Empty sizes draw nothing but are still recorded and still call onDraw.
    if (width > 0 && height > 0) {
        Painter p(*d);
        const QColor c = ToQColor(d->fore);
        p.p.fillRect(x, y, width, 1, c);
        p.p.fillRect(x, y + height - 1, width, 1, c);
        p.p.fillRect(x, y, 1, height, c);
        p.p.fillRect(x + width - 1, y, 1, height, c);
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

void Graphics::FillRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    Record(*this, "FillRect", {x, y, width, height});
    if (width > 0 && height > 0) {
        Painter p(*d);
        p.p.fillRect(x, y, width, height, ToQColor(d->fore));
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

void Graphics::ClearRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    Record(*this, "ClearRect", {x, y, width, height});
    if (width > 0 && height > 0) {
        Painter p(*d);
        // Source mode makes the transparent fill replace pixels; SourceOver would leave them
        // unchanged. It is restored because the painter stays open.
        p.p.setCompositionMode(QPainter::CompositionMode_Source);
        p.p.fillRect(x, y, width, height, Qt::transparent);
        p.p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

void Graphics::DrawPicture(const std::shared_ptr<Picture>& picture, int32_t x, int32_t y, int32_t w,
                           int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    // Recorded before the nil check, so a nil picture still appears with Drawn null.
    Record(*this, "DrawPicture", {x, y, w, h, sx, sy, sw, sh}, {}, picture.get());
    if (!picture) {
        return;
    }
    // The source is read as its own painter left it (this surface's painter stays open).
    const QImage& src = ImageOf(*picture);
    // On a 100 x 50 picture with sx 20, a default sw becomes 80, and a default w then becomes 80
    // too, so the part is drawn unscaled.
    if (sw == kDefaultSize) {
        sw = src.width() - sx;
    }
    if (sh == kDefaultSize) {
        sh = src.height() - sy;
    }
    if (w == kDefaultSize) {
        w = sw;
    }
    if (h == kDefaultSize) {
        h = sh;
    }
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        return;
    }
    QRect target(x, y, w, h);
    QRect source(sx, sy, sw, sh);
    if (w == sw && h == sh) {
        // Unscaled: a source reaching past the picture draws only the part that exists.
        const QRect clipped = source.intersected(src.rect());
        if (clipped.isEmpty()) {
            return;
        }
        target = QRect(x + (clipped.x() - sx), y + (clipped.y() - sy), clipped.width(), clipped.height());
        source = clipped;
    }
    {
        Painter p(*d);
        // Smooth scaling is used only when sizes differ and is switched off afterwards, since the
        // painter persists.
        if (w != sw || h != sh) {
            p.p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        }
        if (picture->Transparent() == 1) {
            p.p.drawImage(target, WithoutWhite(src), source);
        } else {
            p.p.drawImage(target, src, source);
        }
        p.p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

void Graphics::DrawString(const std::string& text, int32_t x, int32_t y, int32_t wrapWidth, bool condense) {
    (void)condense;
    Record(*this, "DrawString", {x, y, wrapWidth}, text);
    {
        Painter p(*d);
        p.p.setRenderHint(QPainter::TextAntialiasing, true);
        const QFont& font = FontFor(d->font, d->size, d->bold, d->italic);
        p.p.setFont(font);
        p.p.setPen(ToQColor(d->fore));
        const QString s = ToQLines(text);
        if (wrapWidth > 0) {
            const QFontMetrics fm(font);
            // The box's top is one ascent above y, so the first baseline lands on y. Its height,
            // the surface's plus one line, reaches at least the surface's bottom, so the box cuts
            // no line the surface could show.
            p.p.drawText(QRect(x, y - fm.ascent(), wrapWidth, d->image->height() + fm.height()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
        } else if (s.contains(QLatin1Char('\n'))) {
            p.p.drawText(QPoint(x, y), s);
        } else {
            // Built from the same name, size, bold and italic that picked the font, so cached
            // shapes are reused only for that font.
            const std::string fontKey =
                d->font + '\x1f' + std::to_string(d->size) + (d->bold ? "b" : "") + (d->italic ? "i" : "");
            const Shaped& shaped = ShapedText(s, font, fontKey);
            for (const QGlyphRun& run : shaped.runs) {
                p.p.drawGlyphRun(QPointF(x, y - shaped.ascent), run);
            }
        }
    }
    if (d->onDraw) {
        d->onDraw();
    }
}

int32_t Graphics::StringWidth(const std::string& text) const {
    return StringWidth(text, d->size);
}

// Current name, bold and italic at the given size, through the same single-entry cache as
// DrawString, so measuring at another size rebuilds the font.
int32_t Graphics::StringWidth(const std::string& text, int32_t points) const {
    return QFontMetrics(FontFor(d->font, points, d->bold, d->italic)).horizontalAdvance(ToQ(text));
}
