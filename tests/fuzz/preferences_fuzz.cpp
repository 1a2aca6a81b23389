// libFuzzer target: the preferences file as the application reads it (line by line, then the
// number rule of its port and listener lines), and Val on the same bytes. Besides crashes and
// undefined behaviour it checks what every caller relies on: lines never carry their line ends,
// no line holds more than the file did, and Val skips blanks and stops at the first non-number.
#include "app/App.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Text.h"
#include "framework/core/TextInputStream.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "preferences_fuzz: %s\n", what);
    std::abort();
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The application folder the file is written to, made once and removed when the run ends (libFuzzer
// ends a run that reached its time or count through exit; a crash keeps the folder and its file).
char folder[] = "/tmp/vellisk-fuzz.XXXXXX"; // a plain array: still there when the exit handler runs

std::string Folder() {
    static const bool made = [] {
        if (!mkdtemp(folder))
            Fail("no temporary folder");
        SetApplicationFolder(folder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)made;
    return folder;
}

void CheckVal(const std::string& s) {
    double v = Val(s);
    if (std::isnan(v))
        Fail("Val gave NaN");
    if (!Same(Val(" \t" + s), v))
        Fail("Val does not skip leading blanks");
    if (!Same(Val(s + " z"), v))
        Fail("Val read past the number");
    (void)ToInt32(v);
}

void CheckPreferences(const std::string& bytes) {
    const std::string path = Folder() + "/Vellisk Preferences";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        Fail("cannot write the file");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    auto in = TextInputStream::Open(App::PreferencesFile());
    std::string lines[4];
    size_t total = 0;
    for (auto& line : lines) {
        line = in->ReadLine();
        if (line.find_first_of("\r\n") != std::string::npos)
            Fail("a line kept its line end");
        total += line.size();
    }
    in->Close();
    if (total > bytes.size())
        Fail("lines hold more than the file");
    if (bytes.find_first_of("\r\n") == std::string::npos && lines[0] != bytes)
        Fail("a file without line ends is not one line");
    (void)App::NumberOf(lines[2]);
    (void)App::NumberOf(lines[3]);
}

} // namespace

// Every input is read through a new file, so memory freed by each run piles up in AddressSanitizer's
// quarantine (256 MB unless told otherwise): the run's memory grew to that bound and looked like a
// leak. A smaller quarantine still catches a use of memory freed by the same input.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckVal(bytes);
    CheckPreferences(bytes);
    return 0;
}
