#pragma once

#include <memory>
#include <string>

// EOF() is the stream's method here; the C library's EOF macro would turn every use into -1().
#include <cstdio>
#undef EOF

class FolderItem;

// Reads a text file line by line. Closed when the last reference goes.
class TextInputStream {
  public:
    struct Impl;
    explicit TextInputStream(std::unique_ptr<Impl> impl);
    ~TextInputStream();
    TextInputStream(const TextInputStream&) = delete;
    TextInputStream& operator=(const TextInputStream&) = delete;

    // Opens the file for reading; throws IOException (ErrorNumber = errno) when it cannot, and
    // NilObjectException for a nil item.
    static std::shared_ptr<TextInputStream> Open(const std::shared_ptr<FolderItem>& f);

    // The next line without its end (CR, LF or CR LF); "" past the end. A read error throws IOException.
    std::string ReadLine();
    // The rest of the file as it stands.
    std::string ReadAll();
    // True when nothing is left to read.
    bool EOF();
    void Close();

  private:
    std::unique_ptr<Impl> d;
};
