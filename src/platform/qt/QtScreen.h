// Window layout is in twips (1440 per inch, 15 per pixel at 96 dots per
// inch); drawing is in pixels at the screen's logical density.
#pragma once

class QWidget;

namespace platform::qt {

// Of the widget's screen, or the primary screen for null; 96 without one.
double LogicalDpiX(const QWidget* widget = nullptr);
double LogicalDpiY(const QWidget* widget = nullptr);

// To the nearest pixel.
int TwipsToPixelsX(int twips, const QWidget* widget = nullptr);
int TwipsToPixelsY(int twips, const QWidget* widget = nullptr);
int PixelsToTwipsX(int pixels, const QWidget* widget = nullptr);
int PixelsToTwipsY(int pixels, const QWidget* widget = nullptr);

}  // namespace platform::qt
