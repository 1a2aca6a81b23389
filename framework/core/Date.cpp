#include "framework/core/Date.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <limits>

// TotalSeconds counts local wall-clock seconds, so the calendar fields follow from it by plain
// arithmetic, whatever the time zone.
namespace {

const QDate kEpoch(1904, 1, 1);

struct Parts {
    QDate date;
    QTime time;
};

Parts Split(double totalSeconds) {
    double days = std::floor(totalSeconds / 86400.0);
    double rest = totalSeconds - days * 86400.0;
    auto msecs = static_cast<int>(std::floor(rest * 1000.0));
    if (msecs >= 86400000) {
        msecs = 86399999;
    }
    return {kEpoch.addDays(static_cast<qint64>(days)), QTime::fromMSecsSinceStartOfDay(msecs)};
}

} // namespace

Date::Date() {
    // The local time of a whole second is asked of the system (which looks at its zone file each
    // time) once: the log stamps thousands of connections a second.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local double localAtSecond = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 s = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    if (s != second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(s);
        localAtSecond = static_cast<double>(kEpoch.daysTo(local.date())) * 86400.0 +
                        local.time().msecsSinceStartOfDay() / 1000.0;
        second = s;
    }
    totalSeconds_ = localAtSecond + static_cast<double>(ms - s * 1000) / 1000.0;
}

std::string Date::ShortDate() const {
    return QLocale::system().toString(Split(totalSeconds_).date, QLocale::ShortFormat).toStdString();
}

std::string Date::ShortTime() const {
    return QLocale::system().toString(Split(totalSeconds_).time, QLocale::ShortFormat).toStdString();
}

double Date::TotalSeconds() const {
    return totalSeconds_;
}

void Date::SetTotalSeconds(double seconds) {
    totalSeconds_ = seconds;
}

int32_t Date::Year() const {
    return Split(totalSeconds_).date.year();
}
int32_t Date::Month() const {
    return Split(totalSeconds_).date.month();
}
int32_t Date::Day() const {
    return Split(totalSeconds_).date.day();
}
int32_t Date::Hour() const {
    return Split(totalSeconds_).time.hour();
}
int32_t Date::Minute() const {
    return Split(totalSeconds_).time.minute();
}
int32_t Date::Second() const {
    return Split(totalSeconds_).time.second();
}
