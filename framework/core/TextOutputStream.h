#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FolderItem;

// Writes a text file that replaces the old one only once it is complete (written beside it, then
// renamed over it on Close). Dropping the last reference closes it, except while an exception
// unwinds: then the old file stays as it was.
class TextOutputStream {
  public:
    struct Impl;
    explicit TextOutputStream(std::unique_ptr<Impl> impl);
    ~TextOutputStream();
    TextOutputStream(const TextOutputStream&) = delete;
    TextOutputStream& operator=(const TextOutputStream&) = delete;

    // Starts a new file for `f`; throws IOException (its message naming the file and the
    // system's reason) when it cannot be made, NilObjectException for nil.
    static std::shared_ptr<TextOutputStream> Create(const std::shared_ptr<FolderItem>& f);

    // Removes the temporary files that writes of `f` left when the process ended in the middle of
    // one (they stand hidden beside it); the number removed.
    static int32_t RemoveLeftovers(const std::shared_ptr<FolderItem>& f);

    // Writes the text and a carriage return (CR, 0x0D).
    void WriteLine(const std::string& line);
    void Write(const std::string& text);
    // Completes the file and puts it in place; throws IOException when that fails (the old file stays).
    void Close();

  private:
    std::unique_ptr<Impl> d;
};
