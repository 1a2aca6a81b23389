/*
 * Creates a unique folder under the system temporary directory and makes it the application folder
 * for the object's life. On destruction the folder and its contents are removed, and the
 * application folder is reset to empty. The file helpers take names relative to this folder.
 */
#include "tests/support/TempAppFolder.h"

#include "framework/core/FolderItem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

TempAppFolder::TempAppFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellisk-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, nul-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = name.data();
    SetApplicationFolder(path_);
}

TempAppFolder::~TempAppFolder() {
    std::error_code ec;
    // Owner permissions are added back to the top folder so remove_all can still delete it if a
    // test made it read-only. Errors go into ec, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
    SetApplicationFolder("");
}

std::string TempAppFolder::PathOf(const std::string& name) const {
    return path_ + "/" + name;
}

void TempAppFolder::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A folder missing on the way makes the write fail, which throws here.
    if (!out) {
        throw std::runtime_error("cannot write " + PathOf(name));
    }
}

std::string TempAppFolder::ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void TempAppFolder::MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(PathOf(name));
}
