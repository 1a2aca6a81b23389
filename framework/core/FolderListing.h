#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The entries of a folder in listing order (by name with letter case ignored, ties by the exact
// bytes; hidden entries included, "." and ".." never), with what each entry was when the folder was
// read. A folder is read again only when it changed, so asking for the entries of an unchanged
// folder of thousands costs the same as for one of ten.
class FolderListing {
  public:
    // The entries of the folder at `path` now: those kept from its last reading while nothing in it
    // changed since (its identity and change time, and the system's notices of entries added,
    // removed, renamed, written or given other permissions), otherwise a new reading. Without the
    // system's notices every call reads the folder. Never nil: empty, with `error` the system's
    // reason, for a folder that cannot be read; `error` 0 otherwise. Shared with the next callers:
    // keep it only as long as the entries are used.
    static std::shared_ptr<const FolderListing> Of(const std::string& path, int32_t& error);

    FolderListing(std::vector<std::string> names, std::vector<int32_t> files);

    int32_t Count() const { return static_cast<int32_t>(names_.size()) - 1; }
    // The name of entry i (from 1 to Count()).
    const std::string& Name(int32_t i) const { return names_.at(static_cast<size_t>(i)); }
    // The numbers of the entries, ascending, that were files with bytes to read when the folder was
    // read: visible (no leading "."), regular files after following links, not empty. A file may
    // still have changed since; opening it tells.
    const std::vector<int32_t>& Files() const { return files_; }
    bool IsFile(int32_t i) const;

  private:
    std::vector<std::string> names_; // element 0 empty, so entries count from 1
    std::vector<int32_t> files_;
};
