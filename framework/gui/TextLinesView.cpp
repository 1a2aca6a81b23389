#include "TextLinesView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

TextLinesView::TextLinesView(const std::string* text) : text_(text) {
    Reset();
}

void TextLinesView::Reset() {
    starts_.assign(1, 0);
    allSelected_ = false;
    ScanFrom(0);
}

void TextLinesView::Appended(size_t oldSize) {
    // The last line, and the one before it when the old text ended with CR (a CR LF cut in two),
    // are scanned again.
    size_t from = starts_.size() - 1;
    if (from > 0 && oldSize > 0 && (*text_)[oldSize - 1] == '\r') {
        --from;
    }
    ScanFrom(from);
}

void TextLinesView::ScanFrom(size_t lineIndex) {
    starts_.resize(lineIndex + 1);
    const std::string& t = *text_;
    const size_t n = t.size();
    for (size_t i = starts_.back(); i < n; ++i) {
        const char c = t[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < n && t[i + 1] == '\n') {
                ++i;
            }
            starts_.push_back(static_cast<uint32_t>(i + 1));
        }
    }
    UpdateBar();
    viewport()->update();
}

int TextLinesView::VisibleLines() const {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    return std::max(1, viewport()->height() / lineHeight);
}

void TextLinesView::UpdateBar() {
    QScrollBar* bar = verticalScrollBar();
    const int visible = VisibleLines();
    bar->setRange(0, std::max(0, LineCount() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

void TextLinesView::SelectAll() {
    allSelected_ = true;
    viewport()->update();
}

void TextLinesView::Copy() const {
    if (allSelected_ && QApplication::clipboard()) {
        QApplication::clipboard()->setText(
            QString::fromUtf8(text_->data(), static_cast<qsizetype>(text_->size())));
    }
}

void TextLinesView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), allSelected_ ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p.setPen(allSelected_ ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = std::max(1, fm.lineSpacing());
    const int first = verticalScrollBar()->value();
    const int last = std::min(LineCount(), first + viewport()->height() / lineHeight + 1);
    const int margin = 4;
    const std::string& t = *text_;
    for (int line = first; line < last; ++line) {
        const size_t begin = starts_[static_cast<size_t>(line)];
        size_t end = static_cast<size_t>(line) + 1 < starts_.size() ? starts_[static_cast<size_t>(line) + 1]
                                                                    : t.size();
        while (end > begin && (t[end - 1] == '\n' || t[end - 1] == '\r')) {
            --end;
        }
        const QString s = QString::fromUtf8(t.data() + begin, static_cast<qsizetype>(end - begin));
        const QRect row(margin, (line - first) * lineHeight, viewport()->width() - 2 * margin, lineHeight);
        p.drawText(row, static_cast<int>(Qt::AlignVCenter) | static_cast<int>(align_), s);
    }
}

void TextLinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateBar();
}

void TextLinesView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateBar();
    }
}

void TextLinesView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::Copy) {
        Copy();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}
