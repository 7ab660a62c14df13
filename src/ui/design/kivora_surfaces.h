#pragma once
// The eleven surface colours of the palette, in a dark and a light constant.
#include <QColor>
#include <QList>
#include <QPointF>

class QWidget;

namespace kivora {

class KivoraTheme;

struct KShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spreadRadius = 0;
};

struct KivoraSurfaces {
  QColor canvas;     // deepest background: window bar, full-screen backgrounds
  QColor lowest;     // server rail, call previews
  QColor low;        // sidebars, member lists
  QColor base;       // page background
  QColor container;  // cards
  QColor high;       // dialogs, menus, popups, snack bars, toasts
  QColor field;      // fill of text inputs
  QColor highest;    // hover, tooltips, track of a switch that is off
  QColor selected;   // selected rows, highlight, primary and secondary containers
  QColor line;       // strokes and borders
  QColor online;     // online and good-connection green

  static const KivoraSurfaces& dark();
  static const KivoraSurfaces& light();

  // The palette of the context's theme.
  static KivoraSurfaces of(const QWidget* context);
  // The theme's palette, or the constant palette of its brightness when the
  // theme carries none.
  static KivoraSurfaces ofTheme(const KivoraTheme& theme);
  // The standard card shadow, the same in both palettes.
  static QList<KShadow> elevation();

  // Each colour blended linearly at t; without another palette, this one.
  KivoraSurfaces lerp(const KivoraSurfaces* other, double t) const;

  bool operator==(const KivoraSurfaces&) const = default;
};

// Linear blend of two colours, channel by channel, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

}  // namespace kivora
