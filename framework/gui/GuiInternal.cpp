/*
 * Converts the program's byte strings to Qt text and builds fonts. Links Qt widgets back to
 * framework objects through raw pointers stored as widget properties. Tracks the modifiers of the
 * key event being handled and the widget menu commands act on. Key events become the one-character
 * codes the program reads; widgets are disposed of by deferred deletion.
 */
#include "framework/gui/GuiInternal.h"

#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/WindowImpl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QStringDecoder>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace {
// The code point of the well-formed UTF-8 sequence at s[i] and its length in bytes; length 0 when
// the bytes there are not one (overlong forms, surrogates and code points past U+10FFFF included).
std::pair<char32_t, size_t> Utf8At(const std::string& s, size_t i) {
    // Lead bytes 0xC0, 0xC1 and from 0xF5 fall outside every range, which also rules out two-byte
    // overlong forms. For C3 A9, c starts at 3 and the loop gives (3 << 6) | 0x29 = 0xE9, length
    // 2.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        least = 0x10000;
    }
    if (length == 0 || i + length > s.size()) {
        return {0, 0};
    }
    for (size_t k = 1; k < length; ++k) {
        const auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            return {0, 0};
        }
        c = (c << 6) | (n & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {0, 0};
    }
    return {c, length};
}
} // namespace

QString ToQ(const std::string& s) {
    // Strict decoding first; only on an error is the string rebuilt byte by byte. In "Caf\xE9" the
    // lone 0xE9 needs three bytes but one remains, so Utf8At gives length 0 and it is added as
    // Latin-1 é.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString q = utf8.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    if (!utf8.hasError()) {
        return q;
    }
    q.clear();
    q.reserve(static_cast<qsizetype>(s.size()));
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            q += QChar(b);
            ++i;
        } else if (const auto [c, length] = Utf8At(s, i); length > 0) {
            q += QChar::fromUcs4(c);
            i += length;
        } else {
            q += QChar(b); // Latin-1
            ++i;
        }
    }
    return q;
}

QString ToQLines(const std::string& s) {
    QString q = ToQ(s);
    // CR LF is replaced before lone CR, or each CR LF would become two breaks.
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return q;
}

QFont MakeFont(const std::string& name, int32_t size, bool bold, bool italic, bool underline) {
    QFont f = QApplication::font();
    // Both system names keep the application font's family.
    if (!name.empty() && name != "System" && name != "SmallSystem") {
        f.setFamilies({ToQ(name)});
        f.setStyleHint(QFont::SansSerif);
    }
    if (size > 0) {
        // Sizes are pixels, as the layouts were drawn at 72 dots per inch.
        f.setPixelSize(size);
    }
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

namespace {
const char* const kControlTag = "vellisk_control";
const char* const kWindowTag = "vellisk_window";
int currentModifiers = -1;
} // namespace

void TagWidget(QWidget* w, RectControl* control) {
    // Stored as an integer property; the widget does not own the object.
    w->setProperty(kControlTag, QVariant::fromValue(reinterpret_cast<quintptr>(control)));
}

RectControl* ControlOfWidget(const QWidget* w) {
    const QVariant v = w->property(kControlTag);
    return v.isValid() ? reinterpret_cast<RectControl*>(v.value<quintptr>()) : nullptr;
}

void TagWindowWidget(QWidget* w, Window* window) {
    w->setProperty(kWindowTag, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
}

Window* WindowOfWidget(const QWidget* w) {
    if (w == nullptr) {
        return nullptr;
    }
    // The window tag sits on the top-level widget, so any child finds its window through window().
    const QWidget* top = w->window();
    const QVariant v = top->property(kWindowTag);
    return v.isValid() ? reinterpret_cast<Window*>(v.value<quintptr>()) : nullptr;
}

std::string KeyEventText(const QKeyEvent& e) {
    const int key = e.key();
    switch (key) {
    case Qt::Key_Return:
        return "\r";
    case Qt::Key_Enter:
        return std::string(1, '\x03');
    case Qt::Key_Escape:
        return std::string(1, '\x1b');
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return "\t";
    case Qt::Key_Backspace:
        return std::string(1, '\x08');
    case Qt::Key_Delete:
        return std::string(1, '\x7f');
    case Qt::Key_Left:
        return std::string(1, '\x1c');
    case Qt::Key_Right:
        return std::string(1, '\x1d');
    case Qt::Key_Up:
        return std::string(1, '\x1e');
    case Qt::Key_Down:
        return std::string(1, '\x1f');
    case Qt::Key_Home:
        return std::string(1, '\x01');
    case Qt::Key_End:
        return std::string(1, '\x04');
    case Qt::Key_PageUp:
        return std::string(1, '\x0b');
    case Qt::Key_PageDown:
        return std::string(1, '\x0c');
    default:
        break;
    }
    const QString text = e.text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f) {
        return FromQ(text);
    }
    // With Ctrl held the event's text is a control character; the key code still names the key.
    if (key >= 0x20 && key <= 0xff) {
        // Qt's letter key codes are upper case, so a letter is lowered unless Shift is held:
        // Ctrl+A gives "a", Ctrl+Shift+A gives "A".
        QChar c(key);
        if (c.isLetter() && !(e.modifiers() & Qt::ShiftModifier)) {
            c = c.toLower();
        }
        return FromQ(QString(c));
    }
    return {};
}

// Saving the outer value lets nested scopes restore it.
KeyModifierScope::KeyModifierScope(int qtModifiers) : saved(currentModifiers) {
    currentModifiers = qtModifiers;
}
KeyModifierScope::~KeyModifierScope() {
    currentModifiers = saved;
}
int CurrentKeyEventModifiers() {
    return currentModifiers;
}

namespace {
// A QPointer becomes null when its widget is destroyed, so a destroyed routed widget is never
// returned.
QPointer<QWidget> routedKeyWidget;
}

void SetRoutedKeyWidget(QWidget* w) {
    routedKeyWidget = w;
}

QWidget* CommandFocusWidget() {
    if (routedKeyWidget) {
        return routedKeyWidget;
    }
    if (QWidget* a = QApplication::activeWindow();
        a != nullptr && a->isVisible() && a->focusWidget() != nullptr) {
        return a->focusWidget();
    }
    // No window is active (the headless platform activates none): the newest shown window's.
    const auto windows = OpenWindows();
    // OpenWindows is walked from its end, taking the first visible window with a focused widget.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QWidget* top = (*it)->Internal().widget;
        if (top != nullptr && top->isVisible() && top->focusWidget() != nullptr) {
            return top->focusWidget();
        }
    }
    return nullptr;
}

void DisposeWidget(QWidget* w) {
    if (w == nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    // Detaching keeps the parent's deletion from destroying it first; deleteLater waits for the
    // event loop, so a widget can be disposed of inside its own handler.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}
