/*
 * Loads nine named pictures from the resources folder on demand and keeps each one for later
 * calls. Each public accessor owns a function-local static pointer and passes it by reference to
 * Load. Load fills that pointer only when a picture opens, so a failed load leaves it empty and
 * the next call tries the file again. ReportMissing writes each failing path to stderr only the
 * first time it fails.
 */
#include "widgets/Pictures.h"

#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/gui/Picture.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// A picture that cannot be had is drawn as nothing; the operator learns once which file it is.
void ReportMissing(const std::string& path) {
    // The set lives for the whole process. insert's second member is false for a path already in
    // it, so repeated failures of the same file print nothing.
    static std::set<std::string> reported;
    if (reported.insert(path).second) {
        std::fprintf(stderr, "Vellisk: the picture %s could not be loaded; it is left out\n", path.c_str());
        std::fflush(stderr);
    }
}

// One accessor: a kept picture is returned as it is; otherwise the file is read again.
std::shared_ptr<Picture> Load(std::shared_ptr<Picture>& pic, const char* fileName) {
    // A kept picture is returned without looking at the folder again.
    if (pic) {
        return pic;
    }
    auto folder = ResourcesFolder();
    // With no folder, nothing is stored or reported, so a later call starts over.
    if (!folder) {
        return nullptr;
    }
    const auto entry = folder->Child(fileName);
    const auto& file = Deref(entry);
    // The assignment goes through the reference, so the picture lands in the caller's static
    // pointer.
    pic = OpenAsPicture(file);
    if (!pic) {
        ReportMissing(file.NativePath());
    }
    return pic;
}

} // namespace

std::shared_ptr<Picture> Splash() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "Splash.png");
}

std::shared_ptr<Picture> Normal() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "Normal.png");
}

std::shared_ptr<Picture> Selected() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "Selected.png");
}

std::shared_ptr<Picture> bar() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "bar.jpg");
}

std::shared_ptr<Picture> left1() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "left.jpg");
}

std::shared_ptr<Picture> objects() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "objects.jpg");
}

std::shared_ptr<Picture> objectsmo() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "objectsmo.jpg");
}

std::shared_ptr<Picture> right1() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "right.jpg");
}

std::shared_ptr<Picture> dockitem1() {
    static std::shared_ptr<Picture> pic;
    return Load(pic, "dockitem.png");
}
