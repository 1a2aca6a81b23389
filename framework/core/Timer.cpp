#include "framework/core/Timer.h"

#include "framework/core/Runtime.h"

#include <QCoreApplication>
#include <QTimer>

struct Timer::Impl {
    QTimer* timer = new QTimer;
    int32_t period = 1000;
    int32_t mode = 0;
};

Timer::Timer() : d(std::make_unique<Impl>()) {
    QObject::connect(d->timer, &QTimer::timeout, d->timer, [this] {
        // Holds the timer while its handler runs, so the handler may drop the last reference.
        auto keep = weak_from_this().lock();
        if (d->mode == 1) {
            d->mode = 0;
            d->timer->stop();
        }
        RaiseEvent([this] { Event_Action(); });
    });
}

Timer::~Timer() {
    d->timer->stop();
    QObject::disconnect(d->timer, nullptr, nullptr, nullptr);
    // The last reference may go inside the timer's own timeout signal: let the loop delete it.
    if (QCoreApplication::instance()) {
        d->timer->deleteLater();
    } else {
        delete d->timer;
    }
}

int32_t Timer::Period() const {
    return d->period;
}

void Timer::SetPeriod(int32_t ms) {
    d->period = ms < 0 ? 0 : ms;
    if (d->mode != 0) {
        Reset();
    }
}

int32_t Timer::Mode() const {
    return d->mode;
}

void Timer::SetMode(int32_t mode) {
    d->mode = mode == 1 || mode == 2 ? mode : 0;
    if (d->mode == 0) {
        d->timer->stop();
    } else {
        Reset();
    }
}

void Timer::Reset() {
    if (d->mode == 0) {
        return;
    }
    d->timer->setTimerType(d->period < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
    d->timer->start(d->period);
}

void Timer::Event_Action() {
    if (On.Action) {
        On.Action();
    }
}
