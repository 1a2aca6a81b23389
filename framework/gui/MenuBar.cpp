/*
 * Matches typed keys against menu item shortcuts, runs menu enabling and records right-click menus
 * for tests. FindShortcut upper-cases the key and searches the whole item tree depth first,
 * parsing each item's shortcut text again on every search. EnableItems enables AutoEnable items
 * before the application's EnableMenuItems runs. RecordPopup consults a flag set through
 * SetPopupRecording and appends to a list that RecordedPopups reads and ClearRecordedPopups
 * empties.
 */
#include "framework/gui/MenuBar.h"

#include "framework/gui/GuiApplication.h"
#include "framework/gui/GuiInternal.h"

#include <QString>

namespace {

struct Shortcut {
    QString key; // upper case character or key name
    bool shift = false, command = false, option = false;
    bool valid = false;
};

// "Cmd+Q", "Shift+Cmd+X", "Opt+Cmd+," ...; the last part is the key.
Shortcut Parse(const std::string& text) {
    Shortcut s;
    if (text.empty()) {
        return s;
    }
    QString rest = ToQ(text);
    for (;;) {
        const int plus = rest.indexOf(QLatin1Char('+'));
        // A '+' at the start or at the end is part of the key, not a separator: "Cmd++" gives
        // command with key "+".
        if (plus <= 0 || plus == rest.size() - 1) {
            break;
        }
        const QString part = rest.left(plus).toLower();
        if (part == QLatin1String("cmd") || part == QLatin1String("ctrl") ||
            part == QLatin1String("command")) {
            s.command = true;
        } else if (part == QLatin1String("shift")) {
            s.shift = true;
        } else if (part == QLatin1String("opt") || part == QLatin1String("alt") ||
                   part == QLatin1String("option")) {
            s.option = true;
        } else {
            // An unknown prefix ends the parsing and the rest, plus signs included, becomes the
            // key, so "Foo+X" has key "FOO+X".
            break;
        }
        rest = rest.mid(plus + 1);
    }
    s.key = rest.toUpper();
    s.valid = !s.key.isEmpty();
    return s;
}

std::shared_ptr<MenuItem> Find(const std::shared_ptr<MenuItem>& item, const QString& key, bool shift,
                               bool command, bool option) {
    // Each child is checked and then searched below before its next sibling, so the first match in
    // that order wins.
    for (int32_t i = 0; i < item->Count(); ++i) {
        auto c = item->Item(i);
        if (!c->IsSeparator()) {
            const Shortcut s = Parse(c->KeyboardShortcut());
            const bool isLetter = s.key.size() == 1 && s.key.at(0).isLetter();
            // Shift must match for letters; punctuation may need Shift on some keyboards.
            if (s.valid && s.key == key && s.command == command && s.option == option &&
                (s.shift == shift || (!isLetter && !s.shift))) {
                return c;
            }
        }
        if (auto found = Find(c, key, shift, command, option)) {
            return found;
        }
    }
    return nullptr;
}

bool popupRecording = false;
std::vector<std::vector<std::string>>& Popups() {
    static std::vector<std::vector<std::string>> popups;
    return popups;
}

void EnableAll(const std::shared_ptr<MenuItem>& item) {
    for (int32_t i = 0; i < item->Count(); ++i) {
        auto c = item->Item(i);
        // Items with AutoEnable off keep the state they have, and the descent continues below them
        // either way.
        if (c->AutoEnable()) {
            c->SetEnabled(true);
        }
        EnableAll(c);
    }
}

} // namespace

MenuBar::MenuBar() {
    GuiSetUp();
}
MenuBar::~MenuBar() = default;

std::shared_ptr<MenuItem> MenuBar::FindShortcut(const std::string& key, bool shift, bool command,
                                                bool option) {
    if (key.empty()) {
        return nullptr;
    }
    return Find(shared_from_this(), ToQ(key).toUpper(), shift, command, option);
}

void MenuBar::EnableItems() {
    EnableAll(shared_from_this());
    // The application's handler runs after every AutoEnable item is enabled, so it sees them all
    // enabled and can disable those that do not apply.
    if (auto app = GetGuiAppObject()) {
        app->Event_EnableMenuItems();
    }
}

void MenuBar::SetPopupRecording(bool on) {
    popupRecording = on;
}
const std::vector<std::vector<std::string>>& MenuBar::RecordedPopups() {
    return Popups();
}
void MenuBar::ClearRecordedPopups() {
    Popups().clear();
}

// Returns true when recording took the popup in place of showing it; only the top-level captions
// (the menus) are kept, one list per popup.
bool RecordPopup(const MenuBar& bar) {
    if (!popupRecording) {
        return false;
    }
    std::vector<std::string> captions;
    for (int32_t i = 0; i < bar.Count(); ++i) {
        captions.push_back(bar.Item(i)->Text());
    }
    Popups().push_back(std::move(captions));
    return true;
}
