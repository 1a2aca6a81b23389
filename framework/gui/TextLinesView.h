#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "TextLinesView.h is private to framework/gui"
#endif

#include <QAbstractScrollArea>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QTextLayout;

// Private to the gui library: the text of a TextArea kept as lines, with an optional cap on their
// number. Appending costs the bytes appended and dropping the oldest lines costs O(1) a line, both
// amortised: the bytes and the line starts each keep a dead prefix that is compacted once it is
// more than half. Positions are counted from the first byte ever kept, so a position stays on the
// same byte when older lines leave the top. CR, LF and CR LF end a line.
class TextLines {
  public:
    void Assign(std::string_view text);
    void Append(std::string_view more);
    // 0 keeps every line; otherwise the oldest lines leave as soon as there are more.
    void SetMaximumLines(size_t n);
    size_t MaximumLines() const { return max_; }

    // Lines counted as shown: an empty line after the last line break counts too.
    size_t LineCount() const { return starts_.size() - firstLine_; }
    // Positions [begin, end) of line `i` (from 0), without its line break.
    std::pair<uint64_t, uint64_t> Line(size_t i) const;
    uint64_t Begin() const { return origin_ + dead_; }
    uint64_t End() const { return origin_ + bytes_.size(); }
    // Bytes [from, to) of the text kept; both are held to Begin() .. End().
    std::string_view Bytes(uint64_t from, uint64_t to) const;
    std::string Text() const { return std::string(Bytes(Begin(), End())); }
    // Lines that have left the top since the store was made.
    uint64_t Dropped() const { return dropped_; }
    // Bytes copied inside the store since it was made: by appends, by growing and by compacting.
    uint64_t BytesMoved() const { return moved_; }

  private:
    void Trim();
    void Compact();

    std::string bytes_;
    size_t dead_ = 0;     // bytes_[0, dead_) belongs to lines that left the top
    uint64_t origin_ = 0; // position of bytes_[0]
    std::vector<uint64_t> starts_{0};
    size_t firstLine_ = 0; // starts_[0, firstLine_) are lines that left
    size_t max_ = 0;
    uint64_t dropped_ = 0;
    uint64_t moved_ = 0;
};

// Private to the gui library: the view of a read-only TextArea. It shares the control's text and
// lays out only the lines in sight, wrapping those longer than the viewport's width. The scroll bar
// counts lines, and its end shows the last line whole.
class TextLinesView : public QAbstractScrollArea {
  public:
    explicit TextLinesView(std::shared_ptr<TextLines> text);
    ~TextLinesView() override;

    // The text was replaced; or it grew at its end and `dropped` older lines left its top.
    void Reset();
    void Appended(size_t dropped);

    int32_t LineCount() const { return static_cast<int32_t>(text_->LineCount()); }
    // The selection is a range of positions of the text, made with the left button (Shift extends
    // it) or by SelectAll; Copy puts it on the clipboard with LF line breaks.
    void SelectAll();
    void Copy() const;
    void SetAlignment(Qt::Alignment a);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void UpdateBar();
    int LineHeight() const;
    // The width lines are laid out in: the viewport's less the margins.
    int TextWidth() const;
    // Line `line` laid out at the viewport's width; its height in rows of text.
    void LayOut(QTextLayout& layout, int line) const;
    int RowsOf(int line) const;
    bool SurelyOneRow(std::string_view bytes) const;
    // The position nearest to a point of the viewport.
    uint64_t OffsetAt(const QPoint& p) const;

    std::shared_ptr<TextLines> text_;
    uint64_t anchor_ = 0; // the selection runs from anchor_ to caret_, either way
    uint64_t caret_ = 0;
    bool selecting_ = false;
    Qt::Alignment align_ = Qt::AlignLeft;
    // Rows a line takes at the current width, by the line's first position (with its end, as the
    // last line may still grow); cleared on a change of width or font. The bar's end needs the
    // rows of the last screenful at every append.
    mutable std::unordered_map<uint64_t, std::pair<uint64_t, int>> rows_;
    // The font's advance of each ASCII character, made on first use after a change of font.
    mutable std::unique_ptr<std::array<qreal, 128>> advances_;
    mutable qreal slack_ = 0;
};
