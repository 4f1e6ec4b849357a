// The reason a failed row gives, and the URL it shows.
#include <gtest/gtest.h>

#include "mainwindow/FailureText.h"
#include "mainwindow/ShownUrl.h"
#include "mainwindow/SystemReasons.h"
#include "platform/ErrorTable.h"
#include "platform/Files.h"

using namespace mainwindow;

TEST(FailureText, SaysWhyAndWhereAConnectionFailed) {
    const struct {
        int number;
        const char* description;
        const char* url;
        const char* text;
    } cases[] = {
        {404, "HTTP 404 Not Found", "http://127.0.0.1/x", "Error: El servidor respondió HTTP 404 Not Found"},
        {10061, "Connection refused.", "http://127.0.0.1:9/x", "Error: Conexión rechazada (127.0.0.1:9)"},
        {11001, "Host not found.", "http://nadie.invalid/x", "Error: No se encontró el servidor (nadie.invalid:80)"},
        {10060, "Connection timed out.", "http://[::1]:8080/", "Error: Se agotó el tiempo de conexión ([::1]:8080)"},
        {30002, "Unsupported protocol \"ftp\": only http is supported", "ftp://h/f",
         "Error: Protocolo no admitido: ftp (only http is supported)"},
        {30001, "Malformed URL: no host", "http://", "Error: URL mal formada: no host"},
        {30010, "Cannot create the file \"/d/a.bin\": Permission denied", "http://h/a.bin",
         "Error: No se puede crear el archivo: /d/a.bin (Permiso denegado)"},
        {30008, "Connection closed before the end of the data", "http://h/a",
         "Error: La conexión se cerró antes del final de los datos"},
        {30021, "The server's certificate was not accepted for \"127.0.0.1\": self-signed certificate",
         "https://127.0.0.1/", "Error: No se aceptó el certificado del servidor: 127.0.0.1 (self-signed certificate)"},
        {1, "El archivo ya no está: /d/x", "http://h/x", "Error: El archivo ya no está: /d/x"},
        {30100, "certificate has expired", "https://127.0.0.1/", "Error: certificate has expired"},
        {30013, "", "http://h/", "Error: La descarga no pudo continuar"},
        {31999, "", "http://h/", "Error: error 31999"},
        {0, "", "http://h/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(FailureText(c.number, c.description, c.url), c.text);
    }
}

TEST(FailureText, TellsTheSystemsReasonInSpanishAndKeepsWhere) {
    const struct {
        int number;
        const char* description;
        const char* text;
    } cases[] = {
        {30011, "Cannot write the file: No space left on device", "Error: No se puede escribir el archivo: No queda espacio en el disco"},
        {30011, "Cannot read the file back: Input/output error",
         "Error: No se puede escribir el archivo (Error de entrada o salida del disco)"},
        {30010, "Cannot open the file \"/media/usb/a.iso\": Read-only file system", 
         "Error: No se puede crear el archivo: /media/usb/a.iso (El sistema de archivos es de solo lectura)"},
        {30011, "Cannot flush the file \"/home/ana/a.iso\": Disk quota exceeded",
         "Error: No se puede escribir el archivo: /home/ana/a.iso (Se superó la cuota de disco)"},
        {30019, "Cannot write the control file a.iso.parvelio: No space left on device",
         "Error: El archivo de control no se puede escribir o no es de fiar: a.iso.parvelio (No queda espacio en el disco)"},
        {30019, "Cannot remove the control file /d/a.iso.parvelio: Permission denied",
         "Error: El archivo de control no se puede escribir o no es de fiar: /d/a.iso.parvelio (Permiso denegado)"},
        {30019, "The control file \"/d/a.parvelio\" cannot be trusted: its file cannot be opened: No such file or directory",
         "Error: El archivo de control no se puede escribir o no es de fiar: /d/a.parvelio (its file cannot be opened: "
         "No existe el archivo o la carpeta)"},
        {30030, "The proxy 127.0.0.1:3128 cannot be reached: Connection refused. (error 10061)",
         "Error: El proxy falló: 127.0.0.1:3128 (Conexión rechazada)"},
        {30030, "The proxy [::1]:3128 cannot be reached: No route to host. (error 10065)",
         "Error: El proxy falló: [::1]:3128 (No hay ruta hasta el servidor)"},
        {30010, "Cannot create the file \"/d/a.bin\": Too many cooks", "Error: No se puede crear el archivo: /d/a.bin (Too many cooks)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(FailureText(c.number, c.description, "http://127.0.0.1:8080/a"), c.text);
    }
}

TEST(SpanishSystemReason, KnowsEachSystemTextOfItsTableAndNoOther) {
    for (std::size_t i = 0; i < kSystemReasonCount; ++i) {
        const SystemReason& r = kSystemReasons[i];
        EXPECT_EQ(SpanishSystemReason(platform::files::ErrorText(r.error)), std::string(r.spanish)) << r.error;
    }
    const struct {
        const char* english;
        std::optional<std::string> spanish;
    } cases[] = {
        {"Connection reset by peer", "El servidor cortó la conexión"},
        {"Connection timed out.", "Se agotó el tiempo de conexión"},
        {"Network is unreachable", "No se llega a la red"},
        {"self-signed certificate", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SpanishSystemReason(c.english), c.spanish) << c.english;
}

TEST(SpanishReason, EveryFailureOfTheTableHasOne) {
    for (const platform::ErrorEntry& e : platform::kErrorTable) EXPECT_STRNE(e.spanish, "") << e.code;
}

TEST(ShownUrl, MasksThePasswordAndNothingElse) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://ana:secreto@127.0.0.1/f", "http://ana:***@127.0.0.1/f"},
        {"http://ana:s@c:r@127.0.0.1:8080/f?q=a@b", "http://ana:***@127.0.0.1:8080/f?q=a@b"},
        {"http://ana@127.0.0.1/f", "http://ana@127.0.0.1/f"},
        {"http://127.0.0.1:8080/a@b:c", "http://127.0.0.1:8080/a@b:c"},
        {"ana:clave@host/f", "ana:***@host/f"},
        {"esto no es una url", "esto no es una url"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
}
