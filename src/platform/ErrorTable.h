// The one table of failures: every number of ErrorCodes.h beside where it
// comes from, what kind of failure it is and its texts. The socket layer
// takes its error texts from here, parvelio-get its exit status (through
// the kind) and the window its reasons. A new failure is one line here.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ErrorCodes.h"

namespace platform {

// Who raises the number.
enum class ErrorOrigin {
    Socket,        // the system's socket and resolver codes, by their socket numbers
    SocketObject,  // the socket object's own numbers
    Tls,           // the TLS layer under a connection
    Engine,        // the download engine
};

// What went wrong, in the terms a front end tells it in; each kind has one
// exit status of parvelio-get (cli/ExitCodes.h).
enum class ErrorKind {
    Other,           // nothing more telling: exit 1
    Usage,           // the URL itself cannot be used: 2
    Resolve,         // the server's host name did not resolve: 3 (the proxy's is Proxy)
    Connect,         // no connection came about, or it stalled: 4
    ConnectionLost,  // an open connection broke off: 4
    HttpStatus,      // the server answered 4xx or 5xx: 5
    Tls,             // handshake, certificate or record failure: 6
    Write,           // disk full, file or folder gone: 7
    Proxy,           // the proxy refused or failed: 9
    Protocol,        // not HTTP, or a response we refuse: 10
};

struct ErrorEntry {
    std::int32_t code;
    ErrorOrigin origin;
    ErrorKind kind;
    // The engine and TLS layer say more than this (the name, the host, the
    // system's reason); this is what each failure is, as a front end's
    // heading or fallback. The socket codes' and socket object's texts are
    // exactly those raised.
    const char* english;
    const char* spanish = "";  // the window's; empty: not translated
};

inline constexpr ErrorEntry kErrorTable[] = {
    {WSAEINTR, ErrorOrigin::Socket, ErrorKind::Other, "Interrupted function call.",
     "Llamada interrumpida."},
    {WSAEACCES, ErrorOrigin::Socket, ErrorKind::Connect, "Permission denied.",
     "Permiso denegado."},
    {WSAEFAULT, ErrorOrigin::Socket, ErrorKind::Other, "Bad address.",
     "Dirección incorrecta."},
    {WSAEINVAL, ErrorOrigin::Socket, ErrorKind::Other, "Invalid argument.",
     "Argumento no válido."},
    {WSAEMFILE, ErrorOrigin::Socket, ErrorKind::Other, "Too many open files.",
     "Demasiados archivos abiertos."},
    {WSAEWOULDBLOCK, ErrorOrigin::Socket, ErrorKind::Other, "Resource temporarily unavailable.",
     "Recurso no disponible por el momento."},
    {WSAEINPROGRESS, ErrorOrigin::Socket, ErrorKind::Other, "Operation now in progress.",
     "Operación en curso."},
    {WSAEALREADY, ErrorOrigin::Socket, ErrorKind::Other, "Operation already in progress.",
     "La operación ya está en curso."},
    {WSAENOTSOCK, ErrorOrigin::Socket, ErrorKind::Other, "Socket operation on nonsocket.",
     "Operación de socket sobre algo que no es un socket."},
    {WSAEDESTADDRREQ, ErrorOrigin::Socket, ErrorKind::Other, "Destination address required.",
     "Falta la dirección de destino."},
    {WSAEMSGSIZE, ErrorOrigin::Socket, ErrorKind::Other, "Message too long.",
     "Mensaje demasiado largo."},
    {WSAEPROTOTYPE, ErrorOrigin::Socket, ErrorKind::Other, "Protocol wrong type for socket.",
     "Tipo de protocolo erróneo para el socket."},
    {WSAENOPROTOOPT, ErrorOrigin::Socket, ErrorKind::Other, "Bad protocol option.",
     "Opción de protocolo incorrecta."},
    {WSAEPROTONOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Protocol not supported.",
     "Protocolo no admitido."},
    {WSAESOCKTNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Socket type not supported.",
     "Tipo de socket no admitido."},
    {WSAEOPNOTSUPP, ErrorOrigin::Socket, ErrorKind::Other, "Operation not supported.",
     "Operación no admitida."},
    {WSAEPFNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Protocol family not supported.",
     "Familia de protocolos no admitida."},
    {WSAEAFNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Address family not supported by protocol family.",
     "Familia de direcciones no admitida."},
    {WSAEADDRINUSE, ErrorOrigin::Socket, ErrorKind::Other, "Address already in use.",
     "La dirección ya está en uso."},
    {WSAEADDRNOTAVAIL, ErrorOrigin::Socket, ErrorKind::Connect, "Cannot assign requested address.",
     "No se puede asignar la dirección pedida."},
    {WSAENETDOWN, ErrorOrigin::Socket, ErrorKind::Connect, "Network is down.",
     "La red no funciona."},
    {WSAENETUNREACH, ErrorOrigin::Socket, ErrorKind::Connect, "Network is unreachable.",
     "No se llega a la red."},
    {WSAENETRESET, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Network dropped connection on reset.",
     "La red cortó la conexión."},
    {WSAECONNABORTED, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Software caused connection abort.",
     "Conexión interrumpida."},
    {WSAECONNRESET, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Connection reset by peer.",
     "El servidor cortó la conexión."},
    {WSAENOBUFS, ErrorOrigin::Socket, ErrorKind::Other, "No buffer space available.",
     "No queda espacio de búfer."},
    {WSAEISCONN, ErrorOrigin::Socket, ErrorKind::Other, "Socket is already connected.",
     "El socket ya está conectado."},
    {WSAENOTCONN, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Socket is not connected.",
     "El socket no está conectado."},
    {WSAESHUTDOWN, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Cannot send after socket shutdown.",
     "No se puede enviar tras cerrar el socket."},
    {WSAETIMEDOUT, ErrorOrigin::Socket, ErrorKind::Connect, "Connection timed out.",
     "Se agotó el tiempo de conexión."},
    {WSAECONNREFUSED, ErrorOrigin::Socket, ErrorKind::Connect, "Connection refused.",
     "Conexión rechazada."},
    {WSAEHOSTUNREACH, ErrorOrigin::Socket, ErrorKind::Connect, "No route to host.",
     "No hay ruta hasta el servidor."},
    {WSAEPROCLIM, ErrorOrigin::Socket, ErrorKind::Other, "Too many processes.",
     "Demasiados procesos."},
    {WSASYSNOTREADY, ErrorOrigin::Socket, ErrorKind::Other, "Network subsystem is unavailable.",
     "El sistema de red no está disponible."},
    {WSAVERNOTSUPPORTED, ErrorOrigin::Socket, ErrorKind::Other, "Winsock.dll version out of range.",
     "Versión de la biblioteca de red no admitida."},
    {WSANOTINITIALISED, ErrorOrigin::Socket, ErrorKind::Other, "Successful WSAStartup not yet performed.",
     "El servicio de red no se ha iniciado."},
    {WSAHOST_NOT_FOUND, ErrorOrigin::Socket, ErrorKind::Resolve, "Host not found.",
     "No se encontró el servidor."},
    {WSATRY_AGAIN, ErrorOrigin::Socket, ErrorKind::Resolve, "Nonauthoritative host not found.",
     "No se encontró el servidor por ahora."},
    {WSANO_RECOVERY, ErrorOrigin::Socket, ErrorKind::Resolve, "This is a nonrecoverable error.",
     "Error irrecuperable al buscar el nombre."},
    {WSANO_DATA, ErrorOrigin::Socket, ErrorKind::Resolve, "Valid name, no data record of requested type.",
     "El nombre existe pero no tiene dirección."},

    {ErrOverflow, ErrorOrigin::SocketObject, ErrorKind::Other, "Overflow",
     "Desbordamiento"},
    {ErrOutOfMemory, ErrorOrigin::SocketObject, ErrorKind::Other, "Out of memory",
     "Memoria insuficiente"},
    {ErrWrongState, ErrorOrigin::SocketObject, ErrorKind::Other,
     "Wrong protocol or connection state for the requested transaction or request",
     "Protocolo o estado de conexión erróneo para la operación pedida"},
    {ErrBadArgument, ErrorOrigin::SocketObject, ErrorKind::Other,
     "The argument passed to a function was not in the correct format or in the specified range.",
     "El argumento de una función no tiene el formato o el rango esperado."},
    {ErrUnsupportedVariant, ErrorOrigin::SocketObject, ErrorKind::Other, "Unsupported variant type.",
     "Tipo de variante no admitido."},
    {ErrInvalidOperation, ErrorOrigin::SocketObject, ErrorKind::Other, "Invalid operation at current state",
     "Operación no válida en el estado actual"},

    {ErrBadUrl, ErrorOrigin::Engine, ErrorKind::Usage, "Malformed URL",
     "URL mal formada"},
    {ErrUnsupportedScheme, ErrorOrigin::Engine, ErrorKind::Protocol, "Unsupported protocol",
     "Protocolo no admitido"},
    {ErrTooManyRedirects, ErrorOrigin::Engine, ErrorKind::Protocol, "Too many redirections",
     "Demasiadas redirecciones"},
    {ErrBadResponse, ErrorOrigin::Engine, ErrorKind::Protocol, "Malformed response from server",
     "Respuesta mal formada del servidor"},
    {ErrHeaderTooLarge, ErrorOrigin::Engine, ErrorKind::Protocol, "Response header too large",
     "Cabecera de respuesta demasiado grande"},
    {ErrBadContentLength, ErrorOrigin::Engine, ErrorKind::Protocol, "Bad Content-Length",
     "Content-Length incorrecto"},
    {ErrRangeRefused, ErrorOrigin::Engine, ErrorKind::Protocol, "Server did not honour the range request",
     "El servidor no atendió la petición de un rango"},
    {ErrClosedEarly, ErrorOrigin::Engine, ErrorKind::ConnectionLost, "Connection closed before the end of the data",
     "La conexión se cerró antes del final de los datos"},
    {ErrEmptyReply, ErrorOrigin::Engine, ErrorKind::Protocol, "Empty reply from server",
     "Respuesta vacía del servidor"},
    {ErrFileCreate, ErrorOrigin::Engine, ErrorKind::Write, "Cannot create the file",
     "No se puede crear el archivo"},
    {ErrFileWrite, ErrorOrigin::Engine, ErrorKind::Write, "Cannot write the file",
     "No se puede escribir el archivo"},
    {ErrBadFileName, ErrorOrigin::Engine, ErrorKind::Protocol, "Malformed percent escape in the file name",
     "Escape de porcentaje mal formado en el nombre del archivo"},
    {ErrInternal, ErrorOrigin::Engine, ErrorKind::Other, "The download could not go on",
     "La descarga no pudo continuar"},
    {ErrStalled, ErrorOrigin::Engine, ErrorKind::Connect, "Less than 1 KiB from the server in the stall period",
     "Menos de 1 KiB del servidor en el plazo de espera"},
    {ErrFileExists, ErrorOrigin::Engine, ErrorKind::Other, "The file already exists",
     "El archivo ya existe"},
    {ErrFileChanged, ErrorOrigin::Engine, ErrorKind::Other, "The file changed on the server",
     "El archivo cambió en el servidor"},
    {ErrRangeIgnored, ErrorOrigin::Engine, ErrorKind::Protocol, "Server sent the whole file where a range was asked for",
     "El servidor envió el archivo entero donde se pidió un rango"},
    {ErrFileGone, ErrorOrigin::Engine, ErrorKind::Write, "The file or its folder is gone",
     "El archivo o su carpeta ya no están"},
    {ErrControlFile, ErrorOrigin::Engine, ErrorKind::Write, "The control file cannot be written",
     "El archivo de control no se puede escribir o no es de fiar"},
    {ErrTlsSetup, ErrorOrigin::Tls, ErrorKind::Tls, "Cannot set up TLS",
     "No se puede preparar TLS"},
    {ErrTlsCertificate, ErrorOrigin::Tls, ErrorKind::Tls, "The server's certificate was not accepted",
     "No se aceptó el certificado del servidor"},
    {ErrTlsHandshake, ErrorOrigin::Tls, ErrorKind::Tls, "TLS failed during the handshake",
     "TLS falló durante el saludo inicial"},
    {ErrTlsTruncated, ErrorOrigin::Tls, ErrorKind::Tls, "The server ended the TLS stream without close_notify",
     "El servidor terminó el flujo TLS sin close_notify"},
    {ErrTlsStream, ErrorOrigin::Tls, ErrorKind::Tls, "TLS record refused",
     "Registro TLS rechazado"},
    {ErrProxy, ErrorOrigin::Engine, ErrorKind::Proxy, "The proxy failed",
     "El proxy falló"},
    {ErrSocks, ErrorOrigin::SocketObject, ErrorKind::Proxy, "The SOCKS5 proxy refused or failed",
     "El proxy SOCKS5 rechazó la conexión o falló"},
    {ErrSocksUnresolved, ErrorOrigin::SocketObject, ErrorKind::Resolve, "The server's name did not resolve",
     "No se pudo resolver el nombre del servidor"},
    {ErrPartialDiffers, ErrorOrigin::Engine, ErrorKind::Other, "The file on the disk is not the beginning of this download",
     "El archivo del disco no es el principio de esta descarga"},
};

// The row of a number; nullptr for one the table does not hold (0, an HTTP
// status, anything else).
constexpr const ErrorEntry* FindError(std::int32_t code) {
    for (const ErrorEntry& e : kErrorTable) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

constexpr bool IsHttpStatus(std::int32_t code) { return code >= 100 && code <= 599; }

// Other for a number the table does not hold.
constexpr ErrorKind KindOf(std::int32_t code) {
    if (IsHttpStatus(code)) return ErrorKind::HttpStatus;
    const ErrorEntry* e = FindError(code);
    return e != nullptr ? e->kind : ErrorKind::Other;
}

// A socket code says nothing of where it happened: the front ends add the host.
constexpr bool IsSocketError(std::int32_t code) {
    const ErrorEntry* e = FindError(code);
    return e != nullptr && e->origin == ErrorOrigin::Socket;
}

// The text of a socket code; "Unknown error." for any other number, 0 included.
constexpr const char* SocketErrorText(std::int32_t code) {
    return IsSocketError(code) ? FindError(code)->english : "Unknown error.";
}

// The English text of a number of the table; empty for one it does not hold.
constexpr std::string_view EnglishText(std::int32_t code) {
    const ErrorEntry* e = FindError(code);
    return e != nullptr ? std::string_view(e->english) : std::string_view();
}

}  // namespace platform
