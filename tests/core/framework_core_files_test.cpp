// Files against a real temporary application folder: text files with every line end and reads past
// the end, replacement only of complete files, folder listing order, binary reads.
#include "framework/core/BinaryStream.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/FolderListing.h"
#include "framework/core/TextInputStream.h"
#include "framework/core/TextOutputStream.h"
#include "tests/support/TempAppFolder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Files = AppFolderTest;

// Opens a fresh TextInputStream and calls ReadLine exactly `count` times. Asking for more lines
// than the file holds shows what reads past the end return, which is why the expected vectors
// below end in empty strings.
std::vector<std::string> ReadLines(const std::shared_ptr<FolderItem>& f, int count) {
    auto in = TextInputStream::Open(f);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(in->ReadLine());
    }
    return lines;
}

TEST_F(Files, ReadLineAcceptsEveryLineEndAndGivesEmptyPastTheEnd) {
    struct Case {
        const char* name;
        const char* bytes;
    };
    // Each case starts with a line end, so the first line is empty. Three text lines follow, and
    // the fifth and sixth reads are past the end and must give "". The "no end" case, with no
    // final CR, still yields "25" as its fourth line.
    const std::vector<std::string> expected = {"", "My Radio", "8000 kbps", "25", "", ""};
    for (Case c :
         {Case{"CR", "\rMy Radio\r8000 kbps\r25\r"}, Case{"LF", "\nMy Radio\n8000 kbps\n25\n"},
          Case{"CRLF", "\r\nMy Radio\r\n8000 kbps\r\n25\r\n"}, Case{"no end", "\rMy Radio\r8000 kbps\r25"},
          Case{"mixed", "\r\nMy Radio\n8000 kbps\r25\r\n"}}) {
        // All five cases share one body and overwrite the same "prefs" file, so the trace names
        // the case that failed.
        SCOPED_TRACE(c.name);
        folder.WriteFile("prefs", c.bytes);
        EXPECT_EQ(ReadLines(GetFolderItem("prefs"), 6), expected);
    }
}

TEST_F(Files, EmptyLinesAndBlanksAreKept) {
    // Blanks around "padded" must survive, so ReadLine does not trim. Empty lines made by
    // back-to-back line ends are kept as "".
    folder.WriteFile("t", "\r\r  padded  \r\n\n");
    EXPECT_EQ(ReadLines(GetFolderItem("t"), 5), (std::vector<std::string>{"", "", "  padded  ", "", ""}));
    auto in = TextInputStream::Open(GetFolderItem("t"));
    // EOF is false before any read and turns true once ReadAll has consumed the rest.
    EXPECT_FALSE(in->EOF());
    in->ReadAll();
    EXPECT_TRUE(in->EOF());
}

TEST_F(Files, OpeningWhatIsNoTextFileRaisesIOException) {
    folder.MakeFolder("folder");
    try {
        // A missing file raises an IOException carrying ENOENT as its ErrorNumber and
        // "IOException" as its Kind().
        TextInputStream::Open(GetFolderItem("missing"));
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.ErrorNumber, ENOENT);
        EXPECT_EQ(e.Kind(), "IOException");
    }
    // A path that exists but is a folder also raises IOException. A null item raises
    // NilObjectException instead.
    EXPECT_THROW(TextInputStream::Open(GetFolderItem("folder")), IOException);
    EXPECT_THROW(TextInputStream::Open(nullptr), NilObjectException);
}

TEST_F(Files, WriteLineEndsWithCarriageReturnAndReplacesTheFile) {
    folder.WriteFile("prefs", "old contents that are longer\r");
    // Create leaves the existing file alone while lines are written; the check two lines on proves
    // nothing is replaced mid-write.
    auto out = TextOutputStream::Create(GetFolderItem("prefs"));
    out->WriteLine("");
    out->WriteLine("Name");
    EXPECT_EQ(folder.ReadFile("prefs"), "old contents that are longer\r") << "replaced before complete";
    out->WriteLine("2600");
    out->Close();
    // Every WriteLine ends with a lone CR, so the empty first line becomes just "\r".
    EXPECT_EQ(folder.ReadFile("prefs"), "\rName\r2600\r");
    // The application folder must hold only "prefs"; a leftover temporary file would make the
    // count 2.
    EXPECT_EQ(GetFolderItem("")->Count(), 1) << "a temporary file was left behind";
}

TEST_F(Files, AnExceptionWhileWritingLeavesTheOldFile) {
    folder.WriteFile("prefs", "old\r");
    try {
        // `out` is destroyed during stack unwinding, with an exception in flight, so its
        // half-written contents must be dropped.
        auto out = TextOutputStream::Create(GetFolderItem("prefs"));
        out->WriteLine("half");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    // Both the old bytes and the folder count of 1 show that no partial or temporary file
    // remained.
    EXPECT_EQ(folder.ReadFile("prefs"), "old\r");
    EXPECT_EQ(GetFolderItem("")->Count(), 1);

    { // Dropped normally, the stream completes the file.
        // Here the stream goes out of scope without Close and without an exception, and the file
        // is still replaced.
        auto out = TextOutputStream::Create(GetFolderItem("prefs"));
        out->WriteLine("new");
    }
    EXPECT_EQ(folder.ReadFile("prefs"), "new\r");
}

TEST_F(Files, CreateInAMissingFolderRaisesIOException) {
    // Creating inside a folder that does not exist raises IOException; the missing folder is not
    // made on the way.
    EXPECT_THROW(TextOutputStream::Create(GetFolderItem("nowhere")->Child("prefs")), IOException);
}

struct ListingCase {
    const char* name;
    std::vector<std::string> entries;
    std::vector<std::string> order;
};

class ListingOrder : public Files, public ::testing::WithParamInterface<ListingCase> {};

// Item(i) and Listing()->Name(i) are 1-based and must give the same order. Item(0) and
// Item(Count()+1) return null rather than throwing.
TEST_P(ListingOrder, ByNameIgnoringCaseWithHiddenEntriesTheSameByItemAndByListing) {
    folder.MakeFolder("Songs");
    for (const auto& name : GetParam().entries) {
        folder.WriteFile("Songs/" + name, "x");
    }
    auto songs = GetFolderItem("Songs");
    std::vector<std::string> names;
    for (int32_t i = 1; i <= songs->Count(); ++i) {
        names.push_back(songs->Item(i)->Name());
    }
    EXPECT_EQ(names, GetParam().order);
    const auto listing = songs->Listing();
    std::vector<std::string> listed;
    for (int32_t i = 1; i <= listing->Count(); ++i) {
        listed.push_back(listing->Name(i));
    }
    EXPECT_EQ(listed, GetParam().order);
    EXPECT_EQ(songs->Item(0), nullptr);
    EXPECT_EQ(songs->Item(songs->Count() + 1), nullptr);
}

// In PlainAscii, case is ignored: "_x" sorts before the letters and "b.mp3" before "B2.mp3"
// because '.' sorts before '2'. In the second case, names whose first byte is beyond ASCII sort
// after every ASCII name, even "Z.mp3".
INSTANTIATE_TEST_SUITE_P(Names, ListingOrder,
                         ::testing::Values(ListingCase{"PlainAscii",
                                                       {"b.mp3", "A.mp3", ".hidden", "c.mp3", "_x", "B2.mp3",
                                                        ".DS_Store", "Z", "a.mp3"},
                                                       {".DS_Store", ".hidden", "_x", "A.mp3", "a.mp3",
                                                        "b.mp3", "B2.mp3", "c.mp3", "Z"}},
                                           ListingCase{"WithLettersBeyondAscii",
                                                       {"b.mp3", "\xC3\x84.mp3", "a.mp3", "Z.mp3", "._a",
                                                        "\xC3\xA4"
                                                        "b.mp3"},
                                                       {"._a", "a.mp3", "b.mp3", "Z.mp3", "\xC3\x84.mp3",
                                                        "\xC3\xA4"
                                                        "b.mp3"}}),
                         [](const auto& p) { return std::string(p.param.name); });

// The folder holds one of each kind: a regular file, an empty file, dot names, a subfolder, a
// named pipe, and links to a file, to nothing and to a folder.
TEST_F(Files, AListingTellsWhichEntriesAreFilesWithBytes) {
    folder.MakeFolder("Songs");
    folder.WriteFile("Songs/a", "song");
    folder.WriteFile("Songs/b empty", "");
    folder.WriteFile("Songs/._a", "companion");
    folder.WriteFile("Songs/.hidden", "song");
    folder.MakeFolder("Songs/c folder");
    folder.WriteFile("Songs/c folder/inner", "song");
    ASSERT_EQ(mkfifo(folder.PathOf("Songs/d pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(folder.PathOf("Songs/a"), folder.PathOf("Songs/e link"));
    std::filesystem::create_symlink("/nonexistent", folder.PathOf("Songs/f dangling"));
    std::filesystem::create_symlink(folder.PathOf("Songs/c folder"), folder.PathOf("Songs/g folder link"));

    // Preset to -1, so the later check proves Of writes 0 on success.
    int32_t error = -1;
    const auto listing = FolderListing::Of(folder.PathOf("Songs"), error);
    EXPECT_EQ(error, 0);
    std::vector<std::string> names, files;
    for (int32_t i = 1; i <= listing->Count(); ++i) {
        names.push_back(listing->Name(i));
        // For each index, IsFile must agree with whether that index appears exactly once in
        // Files().
        EXPECT_EQ(listing->IsFile(i), std::count(listing->Files().begin(), listing->Files().end(), i) == 1);
    }
    for (int32_t i : listing->Files()) {
        files.push_back(listing->Name(i));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"._a", ".hidden", "a", "b empty", "c folder", "d pipe",
                                               "e link", "f dangling", "g folder link"}));
    // Only "a" and the link to it count as files with bytes. The empty file, dot names, folder,
    // pipe, dangling link and folder link are listed but are not files.
    EXPECT_EQ(files, (std::vector<std::string>{"a", "e link"}));

    // A missing folder gives ENOENT and an empty listing rather than null. A regular file in place
    // of a folder gives ENOTDIR.
    const auto missing = FolderListing::Of(folder.PathOf("nowhere"), error);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(missing->Count(), 0);
    FolderListing::Of(folder.PathOf("Songs/a"), error);
    EXPECT_EQ(error, ENOTDIR);
}

struct ChangeCase {
    const char* name;
    std::function<void(const TempAppFolder&)> change;
    std::vector<std::string> files; // the files with bytes after the change
};

class FolderChanges : public Files, public ::testing::WithParamInterface<ChangeCase> {};

// Each case checks that Of returns the same listing while nothing changed and a different one
// after the change. The new listing is then kept in turn.
TEST_P(FolderChanges, AListingIsKeptUntilTheFolderOrAnEntryInItChanges) {
    folder.MakeFolder("Songs");
    folder.WriteFile("Songs/a", "song a");
    folder.WriteFile("Songs/b", "song b");
    folder.WriteFile("Songs/e", "");
    const std::string songs = folder.PathOf("Songs");
    int32_t error = 0;
    const auto first = FolderListing::Of(songs, error);
    // A second Of with nothing changed must hand back the first result, not a fresh reading.
    EXPECT_EQ(FolderListing::Of(songs, error), first) << "read again though nothing changed";
    // Reading the files changes nothing.
    EXPECT_EQ(folder.ReadFile("Songs/a"), "song a");
    // Reading a file's contents is not a change and must not force a new listing.
    EXPECT_EQ(FolderListing::Of(songs, error), first);

    GetParam().change(folder);
    const auto after = FolderListing::Of(songs, error);
    EXPECT_NE(after, first) << "the change went unnoticed";
    std::vector<std::string> files;
    for (int32_t i : after->Files()) {
        files.push_back(after->Name(i));
    }
    EXPECT_EQ(files, GetParam().files);
    EXPECT_EQ(FolderListing::Of(songs, error), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderChanges,
    ::testing::Values(
        ChangeCase{
            "FileAdded", [](const TempAppFolder& f) { f.WriteFile("Songs/c", "song c"); }, {"a", "b", "c"}},
        ChangeCase{"FileRemoved",
                   [](const TempAppFolder& f) { std::filesystem::remove(f.PathOf("Songs/a")); },
                   {"b"}},
        ChangeCase{"FileRenamed",
                   [](const TempAppFolder& f) {
                       // Renaming to a dot name keeps the entry in the folder, but "a" drops out
                       // of the files.
                       std::filesystem::rename(f.PathOf("Songs/a"), f.PathOf("Songs/.a"));
                   },
                   {"b"}},
        // The folder's own times stay as they were for the changes below: only the notices tell.
        ChangeCase{"EmptyFileFilledInPlace",
                   [](const TempAppFolder& f) { f.WriteFile("Songs/e", "song e"); },
                   {"a", "b", "e"}},
        ChangeCase{"FileEmptiedInPlace",
                   [](const TempAppFolder& f) { std::filesystem::resize_file(f.PathOf("Songs/b"), 0); },
                   {"a"}},
        ChangeCase{"PermissionsChanged",
                   [](const TempAppFolder& f) {
                       // The owner can still read "a", so the files stay "a" and "b". The change
                       // itself must still give a new listing.
                       std::filesystem::permissions(f.PathOf("Songs/a"), std::filesystem::perms::owner_read);
                   },
                   {"a", "b"}},
        ChangeCase{"FolderReplaced",
                   [](const TempAppFolder& f) {
                       // The listing is tied to the path: once the old folder is moved away and a
                       // new one made there, only "z" is listed.
                       std::filesystem::rename(f.PathOf("Songs"), f.PathOf("Old Songs"));
                       f.MakeFolder("Songs");
                       f.WriteFile("Songs/z", "song z");
                   },
                   {"z"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Files, ItemsOfTheApplicationFolder) {
    auto app = GetFolderItem("");
    // GetFolderItem("") is the application folder itself, which starts empty.
    EXPECT_EQ(app->NativePath(), folder.Path());
    EXPECT_TRUE(app->Directory());
    EXPECT_EQ(app->Count(), 0);

    auto songs = GetFolderItem("Songs");
    // Count on a missing folder gives 0 instead of failing.
    EXPECT_FALSE(songs->Exists());
    EXPECT_EQ(songs->Count(), 0);
    // CreateAsFolder reports through LastErrorCode rather than throwing: 0 the first time, EEXIST
    // when the folder already exists.
    songs->CreateAsFolder();
    EXPECT_EQ(songs->LastErrorCode(), 0);
    EXPECT_TRUE(songs->Directory());
    songs->CreateAsFolder();
    EXPECT_EQ(songs->LastErrorCode(), EEXIST);

    // Child names an item that need not exist yet.
    auto prefs = app->Child("Vellisk Preferences");
    EXPECT_EQ(prefs->Name(), "Vellisk Preferences");
    EXPECT_FALSE(prefs->Exists());
    EXPECT_EQ(ResourcesFolder()->NativePath(), folder.PathOf("Resources"));
}

TEST_F(Files, BinaryReadsGiveAtMostNBytesAndNonePastTheEnd) {
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte is `i * 7` truncated to a char, so the offsets carry varied values and a chunk
        // read from the wrong offset fails the comparison.
        bytes[i] = static_cast<char>(i * 7);
    }
    folder.WriteFile("song.mp3", bytes);
    auto bin = GetFolderItem("song.mp3")->OpenAsBinaryFile(false);
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->Length(), 5000);
    // The 5000 bytes come back as 2048, 2048 and 904, then "" once past the end.
    EXPECT_EQ(bin->Read(2048), bytes.substr(0, 2048));
    EXPECT_EQ(bin->Read(2048), bytes.substr(2048, 2048));
    EXPECT_EQ(bin->Read(2048), bytes.substr(4096));
    EXPECT_EQ(bin->Read(2048), "");
    EXPECT_TRUE(bin->EOF());
    // The stream was opened with `false`, so Write raises IOException.
    EXPECT_THROW(bin->Write("x"), IOException);
    bin->Close();
    // After Close, Read returns "" rather than raising.
    EXPECT_EQ(bin->Read(10), "");

    // Read into a kept string replaces what it held, the same way, and past the end leaves it empty.
    auto again = GetFolderItem("song.mp3")->OpenAsBinaryFile(false);
    std::string into = "left from before";
    // The kept string is replaced, not appended to. At offset 5000, `substr` gives "", so a read
    // past the end empties it.
    for (const size_t at : {0, 2048, 4096, 5000}) {
        again->Read(2048, into);
        EXPECT_EQ(into, bytes.substr(at, 2048)) << at;
    }

    // A missing file or a folder gives nullptr, not an exception.
    EXPECT_EQ(GetFolderItem("missing.mp3")->OpenAsBinaryFile(false), nullptr);
    folder.MakeFolder("dir");
    EXPECT_EQ(GetFolderItem("dir")->OpenAsBinaryFile(false), nullptr);
    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(mkfifo(folder.PathOf("pipe").c_str(), 0644), 0);
    auto pipe = GetFolderItem("pipe");
    EXPECT_EQ(pipe->OpenAsBinaryFile(false), nullptr);
    // The named pipe is refused with EINVAL in LastErrorCode.
    EXPECT_EQ(pipe->LastErrorCode(), EINVAL);
}

TEST_F(Files, LengthFollowsAFileCutOrGrownWhileItIsRead) {
    // A song read in chunks may be cut or grow under the reader: by the time the reader reaches
    // the change (a short read, or reading past the old end), Length reports the new size.
    const std::string bytes(64 * 1024, 's');
    folder.WriteFile("cut.mp3", bytes);
    auto cut = GetFolderItem("cut.mp3")->OpenAsBinaryFile(false);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->Length(), 64 * 1024);
    EXPECT_EQ(cut->Read(2048).size(), 2048u);
    // The file is truncated after 2048 bytes were read. Full reads continue to 18432, the next
    // read gives the remaining 1568 bytes, and the loop stops on that short read.
    ASSERT_EQ(::truncate(folder.PathOf("cut.mp3").c_str(), 20000), 0);
    size_t got = 2048;
    for (std::string piece = cut->Read(2048); piece.size() == 2048; piece = cut->Read(2048)) {
        got += piece.size();
        ASSERT_LT(got, bytes.size()) << "read past the cut";
    }
    EXPECT_EQ(cut->Length(), 20000);

    folder.WriteFile("grow.mp3", std::string(5000, 'g'));
    auto grow = GetFolderItem("grow.mp3")->OpenAsBinaryFile(false);
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->Length(), 5000);
    EXPECT_EQ(grow->Read(2048).size(), 2048u);
    {
        // The file is appended through a separate descriptor, so the reader's own open file is the
        // one that grows: 5000 + 20000 = 25000 bytes.
        int fd = ::open(folder.PathOf("grow.mp3").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::string more(20000, 'G');
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    }
    std::string read;
    // 2952 bytes remain before the old end, so reaching 6000 requires reading past it. Three
    // chunks give 6144.
    for (int i = 0; i < 10 && read.size() < 6000; ++i) {
        read += grow->Read(2048);
    }
    ASSERT_GE(read.size(), 6000u);
    EXPECT_EQ(grow->Length(), 25000);
    // The position is 2048 + 6144 = 8192, well short of 25000, so EOF is false.
    EXPECT_FALSE(grow->EOF());
}

TEST_F(Files, StreamsReadInTurnEachGetTheirOwnBytesWhereverTheyAre) {
    // Read streams share one read-ahead: streams taking turns in runs of chunks (as listeners fed in
    // batches do), moved back and forth, each still reads its own file at its own position.
    auto pattern = [](size_t size, int seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The seed makes the two files differ, and the `i / 251` term varies the pattern along
            // the file, so a chunk taken from the wrong file or offset fails the comparison.
            bytes[i] = static_cast<char>((i * 131 + i / 251 + static_cast<size_t>(seed)) % 256);
        }
        return bytes;
    };
    // The odd sizes make the final read of each file a short one.
    const std::string a = pattern(300 * 1024 + 77, 1);
    const std::string b = pattern(150 * 1024 + 5, 2);
    folder.WriteFile("a.mp3", a);
    folder.WriteFile("b.mp3", b);
    auto sa = GetFolderItem("a.mp3")->OpenAsBinaryFile(false);
    auto sb = GetFolderItem("b.mp3")->OpenAsBinaryFile(false);
    auto sa2 = GetFolderItem("a.mp3")->OpenAsBinaryFile(false);
    ASSERT_TRUE(sa && sb && sa2);
    struct Reader {
        BinaryStream& stream;
        const std::string& file;
        size_t at = 0;
    };
    // `sa` and `sa2` read the same file, each at its own position.
    Reader readers[] = {{*sa, a}, {*sb, b}, {*sa2, a}};
    // Runs of 1, 3, 40 and 64 chunks in turn; now and then a stream is moved back or ahead.
    const int runs[] = {1, 40, 3, 64, 64, 1, 1, 40, 3, 64};
    for (int turn = 0; turn < 60; ++turn) {
        Reader& r = readers[turn % 3];
        // Every seventh turn moves a stream: back 5000 bytes when it is past 5000, otherwise ahead
        // 70000. For example, stream 0 has read 1 + 64 chunks (133120 bytes) by turn 6 and moves
        // back to 128120.
        if (turn % 7 == 6) {
            r.at = r.at > 5000 ? r.at - 5000 : r.at + 70000;
            r.stream.SetPosition(static_cast<int64_t>(r.at));
        }
        for (int chunk = 0; chunk < runs[turn % 10]; ++chunk) {
            const std::string piece = r.stream.Read(2048);
            // A position at or past the file's end expects "".
            const std::string expected = r.at < r.file.size() ? r.file.substr(r.at, 2048) : "";
            ASSERT_EQ(piece, expected) << "turn " << turn << ", stream " << turn % 3 << " at " << r.at;
            r.at += piece.size();
            // Position must equal the bytes actually read, including after a move.
            ASSERT_EQ(r.stream.Position(), static_cast<int64_t>(r.at));
        }
    }
    for (Reader& r : readers) {
        // Each stream is drained in 64 KiB reads until one comes back empty, and only then must
        // EOF be true.
        while (!r.stream.Read(65536).empty()) {
        }
        EXPECT_TRUE(r.stream.EOF());
    }
}

// Descriptors open in this process now.
int OpenDescriptors() {
    // Counts the entries in /proc/self/fd. The iterator's own descriptor is counted in every call,
    // so differences between calls stay exact.
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

TEST_F(Files, StreamsOnOneFileShareOneDescriptorClosedWithTheLastOfThem) {
    folder.WriteFile("a.mp3", std::string(10000, 'a'));
    folder.WriteFile("b.mp3", std::string(10000, 'b'));
    const int before = OpenDescriptors();
    std::vector<std::shared_ptr<BinaryStream>> streams;
    for (int i = 0; i < 200; ++i) {
        // Odd indices open "a.mp3" and even indices "b.mp3", 100 streams each.
        streams.push_back(GetFolderItem(i % 2 ? "a.mp3" : "b.mp3")->OpenAsBinaryFile(false));
        ASSERT_NE(streams.back(), nullptr);
    }
    // 200 open streams cost only two descriptors, one per file.
    EXPECT_EQ(OpenDescriptors(), before + 2);
    // Each still reads at its own position.
    for (int i = 0; i < 200; ++i) {
        // Positions reach 1990, all within the 10000-byte files.
        streams[static_cast<size_t>(i)]->SetPosition(i * 10);
    }
    // Reading in reverse order shows that no stream's read moves another stream's position.
    for (int i = 199; i >= 0; --i) {
        EXPECT_EQ(streams[static_cast<size_t>(i)]->Read(3), std::string(3, i % 2 ? 'a' : 'b'));
        EXPECT_EQ(streams[static_cast<size_t>(i)]->Position(), i * 10 + 3);
    }
    // Closed or dropped, the last stream on a file closes it.
    for (size_t i = 0; i < streams.size(); i += 2) {
        // The even indices are all the "b.mp3" streams, so closing them releases b's descriptor
        // and leaves one extra.
        streams[i]->Close();
    }
    EXPECT_EQ(OpenDescriptors(), before + 1);
    // Dropping the remaining shared pointers, with no Close, releases a's descriptor too.
    streams.clear();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Files, AFileReplacedOnDiskIsOpenedAnewWhileTheOldOneIsStillRead) {
    folder.WriteFile("song.mp3", std::string(10000, 'o'));
    auto old = GetFolderItem("song.mp3")->OpenAsBinaryFile(false);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(old->Read(100), std::string(100, 'o'));
    // Replaced the way copying tools do it: a new file renamed over the old name.
    folder.WriteFile("new.tmp", std::string(20000, 'n'));
    // The rename puts a new file under the old name while `old` is still open.
    std::filesystem::rename(folder.PathOf("new.tmp"), folder.PathOf("song.mp3"));

    auto fresh = GetFolderItem("song.mp3")->OpenAsBinaryFile(false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Length(), 20000);
    EXPECT_EQ(fresh->Read(100), std::string(100, 'n'));
    // The old stream keeps reading the old file's bytes and 10000-byte length.
    EXPECT_EQ(old->Read(100), std::string(100, 'o'));
    EXPECT_EQ(old->Length(), 10000);

    // A file nobody may read any more is refused to new readers, whoever still reads it.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.PathOf("song.mp3").c_str(), 0), 0);
        auto item = GetFolderItem("song.mp3");
        // A new open is refused with EACCES, while the already open `fresh` still reads.
        EXPECT_EQ(item->OpenAsBinaryFile(false), nullptr);
        EXPECT_EQ(item->LastErrorCode(), EACCES);
        EXPECT_EQ(fresh->Read(100), std::string(100, 'n'));
    }
}

TEST_F(Files, AWritableStreamWritesAndReadsAtItsPosition) {
    folder.WriteFile("data", "0123456789");
    auto bin = GetFolderItem("data")->OpenAsBinaryFile(true);
    ASSERT_NE(bin, nullptr);
    // Reading 4 bytes leaves the position at 4. "ab" then overwrites bytes 4 and 5, putting the
    // position at 6.
    EXPECT_EQ(bin->Read(4), "0123");
    bin->Write("ab");
    EXPECT_EQ(bin->Position(), 6);
    bin->SetPosition(8);
    // "XYZ" at position 8 overwrites bytes 8 and 9 and adds one, so Length goes from 10 to 11.
    bin->Write("XYZ");
    EXPECT_EQ(bin->Length(), 11);
    bin->SetPosition(0);
    // Read(20) returns only the 11 bytes there are.
    EXPECT_EQ(bin->Read(20), "0123ab67XYZ");
    bin->Close();
    EXPECT_EQ(folder.ReadFile("data"), "0123ab67XYZ");
    // After Close, Write raises IOException even on a writable stream.
    EXPECT_THROW(bin->Write("x"), IOException);
}

TEST_F(Files, LengthIsSixtyFourBit) {
    int fd = ::open(folder.PathOf("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 5,000,000,000 exceeds the 32-bit range, so both Length calls must carry 64 bits.
    ASSERT_EQ(ftruncate(fd, 5'000'000'000LL), 0); // sparse: no disk used
    ::close(fd);
    auto bin = GetFolderItem("big")->OpenAsBinaryFile(false);
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->Length(), 5'000'000'000LL);
    EXPECT_EQ(GetFolderItem("big")->Length(), 5'000'000'000LL);
}

TEST(Nil, DerefOfNilRaisesNilObjectException) {
    std::shared_ptr<FolderItem> nil;
    try {
        // Deref of a null shared_ptr raises NilObjectException instead of dereferencing it.
        Deref(nil).Exists();
        FAIL() << "no exception";
    } catch (const NilObjectException& e) {
        EXPECT_EQ(e.Kind(), "NilObjectException");
        // Kind() and the free ExceptionKind give the same name.
        EXPECT_EQ(ExceptionKind(e), "NilObjectException");
    }
    auto real = std::make_shared<FolderItem>("/");
    // Deref of a real item gives a usable reference; "/" is a directory.
    EXPECT_TRUE(Deref(real).Directory());
}

} // namespace
