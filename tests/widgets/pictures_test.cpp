// The nine picture accessors: loaded once and kept; looked for again while missing; own file names.
// The accessors keep their pictures for the process, so the steps run in one test, in order.
#include "framework/core/FolderItem.h"
#include "framework/gui/Picture.h"
#include "tests/support/TempAppFolder.h"
#include "widgets/Pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Accessor {
    const char* file;
    std::function<std::shared_ptr<Picture>()> get;
    int32_t width, height;
};

const std::vector<Accessor>& All() {
    static const std::vector<Accessor> all = {
        {"Splash.png", Splash, 500, 300},
        {"Normal.png", Normal, 16, 20},
        {"Selected.png", Selected, 16, 20},
        {"bar.jpg", bar, 10, 24},
        {"left.jpg", left1, 4, 24},
        {"objects.jpg", objects, 66, 24},
        {"objectsmo.jpg", objectsmo, 66, 24},
        {"right.jpg", right1, 4, 24},
        {"dockitem.png", dockitem1, 128, 128},
    };
    return all;
}

class PicturesTest : public AppFolderTest {
  protected:
    void CopyIn(const std::string& file) const {
        std::filesystem::copy_file(std::string(VELLISK_SOURCE_DIR) + "/resources/" + file,
                                   folder.PathOf("Resources/" + file));
    }
};

TEST_F(PicturesTest, LoadedOnceKeptAndLookedForAgainWhileMissing) {
    // No Resources folder at all: every accessor gives nil.
    for (const auto& a : All()) {
        EXPECT_EQ(a.get(), nullptr) << a.file;
    }

    // Everything but Normal.png, plus decoys named after the accessors.
    folder.MakeFolder("Resources");
    for (const auto& a : All()) {
        if (std::string(a.file) != "Normal.png") {
            CopyIn(a.file);
        }
    }
    for (const char* decoy : {"left1.jpg", "right1.jpg", "dockitem1.png"}) {
        folder.WriteFile(std::string("Resources/") + decoy, "not a picture");
    }
    std::vector<std::shared_ptr<Picture>> first;
    for (const auto& a : All()) {
        first.push_back(a.get());
        if (std::string(a.file) == "Normal.png") {
            EXPECT_EQ(first.back(), nullptr);
            continue;
        }
        ASSERT_TRUE(first.back()) << a.file;
        EXPECT_EQ(first.back()->Width(), a.width) << a.file;
        EXPECT_EQ(first.back()->Height(), a.height) << a.file;
    }
    EXPECT_EQ(Normal(), nullptr); // still missing, looked for again

    // The missing one appears: the next call loads it and keeps it.
    CopyIn("Normal.png");
    auto normal = Normal();
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->Width(), 16);
    first[1] = normal;

    // Every file deleted or replaced: the kept pictures are the very same objects.
    for (const auto& a : All()) {
        std::filesystem::remove(folder.PathOf(std::string("Resources/") + a.file));
    }
    folder.WriteFile("Resources/Selected.png", "replaced by garbage");
    for (size_t i = 0; i < All().size(); ++i) {
        EXPECT_EQ(All()[i].get(), first[i]) << All()[i].file;
    }
}

} // namespace
