/*
 * Decides whether taking a download off the list needs the user's yes and whether its leftovers
 * are deleted, and words the questions shown beforehand. RemovalFor gives the decision as flags;
 * the other functions only build Spanish text from what they are given and neither delete nor show
 * anything themselves.
 */
#include "mainwindow/RemovalRules.h"

#include "mainwindow/DownloadEntry.h"
#include "texts/TextFormats.h"

namespace mainwindow {

Removal RemovalFor(int state, bool partialFile) {
    switch (state) {
    case StateComplete:
    case StateCancelled:
        return {false, false};  // a whole file is the user's; a cancelled one is gone already
    // Every other state lands here, failed ones included. With partialFile true the result is
    // {true, true}, with false it is {false, true}: a question is never asked without a discard to
    // follow.
    default:
        // Nothing written yet: nothing to lose, only a control file to tidy.
        return {partialFile, true};
    }
}

std::string RemovalQuestion(const std::string& name, const std::string& path, std::int64_t bytes, int state) {
    std::string text = "¿Quitar «" + name + "» de la lista?\n\n";
    if (IsUnderWay(state))
        text += "La descarga se detendrá y se ";
    else
        text += "Se ";
    // Completes the sentence begun by either branch above, so both must end in "se ".
    text += "borrará el archivo a medias (" + texts::GetFormatSizeFile(bytes) + " descargados):\n" + path;
    return text;
}

std::string ClearQuestion(const std::vector<std::string>& paths) {
    // Only a count of exactly 1 takes the singular wording.
    std::string text = paths.size() == 1 ? "Se borrará el archivo a medias de una descarga con error:\n"
                                         : "Se borrarán los archivos a medias de " + std::to_string(paths.size()) +
                                               " descargas con error:\n";
    for (const std::string& p : paths) text += p + "\n";
    // The last path already ends its line, so this newline leaves a blank line before the
    // question.
    return text + "\n¿Limpiar la lista?";
}

std::string ClosingQuestion(const std::vector<std::string>& names) {
    std::string text = names.size() == 1 ? "Esta descarga no se puede continuar más tarde: el servidor no lo permite, "
                                           "y empezará otra vez desde cero:\n"
                                         : "Estas descargas no se pueden continuar más tarde: el servidor no lo "
                                           "permite, y empezarán otra vez desde cero:\n";
    for (const std::string& n : names) text += n + "\n";
    return text + "\n¿Cerrar Parvelio?";
}

std::string AgainQuestion(const std::string& name, const std::string& stateWord) {
    return "«" + name + "» ya está en la lista (" + stateWord + ").\n\n¿Descargarlo otra vez con otro nombre?";
}

}  // namespace mainwindow
