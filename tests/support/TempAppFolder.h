#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

// A fresh temporary folder made the application's folder (SetApplicationFolder) for the object's
// life; deleted with everything in it afterwards.
class TempAppFolder {
  public:
    TempAppFolder();
    ~TempAppFolder();
    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Full path of `name` inside the folder.
    std::string PathOf(const std::string& name) const;
    // Writes `bytes` to the file `name` (folders on the way must exist).
    void WriteFile(const std::string& name, const std::string& bytes) const;
    // The file's bytes; "" when missing.
    std::string ReadFile(const std::string& name) const;
    void MakeFolder(const std::string& name) const;

  private:
    std::string path_;
};

// Fixture form: `folder` is the application's folder during each test.
class AppFolderTest : public ::testing::Test {
  protected:
    TempAppFolder folder;
};
