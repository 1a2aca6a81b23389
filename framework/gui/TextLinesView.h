#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "TextLinesView.h is private to framework/gui"
#endif

#include <QAbstractScrollArea>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Private to the gui library: the view of a read-only TextArea. It reads the control's own text
// (one copy of it) and keeps only where each line starts, painting just the lines in sight, so a
// long log costs about its text and four bytes a line. The scroll bar counts lines.
class TextLinesView : public QAbstractScrollArea {
  public:
    explicit TextLinesView(const std::string* text);

    // The text was replaced, or grew at its end from `oldSize` bytes.
    void Reset();
    void Appended(size_t oldSize);

    int32_t LineCount() const { return static_cast<int32_t>(starts_.size()); }
    // The selection is a range of bytes of the text, made with the left button (Shift extends it)
    // or by SelectAll; Copy puts it on the clipboard with LF line breaks.
    void SelectAll();
    void Copy() const;
    void SetAlignment(Qt::Alignment a) {
        align_ = a;
        viewport()->update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ScanFrom(size_t lineIndex);
    void UpdateBar();
    int VisibleLines() const;
    int LineHeight() const;
    // Bytes [begin, end) of a line, without its line break.
    std::pair<size_t, size_t> LineBytes(int line) const;
    // x where a line's text starts, by the alignment.
    int LineX(const QString& text) const;
    // The byte offset nearest to a point of the viewport.
    size_t OffsetAt(const QPoint& p) const;

    const std::string* text_;
    std::vector<uint32_t> starts_; // byte offset of each line; CR, LF or CR LF end a line
    size_t anchor_ = 0;            // the selection runs from anchor_ to caret_, either way
    size_t caret_ = 0;
    bool selecting_ = false;
    Qt::Alignment align_ = Qt::AlignLeft;
};
