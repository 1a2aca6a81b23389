/*
 * Keeps a read-only TextArea's text as one byte string plus an array of line start positions, and
 * draws it in a scroll area. TextLines::Assign and Append find line breaks as bytes arrive, Trim
 * drops lines over the cap by advancing firstLine_, and Compact erases the dead prefixes once they
 * pass half. The view reads lines through Line and Bytes, counts each line's rows through RowsOf
 * (a cache with a fast path for plain ASCII), and UpdateBar sizes the line-counting scroll bar
 * from the rows of the last screenful. Reset follows Assign and Appended follows Append so the bar
 * and scroll position keep up.
 */
#include "framework/gui/TextLinesView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cassert>

void TextLines::Assign(std::string_view text) {
    // Example: old text at positions 0 to 10 gives the new text positions from 10, and Bytes
    // clamps any older position up to Begin().
    origin_ = End(); // positions of the old text never name a byte of the new one
    bytes_.assign(text);
    moved_ += text.size();
    dead_ = 0;
    starts_.assign(1, origin_);
    firstLine_ = 0;
    const std::string_view all = bytes_;
    for (size_t i = 0; i < all.size(); ++i) {
        // A CR LF pair is stepped over to its LF so it ends a single line: for "a\r\nb" the starts
        // are origin and origin + 3.
        if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') {
            ++i;
        }
        if (all[i] == '\n' || all[i] == '\r') {
            starts_.push_back(origin_ + i + 1);
        }
    }
    Trim();
}

void TextLines::Append(std::string_view more) {
    if (more.empty()) {
        return;
    }
    const uint64_t at = End();
    // Whether the last kept byte is a CR; the size test keeps a store holding only dead bytes from
    // reading one of them.
    const bool afterCr = bytes_.size() > dead_ && bytes_.back() == '\r';
    const size_t capacity = bytes_.capacity();
    const size_t had = bytes_.size();
    bytes_.append(more);
    // When the append reallocated, the bytes already held, dead ones included, were copied as
    // well, so they count toward BytesMoved.
    moved_ += more.size() + (bytes_.capacity() != capacity ? had : 0);
    for (size_t i = 0; i < more.size(); ++i) {
        const char c = more[i];
        // Example: "a\r" then "\nb": the CR already pushed start 2, the LF moves it to 3, so the
        // pair still ends one line.
        if (c == '\n' && i == 0 && afterCr) {
            starts_.back() = at + 1; // the second half of a CR LF cut in two
        } else if (c == '\r' && i + 1 < more.size() && more[i + 1] == '\n') {
            // The pre-increment steps onto the LF so the next line starts after both bytes.
            starts_.push_back(at + ++i + 1);
        } else if (c == '\n' || c == '\r') {
            starts_.push_back(at + i + 1);
        }
    }
    Trim();
}

void TextLines::SetMaximumLines(size_t n) {
    // Lowering the cap drops the excess at once; raising it brings no dropped line back.
    max_ = n;
    Trim();
}

std::pair<uint64_t, uint64_t> TextLines::Line(size_t i) const {
    // i counts from the first kept line and is not checked, so it must be below LineCount().
    const size_t k = firstLine_ + i;
    const uint64_t begin = starts_[k];
    uint64_t end = k + 1 < starts_.size() ? starts_[k + 1] : End();
    // Only the line's own break can be stripped, since any earlier CR or LF would have ended the
    // line: "ab\r\n" gives [begin, begin + 2).
    while (end > begin && (bytes_[end - 1 - origin_] == '\n' || bytes_[end - 1 - origin_] == '\r')) {
        --end;
    }
    return {begin, end};
}

std::string_view TextLines::Bytes(uint64_t from, uint64_t to) const {
    // Positions of lines gone from the top clamp to Begin() and those past the end to End(); to is
    // held at least at from, so the length is never negative.
    from = std::clamp(from, Begin(), End());
    to = std::clamp(to, from, End());
    return std::string_view(bytes_).substr(from - origin_, to - from);
}

void TextLines::Trim() {
    // With no cap nothing is dropped, and dead_ and the storage stay as they are.
    if (max_ == 0) {
        return;
    }
    // An empty line after the last line break is where the next line will go, not a line kept.
    const bool openEnd = starts_.back() == End();
    // Example: cap 2 and "a\nb\nc\n" has starts 0, 2, 4, 6 with End 6; the open end discounts one,
    // so 3 lines exceed 2, firstLine_ becomes 1 and "b\nc\n" is kept.
    while (LineCount() - (openEnd ? 1 : 0) > max_) {
        ++firstLine_;
        ++dropped_;
    }
    // Lines leave only by moving firstLine_, so the dead byte prefix is recomputed from the new
    // first start.
    dead_ = starts_[firstLine_] - origin_;
    Compact();
}

void TextLines::Compact() {
    // Erasing only once the dead part passes half the string copies each byte a bounded number of
    // times on average; origin_ rises by what was erased so every position stays on its byte.
    if (dead_ > bytes_.size() / 2) {
        bytes_.erase(0, dead_);
        moved_ += bytes_.size();
        origin_ += dead_;
        dead_ = 0;
    }
    // The line starts follow the same half rule; each start moved costs eight bytes in BytesMoved.
    if (firstLine_ > starts_.size() / 2) {
        starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(firstLine_));
        moved_ += starts_.size() * sizeof(uint64_t);
        firstLine_ = 0;
    }
    // After compaction the first kept start still equals Begin() and no start lies past End().
    assert(starts_[firstLine_] == Begin() && starts_.back() <= End());
}

namespace {
constexpr int kMargin = 4;

// Kept bytes are read as UTF-8; drawing, hit testing and the selection's character offsets all go
// through this one conversion.
QString FromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

TextLinesView::TextLinesView(std::shared_ptr<TextLines> text) : text_(std::move(text)) {
    viewport()->setCursor(Qt::IBeamCursor);
    Reset();
}

TextLinesView::~TextLinesView() = default;

void TextLinesView::Reset() {
    // The new text's positions all lie past the old ones, so the selection becomes an empty one at
    // the start and every cached row count goes.
    anchor_ = caret_ = text_->Begin();
    rows_.clear();
    UpdateBar();
    viewport()->update();
}

void TextLinesView::Appended(size_t dropped) {
    // Past 4096 cached lines the whole cache is dropped; UpdateBar below lays out again only what
    // it needs.
    if (rows_.size() > 4096) {
        rows_.clear(); // most are lines long gone from the end
    }
    // Lines that left the top take the scroll position with them, so the lines in sight stay.
    QScrollBar* bar = verticalScrollBar();
    const int keep = std::max(0, bar->value() - static_cast<int>(dropped));
    UpdateBar();
    bar->setValue(keep);
    viewport()->update();
}

void TextLinesView::SetAlignment(Qt::Alignment a) {
    align_ = a;
    viewport()->update();
}

int TextLinesView::LineHeight() const {
    // At least 1, so UpdateBar's division and the row stepping never see zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int TextLinesView::TextWidth() const {
    return std::max(1, viewport()->width() - 2 * kMargin);
}

void TextLinesView::LayOut(QTextLayout& layout, int line) const {
    const auto [begin, end] = text_->Line(static_cast<size_t>(line));
    layout.setText(FromBytes(text_->Bytes(begin, end)));
    layout.setFont(font());
    QTextOption option(align_);
    // Words wider than the line are broken anywhere, so every row fits the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = TextWidth();
    const int lineHeight = LineHeight();
    int y = 0;
    layout.beginLayout();
    // Rows are stacked at whole line heights, the same step paintEvent and OffsetAt use to find
    // them.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += lineHeight;
    }
    layout.endLayout();
}

bool TextLinesView::SurelyOneRow(std::string_view bytes) const {
    // Plain ASCII whose advances add up to well within the width fits on one row without being laid
    // out: laying out costs far more than the sum, and the log's lines are nearly all such lines. The
    // slack covers what kerning may add; anything else is laid out.
    if (!advances_) {
        // The table is built once per font and reset by changeEvent when the font changes.
        const QFontMetricsF metrics(font());
        advances_ = std::make_unique<std::array<qreal, 128>>();
        for (int c = 0; c < 128; ++c) {
            (*advances_)[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
        }
        // Example: a width of 400 and an average width of 7 give slack 14, so ASCII runs up to 386
        // wide count as one row.
        slack_ = 2 * metrics.averageCharWidth();
    }
    const qreal width = TextWidth() - slack_;
    qreal used = 0;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        // Control bytes, tab included, and every non-ASCII byte send the line to full layout.
        if (code < 32 || code >= 128) {
            return false;
        }
        used += (*advances_)[code];
        if (used > width) {
            return false;
        }
    }
    return true;
}

int TextLinesView::RowsOf(int line) const {
    const auto [begin, end] = text_->Line(static_cast<size_t>(line));
    // The fast path is not cached, so the cache holds only lines that needed a layout; an empty
    // line counts as one row here.
    if (SurelyOneRow(text_->Bytes(begin, end))) {
        return 1;
    }
    const auto found = rows_.find(begin);
    // The cached end must match: the last line may have grown by an append since it was laid out,
    // and then it is laid out again.
    if (found != rows_.end() && found->second.first == end) {
        return found->second.second;
    }
    QTextLayout layout;
    LayOut(layout, line);
    const int rows = std::max(1, layout.lineCount());
    rows_[begin] = {end, rows};
    return rows;
}

void TextLinesView::UpdateBar() {
    // The bar ends where the last lines fill the viewport.
    const int room = std::max(1, viewport()->height() / LineHeight());
    const int n = LineCount();
    int first = n;
    for (int used = 0; first > 0;) {
        const int rows = RowsOf(first - 1);
        if (used + rows > room) {
            break;
        }
        used += rows;
        --first;
    }
    // With no lines first stays 0 and the range is 0 to 0.
    if (first == n && n > 0) {
        first = n - 1; // a last line taller than the viewport shows from its top
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, first);
    // The page step takes room rows as lines, so a page is exact only when lines take one row
    // each.
    bar->setPageStep(room);
    bar->setSingleStep(1);
}

uint64_t TextLinesView::OffsetAt(const QPoint& p) const {
    const int first = verticalScrollBar()->value();
    // A point above the viewport maps to the start of the line before the first shown, so dragging
    // upward extends the selection one line ahead of the scroll.
    if (p.y() < 0) {
        return first > 0 ? text_->Line(static_cast<size_t>(first - 1)).first : text_->Begin();
    }
    const int lineHeight = LineHeight();
    int top = 0;
    // Each line from the top is laid out again rather than read from the rows cache, since the
    // rows' character positions are needed.
    for (int line = first; line < LineCount(); ++line) {
        QTextLayout layout;
        LayOut(layout, line);
        const int rows = std::max(1, layout.lineCount());
        if (p.y() < top + rows * lineHeight) {
            const auto [begin, end] = text_->Line(static_cast<size_t>(line));
            if (layout.lineCount() == 0) {
                return begin;
            }
            // A point below the last row of a wrapped line falls into that last row.
            const QTextLine row = layout.lineAt(std::min(rows - 1, (p.y() - top) / lineHeight));
            // The character index becomes a byte count by encoding the prefix back to UTF-8, and
            // the result is held at the line's end.
            const int chars = row.xToCursor(p.x() - kMargin);
            const qsizetype bytes = layout.text().left(chars).toUtf8().size();
            return std::min(end, begin + static_cast<uint64_t>(bytes));
        }
        top += rows * lineHeight;
    }
    // A point below every line is the end of the text.
    return text_->End();
}

void TextLinesView::SelectAll() {
    anchor_ = text_->Begin();
    caret_ = text_->End();
    viewport()->update();
}

void TextLinesView::Copy() const {
    const std::string_view bytes = text_->Bytes(std::min(anchor_, caret_), std::max(anchor_, caret_));
    if (bytes.empty() || QApplication::clipboard() == nullptr) {
        return;
    }
    QString s = FromBytes(bytes);
    // CR LF is replaced first; replacing lone CRs first would turn each pair into two LFs.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QApplication::clipboard()->setText(s);
}

void TextLinesView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Text));
    const int lineHeight = LineHeight();
    const uint64_t selFrom = std::min(anchor_, caret_);
    const uint64_t selTo = std::max(anchor_, caret_);
    QTextCharFormat selected;
    selected.setBackground(pal.color(QPalette::Highlight));
    selected.setForeground(pal.color(QPalette::HighlightedText));
    int top = 0;
    // Lines are drawn from the scroll value until one would start below the viewport.
    for (int line = verticalScrollBar()->value(); line < LineCount() && top < viewport()->height(); ++line) {
        const auto [begin, end] = text_->Line(static_cast<size_t>(line));
        QTextLayout layout;
        LayOut(layout, line);
        QList<QTextLayout::FormatRange> ranges;
        // A selection starting exactly at the line's end still counts, so its line break shows
        // highlighted.
        if (selFrom < selTo && selFrom <= end && selTo > begin) {
            const uint64_t cut1 = std::clamp(selFrom, begin, end);
            const uint64_t cut2 = std::clamp(selTo, begin, end);
            // Byte positions become QString offsets by decoding the bytes before each cut.
            const auto start = static_cast<int>(FromBytes(text_->Bytes(begin, cut1)).size());
            const auto length = static_cast<int>(FromBytes(text_->Bytes(cut1, cut2)).size());
            ranges.append({start, length, selected});
            // A selection that runs on past the line's end shows a space's width of its line break.
            if (selTo > end && layout.lineCount() > 0) {
                const QTextLine last = layout.lineAt(layout.lineCount() - 1);
                const qreal x = kMargin + last.x() + last.naturalTextWidth();
                const int y = top + static_cast<int>(last.y());
                p.fillRect(QRectF(x, y, fontMetrics().horizontalAdvance(QLatin1Char(' ')), lineHeight),
                           pal.color(QPalette::Highlight));
            }
        }
        layout.draw(&p, QPointF(kMargin, top), ranges);
        // Each line advances by its rows, at least one, as RowsOf counts them.
        top += std::max(1, layout.lineCount()) * lineHeight;
    }
}

void TextLinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Row counts depend on the width, so every cached count goes.
    rows_.clear();
    UpdateBar();
}

void TextLinesView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rows_.clear();
        // Both the row counts and the ASCII advances depend on the font.
        advances_.reset();
        UpdateBar();
    }
}

void TextLinesView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::Copy) {
        Copy();
    } else {
        // Other keys, such as page and arrow keys, go to the scroll area.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextLinesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // the right button opens the window's menus
        return;
    }
    // Without Shift the click starts an empty selection at the point; with Shift the anchor stays
    // and the selection runs to the point.
    caret_ = OffsetAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = caret_;
    }
    selecting_ = true;
    viewport()->update();
}

void TextLinesView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls a line at a time.
    QScrollBar* bar = verticalScrollBar();
    // Scrolling before OffsetAt makes the edge point map against the new first line.
    if (pos.y() < 0) {
        bar->setValue(bar->value() - 1);
    } else if (pos.y() >= viewport()->height()) {
        bar->setValue(bar->value() + 1);
    }
    caret_ = OffsetAt(pos);
    viewport()->update();
}

void TextLinesView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
    }
}
