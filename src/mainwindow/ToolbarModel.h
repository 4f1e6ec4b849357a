// The five buttons of the main window's toolbar as the commands set them.
// The window shows them; button 1's image (1 pause, 6 resume) is what tells
// the next press of it to pause or to resume.
#pragma once

#include <array>
#include <string>

namespace mainwindow {

inline const std::string PauseCaption = "Pausar      ";
inline const std::string ResumeCaption = "Reanudar  ";
inline constexpr int PauseImage = 1;
inline constexpr int ResumeImage = 6;

struct ToolbarButton {
    std::string caption;
    int image = 0;  // 1-based in the toolbar's image list
    bool enabled = true;
};

struct ToolbarModel {
    // Buttons 1 to 3 act on the selected download: idle until one is chosen.
    std::array<ToolbarButton, 5> buttons{{
        {PauseCaption, PauseImage, false},
        {"Cancelar     ", 2, false},
        {"Abrir          ", 3, false},
        {"Abrir carpeta de descargas", 4, true},
        {"Limpiar erróneos y completos", 5, true},
    }};

    ToolbarButton& Button(int position) { return buttons.at(static_cast<std::size_t>(position - 1)); }
    const ToolbarButton& Button(int position) const { return buttons.at(static_cast<std::size_t>(position - 1)); }
};

}  // namespace mainwindow
