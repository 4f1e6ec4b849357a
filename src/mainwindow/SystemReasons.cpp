/*
 * Translates a system error text into Spanish by looking for the number whose text it is.
 * SpanishSystemReason first tries the table here, asking the system for the text of each number in
 * turn, then the socket entries of the platform's error table. Both sides of every comparison lose
 * their end stop first.
 */
#include "mainwindow/SystemReasons.h"

#include <cerrno>
#include <iterator>

#include "platform/ErrorTable.h"
#include "platform/Files.h"

namespace mainwindow {

// The reasons a download can meet: its connections and its files.
const SystemReason kSystemReasons[] = {
    {ECONNREFUSED, "Conexión rechazada"},
    {ECONNRESET, "El servidor cortó la conexión"},
    {ECONNABORTED, "Conexión interrumpida"},
    {ETIMEDOUT, "Se agotó el tiempo de conexión"},
    {EHOSTUNREACH, "No hay ruta hasta el servidor"},
    {EHOSTDOWN, "El servidor no está en marcha"},
    {ENETUNREACH, "No se llega a la red"},
    {ENETDOWN, "La red no funciona"},
    {ENETRESET, "La red cortó la conexión"},
    {EADDRNOTAVAIL, "No se puede asignar la dirección pedida"},
    {EADDRINUSE, "La dirección ya está en uso"},
    {EPIPE, "La conexión se rompió"},
    {ENOTCONN, "El socket no está conectado"},
    {ENOSPC, "No queda espacio en el disco"},
    {EDQUOT, "Se superó la cuota de disco"},
    {EFBIG, "El archivo es demasiado grande"},
    {EACCES, "Permiso denegado"},
    {EPERM, "Operación no permitida"},
    {EROFS, "El sistema de archivos es de solo lectura"},
    {ENOENT, "No existe el archivo o la carpeta"},
    {ENOTDIR, "No es una carpeta"},
    {EISDIR, "Es una carpeta"},
    {EEXIST, "El archivo ya existe"},
    {ENAMETOOLONG, "El nombre del archivo es demasiado largo"},
    {ELOOP, "Demasiados niveles de enlaces simbólicos"},
    {EIO, "Error de entrada o salida del disco"},
    {ENXIO, "No existe el dispositivo o la dirección"},
    {ENODEV, "No existe el dispositivo"},
    {ESTALE, "El archivo de red ya no es válido"},
    {EBUSY, "El dispositivo o el recurso está ocupado"},
    {ETXTBSY, "El archivo está ocupado"},
    {EMFILE, "Demasiados archivos abiertos"},
    {ENFILE, "Demasiados archivos abiertos en el sistema"},
    {ENOMEM, "Memoria insuficiente"},
    {EAGAIN, "Recurso no disponible por el momento"},
    {EINTR, "Llamada interrumpida"},
    {EINVAL, "Argumento no válido"},
    {EOPNOTSUPP, "Operación no admitida"},
};
// Counted here because the header declares the array without its size.
const std::size_t kSystemReasonCount = std::size(kSystemReasons);

namespace {

// Cuts all stops and spaces at the end: "Connection refused. " becomes "Connection refused". The
// result is a view into the caller's text and must not outlive it.
std::string_view WithoutEndStop(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

}  // namespace

// With an English system, "Connection refused." loses its stop, equals the text of ECONNREFUSED
// and returns "Conexión rechazada". The match must be exact, case included, so the caller passes
// the reason alone, without the words before it.
std::optional<std::string> SpanishSystemReason(std::string_view english) {
    english = WithoutEndStop(english);
    // A text of nothing but stops and spaces ends here, so it cannot match an entry whose own text
    // is empty.
    if (english.empty()) return std::nullopt;
    // Searched first, so its wording wins where both tables know a reason.
    for (const SystemReason& r : kSystemReasons) {
        // Held in a variable because the comparison below works on a view of it.
        const std::string text = platform::files::ErrorText(r.error);
        if (WithoutEndStop(text) == english) return std::string(r.spanish);
    }
    for (const platform::ErrorEntry& e : platform::kErrorTable) {
        // Entries of other origins are passed over even when their English text is the same.
        if (e.origin == platform::ErrorOrigin::Socket && WithoutEndStop(e.english) == english)
            return std::string(WithoutEndStop(e.spanish));
    }
    return std::nullopt;
}

}  // namespace mainwindow
