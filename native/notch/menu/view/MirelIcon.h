#pragma once
// Mirel's icon: the widget's template shape (a white shape on clear, meant
// to be tinted) on a rounded tile of the beam's gradient. One drawing for
// the About and update windows, the icon every window of the program
// carries, and the icon files the build writes for the desktop's icon
// theme; it needs no application object, so a build step can draw it.

#include <array>

#include <QImage>

namespace mirel::notch {

// The sizes in which the desktop's icon theme keeps an application's icon
// (hicolor's apps folders), up to the largest that the template shape, 64
// pixels wide, fills without blurring much; a window's icon comes in the
// same sizes.
inline constexpr std::array<int, 8> kIconThemeSizes{16, 22, 24, 32, 48, 64, 96, 128};

// The icon `size` points square, drawn at `ratio` device pixels a point;
// the tile alone when `shape` is null.
QImage mirelIconImage(const QImage& shape, int size, qreal ratio);

} // namespace mirel::notch
