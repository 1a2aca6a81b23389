#include "framework/core/Date.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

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
    QDateTime now = QDateTime::currentDateTime();
    totalSeconds_ =
        static_cast<double>(kEpoch.daysTo(now.date())) * 86400.0 + now.time().msecsSinceStartOfDay() / 1000.0;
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
