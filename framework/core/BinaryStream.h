#pragma once

#include <cstdint>
#include <memory>
#include <string>

// EOF() is the stream's method here; the C library's EOF macro would turn every use into -1().
#include <cstdio>
#undef EOF

// Raw bytes of an open file (from FolderItem::OpenAsBinaryFile). Closed when the last reference goes.
class BinaryStream {
  public:
    struct Impl;
    explicit BinaryStream(std::unique_ptr<Impl> impl);
    ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Up to n bytes from the position on: fewer at the end, "" past it or after Close.
    // A read error throws IOException.
    std::string Read(int32_t n);
    // The same into `bytes`, which it replaces; a caller that reads chunk after chunk into one
    // string reuses its room rather than allocating each time.
    void Read(int32_t n, std::string& bytes);
    // Writes the bytes at the position (writable streams only; otherwise IOException).
    void Write(const std::string& bytes);

    int64_t Length() const;
    int64_t Position() const;
    void SetPosition(int64_t position);
    bool EOF() const;
    void Close();

  private:
    std::unique_ptr<Impl> d;
};
