#pragma once
// Mirroring an engine-side observable in a widget: the widget gets the value now and again after
// every change, always on the GUI thread (the engine's change callback only queues the update).
// The subscription ends with the widget; the observable must outlive the widgets that mirror it
// (the classic windows go before the engine's model does).
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/observable.h"

namespace ryx::host {

template <class T, class F>
void mirror(QObject* owner, Observable<T>& var, F&& on_value) {
  auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(on_value));
  QPointer<QObject> guard(owner);
  const int id = var.subscribe([guard, fn](const T& value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, fn, value] {
          if (guard) (*fn)(value);
        },
        Qt::QueuedConnection);
  });
  QObject::connect(owner, &QObject::destroyed, [&var, id] { var.unsubscribe(id); });
  (*fn)(var.get());
}

}  // namespace ryx::host
