/*
 * Hands the URL to the engine's password masking and returns the result.
 */
#include "mainwindow/ShownUrl.h"

#include "engine/Url.h"

namespace mainwindow {

std::string ShownUrl(const std::string& url) { return engine::MaskPassword(url); }

}  // namespace mainwindow
