#include "framework/gui/TextLinesView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kMargin = 4;

QString FromBytes(const std::string& t, size_t begin, size_t end) {
    return QString::fromUtf8(t.data() + begin, static_cast<qsizetype>(end - begin));
}
} // namespace

TextLinesView::TextLinesView(const std::string* text) : text_(text) {
    viewport()->setCursor(Qt::IBeamCursor);
    Reset();
}

void TextLinesView::Reset() {
    starts_.assign(1, 0);
    anchor_ = caret_ = 0;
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

int TextLinesView::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int TextLinesView::VisibleLines() const {
    return std::max(1, viewport()->height() / LineHeight());
}

void TextLinesView::UpdateBar() {
    QScrollBar* bar = verticalScrollBar();
    const int visible = VisibleLines();
    bar->setRange(0, std::max(0, LineCount() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

std::pair<size_t, size_t> TextLinesView::LineBytes(int line) const {
    const std::string& t = *text_;
    const size_t begin = starts_[static_cast<size_t>(line)];
    size_t end =
        static_cast<size_t>(line) + 1 < starts_.size() ? starts_[static_cast<size_t>(line) + 1] : t.size();
    while (end > begin && (t[end - 1] == '\n' || t[end - 1] == '\r')) {
        --end;
    }
    return {begin, end};
}

int TextLinesView::LineX(const QString& text) const {
    const int room = viewport()->width() - 2 * kMargin;
    const int width = fontMetrics().horizontalAdvance(text);
    if (align_ & Qt::AlignRight) {
        return kMargin + room - width;
    }
    if (align_ & Qt::AlignHCenter) {
        return kMargin + (room - width) / 2;
    }
    return kMargin;
}

size_t TextLinesView::OffsetAt(const QPoint& p) const {
    const int line = verticalScrollBar()->value() + (p.y() < 0 ? -1 : p.y() / LineHeight());
    if (line < 0) {
        return 0;
    }
    if (line >= LineCount()) {
        return text_->size();
    }
    const auto [begin, end] = LineBytes(line);
    const QString s = FromBytes(*text_, begin, end);
    const QFontMetrics fm = fontMetrics();
    const int x = p.x() - LineX(s);
    // The character boundary nearest to x, never inside a surrogate pair.
    int chars = 0;
    int before = 0;
    while (chars < s.size()) {
        const int step = s.at(chars).isHighSurrogate() && chars + 1 < s.size() ? 2 : 1;
        const int after = fm.horizontalAdvance(s.left(chars + step));
        if (x < (before + after) / 2) {
            break;
        }
        chars += step;
        before = after;
    }
    return std::min(end, begin + static_cast<size_t>(s.left(chars).toUtf8().size()));
}

void TextLinesView::SelectAll() {
    anchor_ = 0;
    caret_ = text_->size();
    viewport()->update();
}

void TextLinesView::Copy() const {
    const size_t from = std::min({anchor_, caret_, text_->size()});
    const size_t to = std::min(std::max(anchor_, caret_), text_->size());
    if (from == to || QApplication::clipboard() == nullptr) {
        return;
    }
    QString s = FromBytes(*text_, from, to);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QApplication::clipboard()->setText(s);
}

void TextLinesView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = LineHeight();
    const int first = verticalScrollBar()->value();
    const int last = std::min(LineCount(), first + viewport()->height() / lineHeight + 1);
    const size_t selFrom = std::min(anchor_, caret_);
    const size_t selTo = std::max(anchor_, caret_);
    const std::string& t = *text_;
    for (int line = first; line < last; ++line) {
        const auto [begin, end] = LineBytes(line);
        const QString s = FromBytes(t, begin, end);
        const int top = (line - first) * lineHeight;
        const int baseline = top + (lineHeight - fm.height()) / 2 + fm.ascent();
        int x = LineX(s);
        // The line in up to three pieces: before, inside and after the selection.
        const size_t cut1 = std::clamp(selFrom, begin, end);
        const size_t cut2 = std::clamp(selTo, begin, end);
        const QString pieces[3] = {FromBytes(t, begin, cut1), FromBytes(t, cut1, cut2),
                                   FromBytes(t, cut2, end)};
        for (int i = 0; i < 3; ++i) {
            const int w = fm.horizontalAdvance(pieces[i]);
            // A selection that runs on past the line's end shows a space's width of its line break.
            const bool breakSelected = i == 1 && selFrom <= end && selTo > end && selFrom < selTo;
            const int marked = w + (breakSelected ? fm.horizontalAdvance(QLatin1Char(' ')) : 0);
            if (i == 1 && marked > 0) {
                p.fillRect(QRect(x, top, marked, lineHeight), pal.color(QPalette::Highlight));
            }
            p.setPen(i == 1 ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
            p.drawText(QPoint(x, baseline), pieces[i]);
            x += w;
        }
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

void TextLinesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // the right button opens the window's menus
        return;
    }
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
