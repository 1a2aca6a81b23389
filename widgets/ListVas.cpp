/*
 * Implements an owner-drawn list whose rows live in CellData from element 1. Each edit calls
 * redraw, which only marks the back buffer as owed and asks for a repaint; render builds the
 * picture later, at paint or Buffer() time, by tiling every visible row with the normal or
 * selected picture and adding its row picture, clipped column texts and column lines.
 * Event_MouseDown turns a y into a row number, shifted by the scroll bar, updates the selection
 * according to Shift or Command, and runs the double click against DTime, which clears DClick 500
 * ms after the last click. CheckRange keeps the scroll bar's maximum at the number of rows that do
 * not fit. Event_Open sets the geometry, pictures and timer the other methods rely on; before it
 * runs, RowHeight is 0 and DTime is null.
 */
#include "widgets/ListVas.h"

#include "framework/core/Exceptions.h"
#include "framework/core/Text.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/Picture.h"
#include "framework/gui/ScrollBar.h"
#include "widgets/DTimer.h"
#include "widgets/ListCell.h"
#include "widgets/Pictures.h"

#include <algorithm>

ListVas::ListVas() = default;
ListVas::~ListVas() = default;

// shared_from_this only works while the list is held by a shared_ptr.
std::shared_ptr<ListVas> ListVas::self() {
    return std::static_pointer_cast<ListVas>(shared_from_this());
}

// Each converter is given the current value as its fallback; unknown names go on to Canvas, and
// true means the name was handled.
bool ListVas::SetProperty(const std::string& name, const PropertyValue& value) {
    if (name == "NoRedraw") {
        NoRedraw = PropertyAsBool(value, NoRedraw);
    } else if (name == "BorderColor") {
        BorderColor = PropertyAsColor(value, BorderColor);
    } else if (name == "TextColor") {
        TextColor = PropertyAsColor(value, TextColor);
    } else if (name == "TextSize") {
        TextSize = PropertyAsInt(value, TextSize);
    } else if (name == "TextFont") {
        TextFont = PropertyAsText(value, TextFont);
    } else {
        return Canvas::SetProperty(name, value);
    }
    return true;
}

void ListVas::Event_Open() {
    RowHeight = 20;
    RowPicWidth = 16;
    TextOffSetTop = 15;
    TextOffSet = 20;
    TextFont = "System";
    TextSize = 12;
    TextColor = RGB(0, 0, 0);
    BorderColor = RGB(75, 75, 75);
    ColumnCount = 4;
    // The fourth entry has no '%' and is not "*", so drawRow reads it as a pixel width.
    ColumnWidths = "25%,40%,35%, 0";
    SelectionType = 0;
    VerticalLines = 2;
    Pic = Normal();
    PicSelected = Selected();

    // Idle until the first click on a row starts it.
    DTime = std::make_shared<DTimer>();

    // The picture can be null for a control of no area, which Event_Paint checks for.
    p = NewPicture(Width(), Height(), 32);
    if (p) {
        auto g = p->Graphics();
        g->SetForeColor(BorderColor);
        g->DrawRect(0, 0, Width(), Height());
    }

    LastIndex = 0;
    ListIndex = 0;
    // No redraw is owed yet, so the first paint shows only this bordered buffer.
    Refresh(true);
    if (Raise.OnOpen) {
        Raise.OnOpen();
    }
}

void ListVas::Event_Paint(::Graphics& g) {
    // A control of no area has no buffer and nothing to show.
    render();
    if (!p) {
        return;
    }
    auto pg = p->Graphics();
    pg->SetForeColor(BorderColor);
    pg->DrawRect(0, 0, Width(), Height());
    g.DrawPicture(p, 0, 0);
}

void ListVas::AddRow(const std::string& text) {
    auto row = std::make_shared<ListCell>();
    row->data.push_back(text);
    CellData.push_back(row);
    // LastIndex counts the rows; it is kept in step by hand, not read from CellData.
    LastIndex = LastIndex + 1;
    CheckRange();
    redraw();
    // redraw already repaints unless NoRedraw is set, so this extra Refresh repaints even then,
    // showing the old buffer.
    Refresh(true);
}

void ListVas::Cell(const std::string& text, int32_t row, int32_t column) {
    const auto last = static_cast<int32_t>(CellData.size()) - 1;
    // Rows count from 1 and element 0 is never a row; any other number only triggers the redraw.
    if (row >= 1 && row <= last) {
        Cell(text, Deref(CellData[static_cast<size_t>(row)]), column);
        return;
    }
    if (!NoRedraw) {
        redraw();
    }
}

void ListVas::Cell(const std::string& text, ListCell& row, int32_t column) {
    auto& data = row.data;
    // A column the row lacks is appended, so setting column 5 on a row holding only column 1 makes
    // it column 2.
    if (column >= 1 && column <= static_cast<int32_t>(data.size()) - 1) {
        data[static_cast<size_t>(column)] = text;
    } else {
        data.push_back(text);
    }
    if (!NoRedraw) {
        redraw();
    }
}

void ListVas::DeleteRow(int32_t row) {
    // Callers pass an existing row; any other number (element 0 included) is left alone rather than
    // corrupting the rows or the count.
    if (row < 1 || row >= static_cast<int32_t>(CellData.size())) {
        return;
    }
    // Later rows move up one number; ListIndex and Multiples keep the numbers they had.
    CellData.erase(CellData.begin() + row);
    LastIndex = LastIndex - 1;
    CheckRange();
    redraw();
}

void ListVas::DeleteRow(const ListCell& row) {
    // Found by identity: pointers compared, no texts.
    const auto found =
        std::find_if(CellData.begin() + 1, CellData.end(), [&row](const auto& r) { return r.get() == &row; });
    if (found != CellData.end()) {
        DeleteRow(static_cast<int32_t>(found - CellData.begin()));
    }
}

void ListVas::DeleteAllRows() {
    // Keeps only the empty element 0.
    CellData.resize(1);
    ListIndex = 0;
    LastIndex = 0;
    CheckRange();
    redraw();
}

void ListVas::RowPicture(int32_t row, const std::shared_ptr<Picture>& picture) {
    if (row < 1 || row >= static_cast<int32_t>(CellData.size())) {
        return;
    }
    auto& cell = Deref(CellData[static_cast<size_t>(row)]);
    if (picture) {
        cell.RowPicture = picture;
        cell.HasPicture = true;
    } else {
        cell.HasPicture = false;
        cell.RowPicture = nullptr;
    }
    redraw();
}

void ListVas::InitScroller(const std::shared_ptr<ScrollBar>& bar) {
    Scroller = bar;
    // Starts with nothing to scroll; CheckRange sets the real maximum once there are rows.
    Deref(bar).SetMaximum(0);
    bar->SetValue(0);
}

void ListVas::CheckRange() {
    if (!Scroller) {
        return;
    }
    // For example, Height 200 with RowHeight 20 gives 10 visible rows; 15 rows then give a maximum
    // of 5, and at value 5 rows 6 to 15 show.
    const int32_t visible = ToInt32(static_cast<double>(Height()) / static_cast<double>(RowHeight));
    const auto rows = static_cast<int32_t>(CellData.size()) - 1;
    if (visible < rows) {
        Scroller->SetMaximum(rows - visible);
    } else {
        Scroller->SetMaximum(0);
        Scroller->SetValue(0);
    }
}

void ListVas::RemoveDouble() {
    // With DClick at 0, the next click is not compared with an earlier one.
    DClick = 0;
    Deref(DTime).SetMode(0);
}

const std::shared_ptr<Picture>& ListVas::tileFor(int32_t row) const {
    // The selected row in single selection, or the anchor in multiple selection, always gets the
    // selected tile.
    if (ListIndex == row) {
        return PicSelected;
    }
    if (SelectionType == 0) {
        return Pic;
    }
    // Element 0 of Multiples is a placeholder, so the search starts at 1.
    for (size_t i = 1; i < Multiples.size(); ++i) {
        if (Multiples[i] == row) {
            return PicSelected;
        }
    }
    return Pic;
}

void ListVas::redraw() {
    if (NoRedraw) {
        return;
    }
    // Only marks the buffer; render builds it once however many redraws come before the next
    // paint.
    redrawOwed = true;
    Refresh(true);
}

void ListVas::render() {
    if (!redrawOwed) {
        return;
    }
    redrawOwed = false;
    int32_t first = 1;
    if (Scroller && Scroller->Value() > 0) {
        // A scroll value of v makes row v + 1 the first one shown.
        first = Scroller->Value() + 1;
    }

    const int32_t W = Width();
    const int32_t H = Height();
    p = NewPicture(W, H, 32);
    if (p) {
        auto g = p->Graphics();
        g->SetForeColor(BorderColor);
        g->DrawRect(0, 0, W, H);

        // Rows wholly below the picture change none of its pixels, so a long list stops there. A
        // text reaches at most a few times its size above its baseline; the margin is generous.
        const double textReach = 3.0 * std::max(static_cast<double>(TextSize), 24.0);
        // Shared by every row and column, so the dotted lines keep one pattern down the whole
        // list.
        int32_t dots = 0;
        const auto last = static_cast<int32_t>(CellData.size()) - 1;
        for (int32_t row = first; row <= last; ++row) {
            const int32_t top = (row - first) * RowHeight;
            if (top >= H && static_cast<double>(top) + TextOffSetTop - textReach >= H) {
                break;
            }
            drawRow(*g, row, top, dots);
        }
    }
}

void ListVas::drawRow(::Graphics& g, int32_t row, int32_t top, int32_t& dots) {
    const int32_t W = Width();
    const ListCell& cell = Deref(CellData[static_cast<size_t>(row)]);
    const auto columns = static_cast<int32_t>(cell.data.size()) - 1;

    // Tiles are drawn for k from 0 to n, one more than the quotient, to cover what remains; W 100
    // with 16-wide tiles draws 7 tiles, reaching x 112.
    const int32_t n = ToInt32(static_cast<double>(W) / static_cast<double>(RowPicWidth));
    const auto& tile = tileFor(row);
    for (int32_t k = 0; k <= n; ++k) {
        g.DrawPicture(tile, k * RowPicWidth, top);
    }

    if (cell.HasPicture) {
        // The row picture is offset by one pixel and cut to the width by the row height.
        g.DrawPicture(cell.RowPicture, 1, top + 1, W, RowHeight, 0, 0, W, RowHeight);
    }

    // In single-column mode only column 1 is drawn, with no column lines.
    if (ColumnCount <= 1) {
        g.SetForeColor(TextColor);
        g.SetTextFont(TextFont);
        g.SetTextSize(TextSize);
        if (columns >= 1) {
            g.DrawString(cell.data[1], TextOffSet, top + TextOffSetTop, 0, false);
        }
        return;
    }

    int32_t x = TextOffSet;
    // A column the row lacks draws no text and leaves x where it is, but its line is still drawn
    // at that x.
    for (int32_t col = 1; col <= ColumnCount; ++col) {
        g.SetForeColor(TextColor);
        g.SetTextFont(TextFont);
        g.SetTextSize(TextSize);
        if (col <= columns) {
            const std::string entry = NthField(ColumnWidths, ",", col);
            int32_t w = 0;
            if (!entry.empty() && entry.back() == '%') {
                // "25%" gives "25" and so a fraction of 0.25; with W 420 and TextOffSet 20, that
                // is 100 pixels.
                const double fraction = Val(::Left(entry, InStr(entry, "%") - 1)) * 0.01;
                w = ToInt32(static_cast<double>(W - TextOffSet) * fraction);
            } else if (entry == "*") {
                // "*" takes everything from the current x to the right edge.
                w = W - x;
            } else {
                w = ToInt32(Val(entry));
            }

            // At 0.65 × TextSize pixels per character, w 78 at size 12 gives a budget of 10, so a
            // 14-character text becomes its first 9 characters plus "..."; a budget of 1 or less
            // leaves only "...".
            const int32_t budget = ToInt32(static_cast<double>(w) / (TextSize * 0.65));
            std::string s = cell.data[static_cast<size_t>(col)];
            if (budget < Len(s)) {
                s = (budget - 1 >= 1 ? ::Left(s, budget - 1) : std::string()) + "...";
            }
            // Every column after the first is indented 5 pixels.
            g.DrawString(s, col == 1 ? x : x + 5, top + TextOffSetTop, 0, false);
            x = x + w;
        }

        if (VerticalLines == 2) {
            // A dot is drawn each time the countdown reaches 0, then the countdown resets to 3:
            // one dot every fourth pixel.
            for (int32_t j = 1; j <= RowHeight; ++j) {
                if (dots == 0) {
                    g.SetForeColor(BorderColor);
                    g.DrawLine(x - 1, top + j, x - 1, top + j);
                    dots = 3;
                } else {
                    dots = dots - 1;
                }
            }
        } else if (VerticalLines == 1) {
            g.SetForeColor(BorderColor);
            g.DrawLine(x - 1, top, x - 1, top + RowHeight);
        }
    }
}

bool ListVas::Event_MouseDown(int32_t /*x*/, int32_t y) {
    auto keep = self(); // a DoubleClicks handler may drop the owner's last reference

    // Single selection keeps no further rows.
    if (SelectionType == 0 && Multiples.size() > 1) {
        Multiples.erase(Multiples.begin() + 1, Multiples.end());
    }

    // With RowHeight 20, y 45 gives row 3; at scroll value 4 it becomes row 7.
    int32_t row = ToInt32(static_cast<double>(y) / static_cast<double>(RowHeight)) + 1;
    if (Scroller && Scroller->Value() > 0) {
        row = row + Scroller->Value();
    }

    if (Keyboard::ShiftKey() && SelectionType == 1) {
        if (ListIndex == 0) {
            ListIndex = row;
        } else {
            // Shift rebuilds the range between the anchor and the clicked row, excluding the
            // anchor: anchor 5 and a click on 2 give 4, 3, 2.
            Multiples.resize(1);
            if (row < ListIndex) {
                for (int32_t i = 1; i <= ListIndex - row; ++i) {
                    Multiples.push_back(ListIndex - i);
                }
            } else {
                for (int32_t i = 1; i <= row - ListIndex; ++i) {
                    Multiples.push_back(ListIndex + i);
                }
            }
        }
    } else if (Keyboard::CommandKey() && SelectionType == 1) {
        if (ListIndex == 0) {
            ListIndex = row;
        } else {
            bool removed = false;
            // Walks backwards so that erasing does not skip an element; every copy of the row is
            // removed.
            for (size_t i = Multiples.size(); i-- > 1;) {
                if (Multiples[i] == row) {
                    Multiples.erase(Multiples.begin() + static_cast<std::ptrdiff_t>(i));
                    removed = true;
                }
            }
            if (removed) {
                if (ListIndex == row) {
                    // The anchor is marked as toggled off.
                    ListIndex = -1;
                }
            } else {
                Multiples.push_back(row);
            }
        }
    } else {
        Multiples.resize(1);
        ListIndex = row;
    }

    // Only clicks on existing rows count toward a double click; a click past the last row leaves
    // DClick and the timer as they were.
    if (row <= static_cast<int32_t>(CellData.size()) - 1) {
        if (DClick != 0) {
            const bool command = Keyboard::CommandKey();
            // Shift is not read when Command is down.
            const bool shift = command ? false : Keyboard::ShiftKey();
            // A second click on the same row within the window fires DoubleClicks; in multiple
            // selection this needs both modifiers up.
            if (row == DClick && Raise.DoubleClicks && (SelectionType == 0 || (!command && !shift))) {
                Raise.DoubleClicks(row);
            }
        }
        // Each click restarts the 500 ms window (stop, then Init) and remembers its row.
        Deref(DTime).SetMode(0);
        DTime->Init(keep);
        DClick = row;
    }

    redraw();
    // The click is always reported as not handled.
    return false;
}
