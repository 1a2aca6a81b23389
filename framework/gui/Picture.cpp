/*
 * Backs Picture with a shared QImage in premultiplied ARGB32 and a Graphics made on first use.
 * Every read of the pixels (Pixel, Alpha, SaveAsPNG, ImageOf) first ends painting in progress on
 * that Graphics, so the read sees what was drawn. NewPicture and OpenAsPicture check sizes against
 * kMaxSide and return nil rather than an oversized picture.
 */
#include "framework/gui/Picture.h"

#include "framework/core/FolderItem.h"
#include "framework/gui/GraphicsImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/PictureImpl.h"

#include <QImageReader>

namespace {
constexpr int32_t kMaxSide = 16384;
}

Picture::Picture(int32_t width, int32_t height, int32_t depth) : d(std::make_unique<Impl>()) {
    // Negative sizes become 0 and give an empty image; this constructor applies no upper bound,
    // which NewPicture adds.
    d->image = std::make_shared<QImage>(std::max(width, 0), std::max(height, 0),
                                        QImage::Format_ARGB32_Premultiplied);
    d->image->fill(Qt::white);
    d->depth = depth;
}

Picture::Picture(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Picture::~Picture() = default;

int32_t Picture::Width() const {
    return d->image->width();
}
int32_t Picture::Height() const {
    return d->image->height();
}
int32_t Picture::Depth() const {
    return d->depth;
}

std::shared_ptr<Graphics> Picture::Graphics() {
    if (!d->graphics) {
        // Made once and kept in Impl, so every call returns the same object over the same shared
        // image.
        d->graphics = MakeGraphics(d->image, "picture");
    }
    return d->graphics;
}

int32_t Picture::Transparent() const {
    return d->transparent;
}
void Picture::SetTransparent(int32_t v) {
    d->transparent = v;
}

Color Picture::Pixel(int32_t x, int32_t y) const {
    EndPainting(*this);
    if (!d->image->rect().contains(x, y)) {
        return Color();
    }
    return FromQColor(d->image->pixelColor(x, y));
}

int32_t Picture::Alpha(int32_t x, int32_t y) const {
    EndPainting(*this);
    if (!d->image->rect().contains(x, y)) {
        return 0;
    }
    return d->image->pixelColor(x, y).alpha();
}

bool Picture::SaveAsPNG(const std::string& nativePath) const {
    EndPainting(*this);
    return d->image->save(ToQ(nativePath), "PNG");
}

std::shared_ptr<Picture> NewPicture(int32_t width, int32_t height, int32_t depth) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    (void)depth;
    // The depth argument is not used; every picture made here has depth 32.
    auto p = std::make_shared<Picture>(width, height, 32);
    // QImage reports an allocation it could not make as a null image; for example, 16384 x 16384
    // at 4 bytes per pixel needs 1 GiB.
    if (ImageOf(*p).isNull()) {
        return nullptr;
    }
    return p;
}

std::shared_ptr<Picture> PictureFromImage(const QImage& image) {
    auto impl = std::make_unique<Picture::Impl>();
    // Converted so that pictures from files have the same pixel format as those built by the
    // constructor.
    impl->image = std::make_shared<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return std::make_shared<Picture>(std::move(impl));
}

void EndPainting(const Picture& p) {
    if (const auto& graphics = p.Internal().graphics) {
        graphics->Internal().EndPainting();
    }
}

const QImage& ImageOf(const Picture& p) {
    EndPainting(p);
    return *p.Internal().image;
}

std::shared_ptr<Picture> OpenAsPicture(const FolderItem& file) {
    QImageReader reader(ToQ(file.NativePath()));
    // The format comes from the file's bytes, not its extension, so a PNG named .jpg still opens.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") {
        return nullptr;
    }
    const QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide) {
        return nullptr;
    }
    return PictureFromImage(image);
}
