// The list control: its rows, its scroll range and what redraw puts into the back buffer, checked
// through the recorded drawing calls and through marker pixels of test tiles.
#include "framework/core/Exceptions.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Picture.h"
#include "framework/gui/ScrollBar.h"
#include "widgets/DTimer.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Fill of the unselected test tile; pixel checks compare against it and kSelectedColour to tell
// which tile a row got.
constexpr Color kTileColour = RGB(200, 230, 200);
constexpr Color kSelectedColour = RGB(40, 60, 200);
// Put at each tile's top left, so a red pixel at x 16 * k on a row's top shows that the k-th tile
// began exactly there.
constexpr Color kMarker = RGB(255, 0, 0);
// The same value as the BorderColor that Event_Open sets, so one constant checks the frame and
// every column line.
constexpr Color kBorder = RGB(75, 75, 75);

// A 16 x 20 tile of one colour with a red marker pixel at its top left corner.
std::shared_ptr<Picture> MarkerTile(Color fill) {
    // 16 by 20 matches the RowPicWidth and RowHeight that Event_Open sets, so one tile fills one
    // row's height and one tile step across.
    auto pic = NewPicture(16, 20);
    auto g = pic->Graphics();
    g->SetForeColor(fill);
    g->FillRect(0, 0, 16, 20);
    g->SetForeColor(kMarker);
    g->FillRect(0, 0, 1, 1);
    return pic;
}

// A list opened at the given size, with marker tiles, and rows of four short texts.
std::shared_ptr<ListVas> MakeList(int32_t width, int32_t height, int32_t rows) {
    auto list = std::make_shared<ListVas>();
    list->SetWidth(width);
    list->SetHeight(height);
    list->Event_Open();
    list->Pic = MarkerTile(kTileColour);
    list->PicSelected = MarkerTile(kSelectedColour);
    // With NoRedraw on, the rows go in without touching the buffer (see NoRedrawLeavesTheBuffer);
    // switching it off and calling redraw once leaves a buffer that shows every row.
    list->NoRedraw = true;
    for (int32_t r = 1; r <= rows; ++r) {
        // Rows are numbered from 1: AddRow fills column 1 of the new row, whose number is r, and
        // Cell then fills columns 2 to 4 of that row.
        list->AddRow("a" + std::to_string(r));
        list->Cell("b", r, 2);
        list->Cell("c", r, 3);
        list->Cell(std::to_string(r), r, 4);
    }
    list->NoRedraw = false;
    list->redraw();
    return list;
}

// The calls recorded on the list's back buffer during one redraw, made as the next paint makes it.
std::vector<GraphicsCall> RecordRedraw(ListVas& list) {
    // The recording has to span the Buffer() call, because the drawing owed by redraw is made when
    // the buffer is asked for, as RedrawsBeforeThePaintAreMadeOnceWithTheLatestRows shows.
    GraphicsRecorder::Start();
    list.redraw();
    const Graphics* target = list.Buffer()->Graphics().get();
    GraphicsRecorder::Stop();
    std::vector<GraphicsCall> calls;
    for (const auto& c : GraphicsRecorder::Calls()) {
        // Keeps only calls made on the back buffer's Graphics, so drawing into tiles or other
        // pictures during the redraw is left out.
        if (c.Source == target) {
            calls.push_back(c);
        }
    }
    return calls;
}

// Calls of one operation in the order they were recorded; several tests read positions by index
// from that order.
std::vector<GraphicsCall> Only(const std::vector<GraphicsCall>& calls, const std::string& op) {
    std::vector<GraphicsCall> out;
    for (const auto& c : calls) {
        if (c.Op == op) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

TEST(ListVasOpen, DefaultsTimerAndFramedBuffer) {
    auto list = std::make_shared<ListVas>();
    // NoRedraw is set before Open to check that Open keeps it; TextSize 0 comes out of Open as 12.
    list->SetProperties({{"NoRedraw", true}, {"TextSize", 0}, {"TextFont", "System"}});
    list->SetWidth(517);
    list->SetHeight(263);
    int32_t opened = 0;
    list->Raise.OnOpen = [&] { ++opened; };
    list->Event_Open();

    EXPECT_EQ(opened, 1);
    EXPECT_EQ(list->RowHeight, 20);
    EXPECT_EQ(list->RowPicWidth, 16);
    EXPECT_EQ(list->TextOffSet, 20);
    EXPECT_EQ(list->TextOffSetTop, 15);
    EXPECT_EQ(list->TextSize, 12);
    EXPECT_EQ(list->BorderColor, kBorder);
    EXPECT_EQ(list->ColumnWidths, "25%,40%,35%, 0");
    EXPECT_EQ(list->ColumnCount, 4);
    EXPECT_EQ(list->VerticalLines, 2);
    EXPECT_TRUE(list->NoRedraw) << "Open keeps the property list's NoRedraw";
    EXPECT_EQ(list->DClick, 0);
    ASSERT_NE(list->DTime, nullptr);
    EXPECT_EQ(list->DTime->Mode(), 0) << "the double-click timer waits for the first click";

    // A buffer of the control's full size: its frame is drawn in BorderColor, seen at both far
    // corners, and the inside stays white.
    auto p = list->Buffer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width(), 517);
    EXPECT_EQ(p->Height(), 263);
    EXPECT_EQ(p->Pixel(0, 0), kBorder);
    EXPECT_EQ(p->Pixel(516, 262), kBorder);
    EXPECT_EQ(p->Pixel(5, 5), RGB(255, 255, 255));
}

TEST(ListVasRows, CellAppendsWhenTheColumnIsMissing) {
    auto list = MakeList(420, 263, 0);
    list->AddRow("addr");
    list->Cell("x", 1, 4); // the row has column 1 only: appended as column 2
    list->Cell("y", 1, 4); // appended again, as column 3
    // Column 0 and a negative column also append rather than fail, as the expected data shows.
    list->Cell("z", 1, 0);
    list->Cell("w", 1, -3);
    const auto& data = list->CellData[1]->data;
    // Slot 0 of data stays empty, so column n of the row is data[n].
    EXPECT_EQ(data, (std::vector<std::string>{"", "addr", "x", "y", "z", "w"}));
    list->Cell("X", 1, 2); // an existing column is replaced
    EXPECT_EQ(list->CellData[1]->data[2], "X");

    // Rows outside 1..last change nothing, and the list is still redrawn.
    for (int32_t row : {0, -1, 2}) {
        auto before = list->Buffer();
        list->Cell("none", row, 1);
        EXPECT_NE(list->Buffer(), before) << "row " << row;
    }
    // Slot 0 of CellData is empty and unused, so two slots mean one row.
    ASSERT_EQ(list->CellData.size(), 2u);
    EXPECT_EQ(list->CellData[0], nullptr);
    EXPECT_EQ(list->CellData[1]->data.size(), 6u);

    list->AddRow("second");
    list->Cell("song", 2, 2);
    list->Cell("rate", 2, 3);
    list->Cell("7", 2, 4);
    EXPECT_EQ(list->CellData[2]->data, (std::vector<std::string>{"", "second", "song", "rate", "7"}));
    // LastIndex counts the rows, which is also the highest row number.
    EXPECT_EQ(list->LastIndex, 2);
}

TEST(ListVasRows, DeleteRowLeavesListIndex) {
    auto list = MakeList(420, 263, 5);
    list->ListIndex = 4;
    // Deleting row 2 moves rows 3 to 5 up by one, but ListIndex is not adjusted, so the selection
    // passes to the row that was fifth.
    list->DeleteRow(2);
    EXPECT_EQ(list->LastIndex, 4);
    EXPECT_EQ(list->ListIndex, 4);
    EXPECT_EQ(list->CellData[4]->data[1], "a5") << "row 5 moved up into the selected place";

    // Row 4 is now drawn selected: its tiles are PicSelected.
    auto calls = Only(RecordRedraw(*list), "DrawPicture");
    // Tiles grouped by their top: row n starts at (n - 1) * 20, so row 4 at 60 and row 3 at 40.
    std::map<int32_t, std::set<const Picture*>> tilesByTop;
    for (const auto& c : calls) {
        tilesByTop[c.Args[1]].insert(c.Drawn);
    }
    EXPECT_EQ(tilesByTop[60], std::set<const Picture*>{list->PicSelected.get()});
    EXPECT_EQ(tilesByTop[40], std::set<const Picture*>{list->Pic.get()});

    // Deleting the last row, 4, leaves ListIndex at 4 while LastIndex drops to 3, so no tile is
    // drawn with PicSelected.
    list->DeleteRow(4);
    EXPECT_EQ(list->ListIndex, 4) << "the selection now names no row";
    EXPECT_EQ(list->LastIndex, 3);
    for (const auto& c : Only(RecordRedraw(*list), "DrawPicture")) {
        EXPECT_EQ(c.Drawn, list->Pic.get());
    }
    // The new row takes number 4 again and, since ListIndex still names 4, gets PicSelected; (5,
    // 65) lies inside its band of 60 to 79, past the marker at x 0.
    list->AddRow("new");
    EXPECT_EQ(list->Buffer()->Pixel(5, 65), kSelectedColour) << "a new fourth row shows as selected";

    // Numbers that name no row leave the rows and the count alone.
    list->DeleteRow(0);
    list->DeleteRow(9);
    EXPECT_EQ(list->LastIndex, 4);
    EXPECT_EQ(list->CellData.size(), 5u);
}

TEST(ListVasRows, HeldRowsAreChangedAndDeletedWhereverTheyStand) {
    auto list = MakeList(420, 263, 5);
    // Shared pointers to rows 3 and 5 are kept so they can be followed as their numbers change.
    const auto third = list->CellData[3];
    const auto fifth = list->CellData[5];
    // Each call removes whatever row stands at number 1, so after two the held third row is row 1.
    list->DeleteRow(*list->CellData[1]);
    list->DeleteRow(*list->CellData[1]);
    ASSERT_EQ(list->CellData[1], third);

    // The ListCell overloads change the held row itself, which now stands at number 3, not
    // whichever row once had its old number.
    list->Cell("song", *fifth, 2);
    list->Cell("rate", *fifth, 3);
    list->Cell("extra", *fifth, 9); // a column the row does not have is appended
    EXPECT_EQ(fifth->data, (std::vector<std::string>{"", "a5", "song", "rate", "5", "extra"}));
    EXPECT_EQ(list->CellData[3]->data[2], "song");
    EXPECT_EQ(third->data[2], "b");

    // Deleting by row finds it at number 1; a4 and a5 move up to 1 and 2.
    list->DeleteRow(*third);
    EXPECT_EQ(list->LastIndex, 2);
    EXPECT_EQ(list->CellData[1]->data[1], "a4");
    EXPECT_EQ(list->CellData[2], fifth);

    // A row that is not (or no longer) in the list leaves the rows alone.
    list->DeleteRow(*third);
    ListCell stranger;
    list->DeleteRow(stranger);
    EXPECT_EQ(list->LastIndex, 2);
    EXPECT_EQ(list->CellData.size(), 3u);
}

TEST(ListVasRows, HeldRowChangesUnderNoRedrawDrawNothingUntilTheRedraw) {
    auto list = MakeList(420, 100, 500);
    // Settles any owed drawing first, so the recording below sees only what the changes under
    // NoRedraw cause.
    list->Buffer();
    list->NoRedraw = true;
    GraphicsRecorder::Start();
    for (size_t r = 1; r < list->CellData.size(); ++r) {
        // 500 changes through the held rows, none of which may draw while NoRedraw is on.
        list->Cell("rate " + std::to_string(r), *list->CellData[r], 3);
    }
    // Asking for the buffer while NoRedraw is on must make no drawing at all.
    list->Buffer();
    EXPECT_TRUE(GraphicsRecorder::Calls().empty());
    list->NoRedraw = false;
    list->redraw();
    list->Buffer();
    GraphicsRecorder::Stop();
    // Only the rows in sight are drawn: five rows of 20 pixels in a control 100 high, and a sixth
    // whose texts could reach up into it.
    std::set<std::string> rates;
    for (const auto& c : GraphicsRecorder::Calls()) {
        if (c.Op == "DrawString" && c.Text.rfind("rate", 0) == 0) {
            rates.insert(c.Text);
        }
    }
    EXPECT_TRUE(rates.count("rate 1"));
    EXPECT_TRUE(rates.count("rate 5"));
    // The bound leaves room for the sixth row yet stays far below the 500 rows changed, so rows
    // out of sight are skipped.
    EXPECT_LT(rates.size(), 12u);
}

TEST(ListVasRows, DeleteAllRowsKeepsMultiples) {
    auto list = MakeList(420, 263, 4);
    // Multiple mode, anchored at row 1, with Multiples naming rows 2 and 3 after its leading 0
    // slot.
    list->SelectionType = 1;
    list->ListIndex = 1;
    list->Multiples = {0, 2, 3};
    // DeleteAllRows resets LastIndex and ListIndex to 0 and leaves only slot 0 in CellData, but
    // keeps Multiples as they were.
    list->DeleteAllRows();
    EXPECT_EQ(list->LastIndex, 0);
    EXPECT_EQ(list->ListIndex, 0);
    EXPECT_EQ(list->CellData.size(), 1u);
    EXPECT_EQ(list->Multiples, (std::vector<int32_t>{0, 2, 3}));
    for (int32_t r = 1; r <= 3; ++r) {
        list->AddRow("again");
    }
    // The new rows 2 and 3 show selected only because Multiples still names them; row 1 is plain
    // since ListIndex is now 0.
    EXPECT_EQ(list->Buffer()->Pixel(5, 25), kSelectedColour);
    EXPECT_EQ(list->Buffer()->Pixel(5, 45), kSelectedColour);
    EXPECT_EQ(list->Buffer()->Pixel(5, 5), kTileColour);
}

TEST(ListVasRows, CheckRangeFitsTheScrollBar) {
    auto list = MakeList(517, 263, 0);
    list->CheckRange(); // no scroll bar: nothing happens
    auto bar = std::make_shared<ScrollBar>();
    bar->SetMaximum(50);
    bar->SetValue(5);
    // InitScroller fits the bar to the rows at once: with none, Maximum 50 and Value 5 both fall
    // to 0.
    list->InitScroller(bar);
    EXPECT_EQ(bar->Maximum(), 0);
    EXPECT_EQ(bar->Value(), 0);

    // 263 / 20 leaves 13 whole rows in sight; the results fit Maximum = rows - 13, never below 0:
    // 13 rows give 0 and 20 give 7.
    for (int32_t r = 1; r <= 13; ++r) {
        list->AddRow("r");
    }
    EXPECT_EQ(bar->Maximum(), 0);
    for (int32_t r = 14; r <= 20; ++r) {
        list->AddRow("r");
    }
    EXPECT_EQ(bar->Maximum(), 7);
    // Scrolled to the end; deleting rows 20 down to 14 shrinks Maximum back to 0 and pulls Value
    // down with it.
    bar->SetValue(7);
    for (int32_t r = 20; r > 13; --r) {
        list->DeleteRow(r);
    }
    EXPECT_EQ(bar->Maximum(), 0);
    EXPECT_EQ(bar->Value(), 0);

    // A null bar throws NilObjectException, and after the throw Scroller is null.
    EXPECT_THROW(list->InitScroller(nullptr), NilObjectException);
    EXPECT_EQ(list->Scroller, nullptr);
}

TEST(ListVasRows, AddRowUnderNoRedrawRepaintsTheOldBuffer) {
    // With NoRedraw, AddRow counts the row but keeps the old buffer, and PaintNow puts that old
    // buffer on screen, so only row 1 appears.
    auto list = MakeList(420, 263, 1);
    auto before = list->Buffer();
    list->NoRedraw = true;
    list->AddRow("quiet");
    EXPECT_EQ(list->LastIndex, 2);
    EXPECT_EQ(list->Buffer(), before);
    list->PaintNow();
    auto screen = list->BackBuffer();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Pixel(5, 25), RGB(255, 255, 255)) << "the second row is not drawn yet";
    EXPECT_EQ(screen->Pixel(5, 5), kTileColour);
}

TEST(ListVasRows, RowPictureIsDrawnCutToTheRow) {
    auto list = MakeList(420, 263, 2);
    // 500 by 40 is wider and taller than a row, so the draw must cut it.
    auto pic = NewPicture(500, 40);
    list->RowPicture(2, pic);
    EXPECT_TRUE(list->CellData[2]->HasPicture);
    auto calls = Only(RecordRedraw(*list), "DrawPicture");
    int32_t found = 0;
    for (const auto& c : calls) {
        if (c.Drawn == pic.get()) {
            ++found;
            // Placed at x 1 and y 21, one pixel inside row 2's top of 20, and cut from the
            // picture's corner to 420 by 20: the control's width and one row's height.
            EXPECT_EQ(c.Args, (std::vector<int32_t>{1, 21, 420, 20, 0, 0, 420, 20}));
        }
    }
    EXPECT_EQ(found, 1);
    // Passing null clears the row's picture; on row 1, which never had one, it stays without.
    list->RowPicture(2, nullptr);
    list->RowPicture(1, nullptr);
    EXPECT_FALSE(list->CellData[2]->HasPicture);
    EXPECT_EQ(list->CellData[2]->RowPicture, nullptr);
    EXPECT_FALSE(list->CellData[1]->HasPicture);
}

TEST(ListVasRedraw, TilesCoverTheRowWidth) {
    // 517 / 16 rounds up to 33 tiles; 512 is exactly 32 tile widths, yet 33 tiles are still drawn,
    // the last starting at x 512.
    for (int32_t width : {517, 512}) {
        auto list = MakeList(width, 263, 2);
        auto tiles = Only(RecordRedraw(*list), "DrawPicture");
        ASSERT_EQ(tiles.size(), 66u) << "33 tiles per row for W = " << width;
        for (size_t i = 0; i < tiles.size(); ++i) {
            // Tiles come row by row: the i-th is tile k = i mod 33 of row i / 33, at x 16 * k and
            // that row's top.
            const int32_t k = static_cast<int32_t>(i % 33);
            const int32_t top = static_cast<int32_t>(i / 33) * 20;
            EXPECT_EQ(tiles[i].Args[0], 16 * k);
            EXPECT_EQ(tiles[i].Args[1], top);
            // No width is passed beyond Graphics::kDefaultSize, so each tile is drawn at its own
            // size.
            EXPECT_EQ(tiles[i].Args[2], Graphics::kDefaultSize);
            EXPECT_EQ(tiles[i].Drawn, list->Pic.get());
        }
    }
    auto list = MakeList(517, 263, 2);
    auto p = list->Buffer();
    // k starts at 1 because x 0 belongs to the frame; every later tile's marker shows at x 16 * k
    // on row 2's top, y 20.
    for (int32_t k = 1; k <= 32; ++k) {
        EXPECT_EQ(p->Pixel(16 * k, 20), kMarker) << "tile " << k << " of row 2";
    }
    // (8, 30) lies inside a tile of row 2; (8, 45) lies below the two rows, which end at y 40.
    EXPECT_EQ(p->Pixel(8, 30), kTileColour);
    EXPECT_EQ(p->Pixel(8, 45), RGB(255, 255, 255)) << "below the last row the picture stays white";
}

TEST(ListVasRedraw, TextPositionsAndColumnLines) {
    // At 420 wide with the default widths "25%,40%,35%, 0", the percentages share 420 - 20 = 400
    // from x 20, so columns end at 120, 280 and 420, and the zero-width fourth column ends at 420
    // too.
    auto list = MakeList(420, 263, 2);
    auto calls = RecordRedraw(*list);

    std::vector<std::pair<std::string, std::vector<int32_t>>> texts;
    for (const auto& c : Only(calls, "DrawString")) {
        texts.emplace_back(c.Text, std::vector<int32_t>{c.Args[0], c.Args[1]});
    }
    ASSERT_EQ(texts.size(), 8u);
    // Column 1's text sits at TextOffSet 20, later texts 5 past their column's start (120 + 5, 280
    // + 5, 420 + 5); y is TextOffSetTop 15 plus 20 per row.
    EXPECT_EQ(texts[0], std::make_pair(std::string("a1"), std::vector<int32_t>{20, 15}));
    EXPECT_EQ(texts[1], std::make_pair(std::string("b"), std::vector<int32_t>{125, 15}));
    EXPECT_EQ(texts[2], std::make_pair(std::string("c"), std::vector<int32_t>{285, 15}));
    EXPECT_EQ(texts[3], std::make_pair(std::string("..."), std::vector<int32_t>{425, 15}))
        << "the zero-width id column shows as a cut text past the right edge";
    EXPECT_EQ(texts[4], std::make_pair(std::string("a2"), std::vector<int32_t>{20, 35}));

    // Every dot of every line: columns at 119, 279, 419 and 419 again; dots at top + 1, 5, 9, 13, 17.
    std::map<int32_t, std::vector<int32_t>> dotsByX;
    for (const auto& c : Only(calls, "DrawLine")) {
        EXPECT_EQ(c.Args[0], c.Args[2]);
        EXPECT_EQ(c.Args[1], c.Args[3]) << "a dot is a line from a point to itself";
        EXPECT_EQ(c.Colour, kBorder);
        dotsByX[c.Args[0]].push_back(c.Args[1]);
    }
    // Two rows of 20: a dot every 4 pixels from y 1, running on from row 1's 17 into row 2's 21.
    const std::vector<int32_t> once{1, 5, 9, 13, 17, 21, 25, 29, 33, 37};
    EXPECT_EQ(dotsByX[119], once);
    EXPECT_EQ(dotsByX[279], once);
    std::vector<int32_t> twice;
    for (int32_t y : once) {
        twice.push_back(y);
        twice.push_back(y);
    }
    // The two lines at 419 are drawn one after the other in each row, so their dots interleave;
    // sorting gives each y twice.
    std::sort(dotsByX[419].begin(), dotsByX[419].end());
    EXPECT_EQ(dotsByX[419], twice);
    EXPECT_EQ(dotsByX.size(), 3u);

    auto p = list->Buffer();
    for (int32_t top : {0, 20}) {
        for (int32_t j = 1; j <= 20; ++j) {
            // j % 4 == 1 marks the dots at top + 1, 5, 9, 13, 17; every other pixel of the band
            // must not be the border colour.
            const bool dot = (j % 4) == 1;
            EXPECT_EQ(p->Pixel(119, top + j) == kBorder, dot) << "x 119, y " << top + j;
            EXPECT_EQ(p->Pixel(279, top + j) == kBorder, dot) << "x 279, y " << top + j;
        }
    }
}

TEST(ListVasRedraw, DotRhythmRunsOnAcrossColumnsAndRows) {
    // With a row height that is no multiple of 4 a counter restarted per line or per row would put
    // the dots of the second line back at top + 1.
    auto list = MakeList(420, 263, 2);
    // Rows of 10: the dot counter runs on through each line's 10 pixels. In row 1, the line at 119
    // takes counts 1 to 10 (dots at y 1, 5, 9), 279 takes 11 to 20 (counts 13, 17 give y 3, 7),
    // and the two lines at 419 take 21 to 30 and 31 to 40; 40 counts per row bring row 2 back to
    // the same phase, from y 11.
    list->RowHeight = 10;
    std::vector<std::pair<int32_t, int32_t>> dots;
    for (const auto& c : Only(RecordRedraw(*list), "DrawLine")) {
        dots.emplace_back(c.Args[0], c.Args[1]);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {119, 1},  {119, 5},  {119, 9},  {279, 3},  {279, 7},  {419, 1},  {419, 5},
        {419, 9},  {419, 3},  {419, 7},  {119, 11}, {119, 15}, {119, 19}, {279, 13},
        {279, 17}, {419, 11}, {419, 15}, {419, 19}, {419, 13}, {419, 17}};
    EXPECT_EQ(dots, expected);
}

TEST(ListVasRedraw, SolidAndNoLines) {
    auto list = MakeList(420, 263, 1);
    // VerticalLines 1 draws each line solid from the row's top, 0, to its bottom, 20: one per
    // column end, so four for one row.
    list->VerticalLines = 1;
    auto lines = Only(RecordRedraw(*list), "DrawLine");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Args, (std::vector<int32_t>{119, 0, 119, 20}));
    EXPECT_EQ(lines[3].Args, (std::vector<int32_t>{419, 0, 419, 20}));
    // VerticalLines 0 draws no lines at all.
    list->VerticalLines = 0;
    EXPECT_TRUE(Only(RecordRedraw(*list), "DrawLine").empty());
}

TEST(ListVasRedraw, CharacterBudgetCutsLongTexts) {
    auto list = MakeList(420, 263, 0);
    // 80 is a fixed width, so column 1 ends at 20 + 80 = 100, its line stands at 99 and column 2's
    // text starts at 105; "*" takes the rest, 420 - 100 = 320.
    list->ColumnCount = 2;
    list->ColumnWidths = "80,*";
    list->NoRedraw = true;
    list->AddRow("0123456789");
    list->Cell("second", 1, 2);
    list->AddRow("0123456789A");
    list->Cell("second", 2, 2);
    list->NoRedraw = false;
    auto texts = Only(RecordRedraw(*list), "DrawString");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].Text, "0123456789");
    EXPECT_EQ(texts[1].Text, "second");
    EXPECT_EQ(texts[1].Args[0], 105);
    // Ten characters fit column 1's budget; eleven are cut to the first nine followed by "...".
    EXPECT_EQ(texts[2].Text, "012345678...");
    auto lines = Only(RecordRedraw(*list), "DrawLine");
    std::set<int32_t> xs;
    for (const auto& c : lines) {
        xs.insert(c.Args[0]);
    }
    EXPECT_EQ(xs, (std::set<int32_t>{99, 419})) << "column 2 takes the rest: 320 wide";
}

TEST(ListVasRedraw, RowWithOnlyColumnOne) {
    auto list = MakeList(420, 263, 0);
    // A row holding only column 1, as AddRow leaves it.
    list->AddRow("just added");
    auto calls = RecordRedraw(*list);
    ASSERT_EQ(Only(calls, "DrawString").size(), 1u);
    std::map<int32_t, int32_t> dotsByX;
    for (const auto& c : Only(calls, "DrawLine")) {
        ++dotsByX[c.Args[0]];
    }
    // Twenty dots are four lines of five dots each, all at 119; no line stands at 279 or 419.
    EXPECT_EQ(dotsByX, (std::map<int32_t, int32_t>{{119, 20}})) << "the line at column 1's end, four times";
}

TEST(ListVasRedraw, ScrollPositionSkipsRows) {
    auto list = MakeList(420, 263, 6);
    auto bar = std::make_shared<ScrollBar>();
    list->InitScroller(bar);
    // CheckRange fits Maximum to six rows, which gives 0, so Maximum and Value are then set by
    // hand to scroll by 3.
    list->CheckRange();
    bar->SetMaximum(10);
    bar->SetValue(3);
    // Skipping three rows leaves rows 4 to 6 with four texts each, and row 4 is drawn in the top
    // band.
    auto texts = Only(RecordRedraw(*list), "DrawString");
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0].Text, "a4");
    EXPECT_EQ(texts[0].Args[1], 15);
    EXPECT_EQ(texts[4].Text, "a5");
    EXPECT_EQ(texts[4].Args[1], 35);
}

TEST(ListVasRedraw, SelectedTilesSingleAndMultiple) {
    struct Case {
        int32_t selectionType;
        std::set<int32_t> selectedRows;
    };
    // In single mode only ListIndex is drawn selected and Multiples is ignored; in multiple mode
    // ListIndex and the rows that Multiples names after slot 0 are all drawn selected.
    for (const Case& c : {Case{0, {2}}, Case{1, {2, 3, 4}}}) {
        auto list = MakeList(420, 263, 5);
        list->SelectionType = c.selectionType;
        list->ListIndex = 2;
        list->Multiples = c.selectionType == 0 ? std::vector<int32_t>{0, 3} : std::vector<int32_t>{0, 3, 4};
        std::set<int32_t> selected;
        for (const auto& call : Only(RecordRedraw(*list), "DrawPicture")) {
            if (call.Drawn == list->PicSelected.get()) {
                // Args[1] / 20 + 1 turns a tile's top back into its row number.
                selected.insert(call.Args[1] / 20 + 1);
            }
        }
        EXPECT_EQ(selected, c.selectedRows) << "SelectionType " << c.selectionType;
        auto p = list->Buffer();
        for (int32_t row = 1; row <= 5; ++row) {
            EXPECT_EQ(p->Pixel(8, (row - 1) * 20 + 10),
                      c.selectedRows.count(row) ? kSelectedColour : kTileColour);
        }
    }
}

TEST(ListVasRedraw, SingleColumnFormNeverCutsAndDrawsNoLines) {
    // A single column draws its text uncut at TextOffSet, even past the 100-pixel edge, and draws
    // no column lines.
    auto list = MakeList(100, 263, 0);
    list->ColumnCount = 1;
    list->AddRow("a rather long text that runs past the edge");
    auto calls = RecordRedraw(*list);
    auto texts = Only(calls, "DrawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "a rather long text that runs past the edge");
    EXPECT_EQ(texts[0].Args[0], 20);
    EXPECT_TRUE(Only(calls, "DrawLine").empty());
}

TEST(ListVasRedraw, NoRedrawLeavesTheBuffer) {
    auto list = MakeList(420, 263, 3);
    auto before = list->Buffer();
    const Color pixel = before->Pixel(8, 10);
    // Under NoRedraw neither redraw nor Cell draws anything, and the buffer stays the same picture
    // with the same pixels, although the selection changed.
    list->NoRedraw = true;
    list->ListIndex = 1;
    GraphicsRecorder::Start();
    list->redraw();
    list->Cell("changed", 1, 1);
    EXPECT_EQ(list->Buffer(), before);
    GraphicsRecorder::Stop();
    EXPECT_TRUE(GraphicsRecorder::Calls().empty());
    EXPECT_EQ(list->Buffer()->Pixel(8, 10), pixel);
}

TEST(ListVasRedraw, RedrawsBeforeThePaintAreMadeOnceWithTheLatestRows) {
    // A listener's row is added and filled in four calls: one buffer is made for the paint.
    auto list = MakeList(420, 263, 2);
    // Pays any owed redraw first, so the recording holds only what the four changes cause.
    list->Buffer();
    GraphicsRecorder::Start();
    list->AddRow("10.0.0.3");
    list->Cell("song", 3, 2);
    list->Cell("rate", 3, 3);
    list->Cell("7", 3, 4);
    auto p = list->Buffer();
    GraphicsRecorder::Stop();
    int32_t frames = 0;
    std::vector<std::string> texts;
    for (const auto& c : GraphicsRecorder::Calls()) {
        // Each redraw draws the frame rectangle once on its buffer, so DrawRect calls on p count
        // the redraws that made it.
        if (c.Op == "DrawRect" && c.Source == p->Graphics().get()) {
            ++frames;
        } else if (c.Op == "DrawString") {
            texts.push_back(c.Text);
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "10.0.0.3"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "rate"), 1) << "a cell set after the row is shown";
    EXPECT_EQ(list->Buffer(), p) << "nothing owed: the buffer stays";
}

TEST(ListVasRedraw, LongListsDrawTheSamePixels) {
    // Rows far below the control are skipped; the visible picture must not change for it.
    auto small = MakeList(420, 100, 5);
    // Rows 1 to 5 hold the same texts in both lists, and a control 100 high shows only those rows,
    // so the two pictures must match.
    auto big = MakeList(420, 100, 3000);
    auto a = small->Buffer();
    auto b = big->Buffer();
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 420; ++x) {
            ASSERT_EQ(a->Pixel(x, y), b->Pixel(x, y)) << x << "," << y;
        }
    }
    auto calls = Only(RecordRedraw(*big), "DrawString");
    // 3000 rows would give 12000 texts; fewer than 100 means the rows out of sight are skipped.
    EXPECT_LT(calls.size(), 100u);
}

TEST(ListVasPaint, CopiesTheBufferWithItsFrame) {
    auto list = MakeList(420, 100, 2);
    // PaintNow copies the buffer into BackBuffer; the sampled points cover the frame corner, a
    // tile, a tile marker, a dot and the far corner.
    list->PaintNow();
    auto screen = list->BackBuffer();
    ASSERT_NE(screen, nullptr);
    auto p = list->Buffer();
    for (auto [x, y] :
         {std::pair{0, 0}, std::pair{8, 10}, std::pair{16, 20}, std::pair{119, 1}, std::pair{419, 99}}) {
        EXPECT_EQ(screen->Pixel(x, y), p->Pixel(x, y)) << x << "," << y;
    }
    EXPECT_EQ(screen->Pixel(0, 10), kBorder);
}
