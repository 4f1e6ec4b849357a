/*
 * Draws the groove and the chunk of a progress bar with a Qt style, behind numeric theme handles.
 * OpenThemeData issues a handle, DrawThemeBackground accepts it until CloseThemeData erases it.
 * The handle set, the counter and the switch are shared by all callers without a lock, so calls
 * belong on one thread.
 */
#include "platform/qt/QtTheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QWidget>
#include <unordered_set>

#include "platform/Theme.h"
#include "platform/qt/QtDeviceContext.h"

namespace platform {
namespace {

bool themesActive = true;
// Starts at 1 because OpenThemeData returns 0 when no theme opens.
ThemeHandle nextTheme = 1;

std::unordered_set<ThemeHandle>& OpenThemes() {
    static std::unordered_set<ThemeHandle> themes;
    return themes;
}

// Tries the names between semicolons in turn, ignoring case but not trimming spaces. For
// "Button;progress" the first piece fails, seven characters are removed, and "progress" matches.
bool NamesProgress(std::string_view classList) {
    while (!classList.empty()) {
        const auto end = classList.find(';');
        const std::string_view name = classList.substr(0, end);
        if (QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))
                .compare(QLatin1String("Progress"), Qt::CaseInsensitive) == 0)
            return true;
        if (end == std::string_view::npos) break;
        classList.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

// A plain QCoreApplication does not count, because the drawing below may need QApplication's style
// and palette.
bool IsThemeActive() { return themesActive && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

ThemeHandle OpenThemeData(WindowHandle /*hwnd*/, std::string_view classList) {
    if (!IsThemeActive() || !NamesProgress(classList)) return 0;
    const ThemeHandle theme = nextTheme++;
    OpenThemes().insert(theme);
    return theme;
}

std::int32_t CloseThemeData(ThemeHandle theme) { return OpenThemes().erase(theme) ? S_OK : E_HANDLE; }

std::int32_t DrawThemeBackground(ThemeHandle theme, DeviceContext* dc, int part, int /*state*/, const Rect& rect,
                                 const Rect* clip) {
    // Only the handle is checked, not the switch: a theme opened before SetThemesActive(false)
    // still draws until it is closed.
    if (!OpenThemes().contains(theme)) return E_HANDLE;
    auto* context = dynamic_cast<qt::QtDeviceContext*>(dc);
    if (!context || !context->Painter().isActive()) return E_FAIL;
    if (part != PP_BAR && part != PP_CHUNK) return E_INVALIDARG;
    if (rect.IsEmpty()) return S_OK;

    QPainter& p = context->Painter();
    // The device is no widget when painting goes to a picture, for example; the application's
    // style and palette then stand in.
    const QWidget* widget = dynamic_cast<const QWidget*>(p.device());
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionProgressBar option;
    if (widget) option.initFrom(widget);
    else option.palette = QApplication::palette();
    // Enabled is added even if the widget is disabled, as the state argument is not used.
    option.state |= QStyle::State_Enabled | QStyle::State_Horizontal;
    option.rect = QRect(rect.left, rect.top, rect.Width(), rect.Height());
    option.minimum = 0;
    option.maximum = 100;
    // The chunk is given its own rectangle, so the style fills all of it.
    option.progress = part == PP_CHUNK ? 100 : 0;
    option.textVisible = false;

    p.save();
    // Intersecting keeps a clip already set on the painter in force, and the save and restore
    // around it stop this one from reaching later drawing.
    if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()), Qt::IntersectClip);
    style->drawControl(part == PP_BAR ? QStyle::CE_ProgressBarGroove : QStyle::CE_ProgressBarContents, &option, &p,
                       widget);
    p.restore();
    return S_OK;
}

namespace qt {

void SetThemesActive(bool active) { themesActive = active; }

}  // namespace qt
}  // namespace platform
