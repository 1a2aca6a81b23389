#pragma once

#include "framework/gui/Canvas.h"
#include "framework/gui/Color.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DTimer;
class Graphics;
class ListCell;
class Picture;
class ScrollBar;

// An owner-drawn, multi-column list: rows of cell texts painted into a back buffer of the control's
// size, scrolled by an optional scroll bar, with single or multiple selection and a double click of
// its own. Row numbers count from 1; the arrays keep an empty element 0.
class ListVas : public Canvas {
  public:
    ListVas();
    ~ListVas() override;

    // Events the list raises to its owner; an event with no handler does nothing.
    struct Events {
        std::function<void(int32_t row)> DoubleClicks;
        std::function<void()> OnOpen;
    } Raise;

    void Event_Open() override;
    void Event_Paint(::Graphics& g) override;
    // Selection and double click; always false.
    bool Event_MouseDown(int32_t x, int32_t y) override;

    void AddRow(const std::string& text);
    // Sets a cell of an existing row; a column the row does not have appends the text as its next column.
    void Cell(const std::string& text, int32_t row, int32_t column);
    // The same on a row the caller holds (one of CellData's), without looking for its number.
    void Cell(const std::string& text, ListCell& row, int32_t column);
    // Rebuilds the back buffer from the rows and repaints; nothing while NoRedraw is true. The buffer
    // is made when it is next shown (or asked for), so redraws that no paint sees in between cost once.
    void redraw();
    void DeleteRow(int32_t row);
    // Deletes a row the caller holds, wherever it now stands; a row not in the list is left alone.
    void DeleteRow(const ListCell& row);
    // Closes the double-click window.
    void RemoveDouble();
    void InitScroller(const std::shared_ptr<ScrollBar>& bar);
    // Fits the scroll bar's Maximum to the rows that do not fit.
    void CheckRange();
    void DeleteAllRows();
    // Gives a row a picture behind its texts (nil takes it away).
    void RowPicture(int32_t row, const std::shared_ptr<Picture>& picture);

    // Accepts NoRedraw, BorderColor, TextColor, TextSize and TextFont from the window's property list.
    bool SetProperty(const std::string& name, const PropertyValue& value) override;

    int32_t LastIndex = 0;
    // Single selection: the selected row; multiple: the anchor. 0 none, -1 anchor toggled off.
    int32_t ListIndex = 0;
    std::vector<std::shared_ptr<ListCell>> CellData{nullptr};
    std::shared_ptr<ScrollBar> Scroller;
    std::string TextFont;
    int32_t TextSize = 0;
    Color TextColor;
    Color BorderColor;
    int32_t ColumnCount = 0;
    // One entry per column: "25%" of the width right of the first text, "*" the rest, else pixels.
    std::string ColumnWidths;
    // 0 single selection, 1 multiple selection.
    int32_t SelectionType = 0;
    // The further selected rows in multiple selection, from element 1.
    std::vector<int32_t> Multiples{0};
    // 1 solid column lines, 2 dotted, else none.
    int32_t VerticalLines = 0;
    std::shared_ptr<Picture> Pic;
    std::shared_ptr<Picture> PicSelected;
    bool NoRedraw = false;

    // The row geometry Event_Open works out from the font and the pictures (a caller may set another
    // row height, as a font of that height would give).
    int32_t RowHeight = 0;
    int32_t RowPicWidth = 0;
    int32_t TextOffSetTop = 0;
    int32_t TextOffSet = 0;
    // The double click's own: clicks counted in the current window, and the timer that closes it.
    int32_t DClick = 0;
    std::shared_ptr<DTimer> DTime;

    // The back buffer as the next paint shows it: a redraw owed is made first.
    std::shared_ptr<Picture> Buffer() {
        render();
        return p;
    }

  private:
    // Makes the back buffer a redraw asked for, if one is owed.
    void render();
    void drawRow(::Graphics& g, int32_t row, int32_t top, int32_t& dots);
    const std::shared_ptr<Picture>& tileFor(int32_t row) const;
    std::shared_ptr<ListVas> self();

    std::shared_ptr<Picture> p;
    bool redrawOwed = false;
};
