#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <string>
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

  private:
    void ScanFrom(size_t lineIndex);
    void UpdateBar();
    int VisibleLines() const;

    const std::string* text_;
    std::vector<uint32_t> starts_; // byte offset of each line; CR, LF or CR LF end a line
    bool allSelected_ = false;
    Qt::Alignment align_ = Qt::AlignLeft;
};
