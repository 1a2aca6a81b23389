/*
 * Keeps a 128-pixel square tile picture that the program can draw on; UpdateNow makes it the
 * application's window icon. The tile starts from the application icon: the one given to
 * SetApplicationIcon, or otherwise the icon file in Resources, loaded lazily. ResetIcon redraws
 * the tile from that icon and publishes it, and Shown holds a copy of what was last published.
 */
#include "framework/gui/DockItem.h"

#include "framework/core/FolderItem.h"
#include "framework/gui/GraphicsImpl.h"
#include "framework/gui/GuiInternal.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PictureImpl.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kTile = 128;
// The icon file the build puts in Resources/, as a bundle names its icon.
const char* const kIconFile = "dockitem.png";

// Once the program chooses an icon, even nil, the file is no longer loaded.
bool iconChosen = false;
std::shared_ptr<Picture>& IconSlot() {
    static std::shared_ptr<Picture> icon;
    return icon;
}

std::shared_ptr<Picture> ApplicationIcon() {
    // A load that yields nil is tried again on the next call, because the slot stays empty.
    if (!iconChosen && !IconSlot()) {
        if (auto folder = ResourcesFolder()) {
            IconSlot() = OpenAsPicture(*folder->Child(kIconFile));
        }
    }
    return IconSlot();
}
} // namespace

struct DockItem::Impl {
    std::shared_ptr<Picture> tile;
    std::shared_ptr<Picture> shown;
};

DockItem::DockItem() : d(std::make_unique<Impl>()) {
    GuiSetUp();
    d->tile = std::make_shared<Picture>(kTile, kTile);
    d->tile->Internal().image->fill(Qt::transparent);
    d->tile->Internal().graphics = MakeGraphics(d->tile->Internal().image, "dock tile");
    ResetIcon();
}

DockItem::~DockItem() = default;

std::shared_ptr<Graphics> DockItem::Graphics() {
    return d->tile->Graphics();
}

void DockItem::ResetIcon() {
    // Any open painter on the tile ends before its image is cleared.
    EndPainting(*d->tile);
    QImage& img = *d->tile->Internal().image;
    img.fill(Qt::transparent);
    if (auto icon = ApplicationIcon()) {
        QPainter p(&img);
        // Smooth scaling, since the icon is stretched to the tile whatever its own size.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRect(0, 0, kTile, kTile), ImageOf(*icon));
    }
    d->tile->Graphics()->Internal().ResetState();
    UpdateNow();
}

void DockItem::UpdateNow() {
    const QImage& img = ImageOf(*d->tile);
    d->shown = PictureFromImage(img);
    // Without an application object there is nothing to set the window icon on; Shown is still
    // updated.
    if (QCoreApplication::instance() != nullptr) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(img)));
    }
}

void DockItem::SetApplicationIcon(std::shared_ptr<Picture> icon) {
    iconChosen = true;
    // Takes effect at the next ResetIcon; the tile keeps its current drawing until then.
    IconSlot() = std::move(icon);
}

std::shared_ptr<Picture> DockItem::Tile() const {
    return d->tile;
}
std::shared_ptr<Picture> DockItem::Shown() const {
    return d->shown;
}
