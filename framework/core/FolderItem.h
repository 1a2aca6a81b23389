#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BinaryStream;
class FolderListing;

// An entry of the file system, existing or not. Cheap to make; every query looks at the disk anew,
// but a folder's entries are read again only when the folder changed.
class FolderItem {
  public:
    explicit FolderItem(std::string nativePath);

    // The entry `name` in this folder, whether or not it exists. New object, owned by the caller.
    std::shared_ptr<FolderItem> Child(const std::string& name) const;
    // The folder holding this entry; nil for the root.
    std::shared_ptr<FolderItem> Parent() const;

    bool Exists() const;
    bool Directory() const;
    // Creates this entry as a folder; on failure LastErrorCode tells why (no exception).
    void CreateAsFolder();
    // Deletes the file or empty folder; on failure LastErrorCode tells why.
    void Delete();

    // Entries of this folder (0 for a file or missing folder): sorted by name with letter case
    // ignored, hidden entries included, "." and ".." never.
    int32_t Count() const;
    // Entry i of that order, from 1; nil when there is none.
    std::shared_ptr<FolderItem> Item(int32_t index) const;
    // The entries of this folder in that order, with what each was when the folder was read; the
    // folder is read again only when it changed since (FolderListing). Never nil.
    std::shared_ptr<const FolderListing> Listing() const;

    // Last path component (UTF-8).
    std::string Name() const;
    std::string NativePath() const;
    // Size of a file in bytes; 0 when missing.
    int64_t Length() const;
    // System error code of the last failed operation on this item; 0 after success.
    int32_t LastErrorCode() const;

    // A stream over the file's bytes (read-only unless writable); nil when it cannot be opened or is
    // no regular file (after following links). Never blocks: a named pipe or a device is refused
    // (LastErrorCode EINVAL, EISDIR for a folder) instead of being waited on.
    std::shared_ptr<BinaryStream> OpenAsBinaryFile(bool writable = false) const;

  private:
    std::string path_;
    mutable int32_t lastError_ = 0;
};

// The entry `name` in the application's folder; the folder itself for "". Never nil.
std::shared_ptr<FolderItem> GetFolderItem(const std::string& name);

// Test seam: makes `path` the application's folder. Default: the executable's own folder.
void SetApplicationFolder(const std::string& path);

// The "Resources" folder in the application's folder.
std::shared_ptr<FolderItem> ResourcesFolder();
