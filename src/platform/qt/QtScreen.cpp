/*
 * Converts between twips and pixels through the logical density of one axis. The density is looked
 * up on every call, so a result holds only while the widget stays on that screen.
 */
#include "platform/qt/QtScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace platform::qt {
namespace {

constexpr double kTwipsPerInch = 1440.0;

const QScreen* ScreenOf(const QWidget* widget) {
    if (widget && widget->screen()) return widget->screen();
    return QGuiApplication::primaryScreen();
}

// Halves go to the even neighbour, as everywhere in the program.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

double LogicalDpiX(const QWidget* widget) {
    const QScreen* s = ScreenOf(widget);
    return s ? s->logicalDotsPerInchX() : 96.0;
}

double LogicalDpiY(const QWidget* widget) {
    const QScreen* s = ScreenOf(widget);
    return s ? s->logicalDotsPerInchY() : 96.0;
}

// At 144 dots per inch 15 twips are 1.5 pixels and 25 are 2.5; both give 2. Converting there and
// back therefore need not return the starting number.
int TwipsToPixelsX(int twips, const QWidget* widget) { return Round(twips * LogicalDpiX(widget) / kTwipsPerInch); }
int TwipsToPixelsY(int twips, const QWidget* widget) { return Round(twips * LogicalDpiY(widget) / kTwipsPerInch); }
int PixelsToTwipsX(int pixels, const QWidget* widget) { return Round(pixels * kTwipsPerInch / LogicalDpiX(widget)); }
int PixelsToTwipsY(int pixels, const QWidget* widget) { return Round(pixels * kTwipsPerInch / LogicalDpiY(widget)); }

}  // namespace platform::qt
