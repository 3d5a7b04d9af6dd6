/*
 * Converts between Qt's logical coordinates and device pixels for points, rectangles, sizes and
 * margins, and for painting and mouse input within a window. Screen conversions keep the screen's
 * top-left corner fixed and scale only the offset from it. Window conversions scale from the
 * window's own origin.
 */
#include "window/DevicePixels.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace lumivore {

namespace {

// A point that Qt computed from a whole device pixel may come back a hair
// below it after the division and multiplication by the scale.
constexpr qreal kSlack = 1.0 / 64;

// The widget's screen, else the primary screen; this can still be null when there is no screen at
// all.
QScreen* ScreenOf(const QWidget* w) {
  QScreen* s = w ? w->screen() : nullptr;
  return s ? s : QGuiApplication::primaryScreen();
}

// A global logical point in device pixels of `screen`.
QPointF ToDevice(QScreen* screen, QPointF global) {
  // With no screen, the point passes through unscaled.
  if (!screen) return global;
  const QPointF origin = screen->geometry().topLeft();
  // Example: a screen at (1920, 0) with scale 2 maps global (2000, 10) to (1920 + 80 * 2, 0 + 10 *
  // 2) = (2080, 20).
  return origin + (global - origin) * screen->devicePixelRatio();
}

}  // namespace

qreal ScaleOf(const QWidget* w) { return w ? w->devicePixelRatioF() : 1.0; }

Point DevicePoint(const QWidget* w, QPointF local) {
  const QPointF d = ToDevice(ScreenOf(w), w->mapToGlobal(local));
  // The slack makes a computed 99.995 land in pixel 100, while 100.5 still stays in pixel 100.
  return Point{static_cast<int>(std::floor(d.x() + kSlack)),
               static_cast<int>(std::floor(d.y() + kSlack))};
}

Rect DeviceRect(const QWidget* w, const QRect& local) {
  QScreen* screen = ScreenOf(w);
  const QPointF a = ToDevice(screen, w->mapToGlobal(QPointF(local.topLeft())));
  // Both corners are mapped and rounded separately, so each edge lands on its own nearest pixel
  // rather than following a rounded width.
  const QPointF b = ToDevice(
      screen, w->mapToGlobal(QPointF(local.topLeft()) + QPointF(local.width(), local.height())));
  return Rect{qRound(a.x()), qRound(a.y()), qRound(b.x()), qRound(b.y())};
}

Rect DeviceRect(const QRect& global) {
  QScreen* screen = QGuiApplication::screenAt(global.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QPointF a = ToDevice(screen, QPointF(global.topLeft()));
  const qreal s = screen ? screen->devicePixelRatio() : 1.0;
  const int left = qRound(a.x()), top = qRound(a.y());
  // Only the top-left corner picks the screen, and the size is scaled by that screen's ratio even
  // when the rectangle reaches onto another screen.
  return Rect{left, top, left + qRound(global.width() * s), top + qRound(global.height() * s)};
}

QScreen* ScreenAtDevice(Point p) {
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qreal scale = s->devicePixelRatio();
    // A screen's device extent starts at its logical origin and is its logical size times its
    // scale. The first screen that matches wins.
    const QRect device(g.topLeft(), QSize(qRound(g.width() * scale), qRound(g.height() * scale)));
    if (device.contains(p.x, p.y)) return s;
  }
  return QGuiApplication::primaryScreen();
}

QPoint LogicalPoint(Point p) {
  QScreen* screen = ScreenAtDevice(p);
  if (!screen) return QPoint(p.x, p.y);
  const QPointF origin = screen->geometry().topLeft();
  return (origin + (QPointF(p.x, p.y) - origin) / screen->devicePixelRatio()).toPoint();
}

QRect LogicalRect(const Rect& r) {
  QScreen* screen = ScreenAtDevice(Point{r.left, r.top});
  const qreal s = screen ? screen->devicePixelRatio() : 1.0;
  // The size is divided by the top-left screen's scale: at scale 2, 300 device pixels give 150
  // logical pixels.
  return QRect(LogicalPoint(Point{r.left, r.top}),
               QSize(qRound(r.width() / s), qRound(r.height() / s)));
}

QSize DeviceSize(const QWidget* w) {
  const qreal s = ScaleOf(w);
  return QSize(qRound(w->width() * s), qRound(w->height() * s));
}

QMargins DeviceMargins(const QMargins& m, qreal scale) {
  return QMargins(qRound(m.left() * scale), qRound(m.top() * scale), qRound(m.right() * scale),
                  qRound(m.bottom() * scale));
}

// The inverse factor is used: at scale 2, 3 device pixels become qRound(1.5) = 2 logical pixels.
QMargins LogicalMargins(const QMargins& m, qreal scale) { return DeviceMargins(m, 1 / scale); }

void PaintInDevicePixels(QPainter& painter) {
  const QTransform device = painter.deviceTransform();
  const QPointF corner = device.map(QPointF(0, 0));
  // The world transform is applied before the device transform, so the inverse cancels it. What
  // remains is a translation to the widget's corner, rounded to a whole pixel: a corner at (10.5,
  // 4) becomes (11, 4).
  painter.setWorldTransform(QTransform::fromTranslate(qRound(corner.x()), qRound(corner.y())) *
                            device.inverted());
}

QPointF WindowPixel(const QWidget* w, QPointF local) {
  return w->mapTo(w->window(), local) * ScaleOf(w);
}

QPoint WindowPixelOf(const QWidget* w) { return WindowPixel(w, QPointF(0, 0)).toPoint(); }

QPoint WindowPixelAt(const QWidget* w, const QMouseEvent& e) {
  const QPointF mapped = w->mapTo(w->window(), e.position());
  const QPointF scene = e.scenePosition();
  // Half a logical pixel is the most that Qt's rounding can shift a position. A larger gap means
  // the scene position does not describe this widget, so the mapped position is used instead.
  const bool rounded =
      std::abs(scene.x() - mapped.x()) <= 0.5 && std::abs(scene.y() - mapped.y()) <= 0.5;
  const QPointF d = (rounded ? scene : mapped) * ScaleOf(w);
  return QPoint(static_cast<int>(std::floor(d.x() + kSlack)),
                static_cast<int>(std::floor(d.y() + kSlack)));
}

}  // namespace lumivore
