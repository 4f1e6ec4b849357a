// parvelio-browser-host: the program the browser starts for the extension.
// It reads the extension's messages on stdin and answers on stdout; each
// download goes to the open window over the session bus, the window being
// started when none is open. What it refuses is logged on stderr, where the
// browser keeps its hosts' lines, by reason only: never a URL or a field.
#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <unistd.h>

#include "nativehost/NativeFrames.h"
#include "nativehost/qt/HostMessage.h"
#include "nativehost/qt/WindowLink.h"

namespace {

void Log(const QString& line) { std::fprintf(stderr, "parvelio-browser-host: %s\n", line.toUtf8().constData()); }

bool Reply(const QByteArray& reply) { return nativehost::WriteFrame(STDOUT_FILENO, {reply.constData(), static_cast<std::size_t>(reply.size())}); }

// The window may take a while to come up the first time (a cold start of Qt).
constexpr int kWindowStartMs = 30000;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    std::string frame;
    for (;;) {
        const nativehost::FrameRead read = nativehost::ReadFrame(STDIN_FILENO, &frame);
        if (read == nativehost::FrameRead::End) return 0;
        if (read == nativehost::FrameRead::Broken) {
            Log("refused a message: the stream ended inside it");
            return 1;
        }
        if (read == nativehost::FrameRead::TooLong) {
            Log("refused a message: too long");
            Reply(nativehost::qt::RefusalReply("too long"));
            return 1;
        }
        const nativehost::qt::HostMessage message =
            nativehost::qt::ReadHostMessage(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
        bool written = true;
        switch (message.kind) {
        case nativehost::qt::MessageKind::Refused:
            Log("refused a message: " + message.refusal);
            written = Reply(nativehost::qt::RefusalReply(message.refusal));
            break;
        case nativehost::qt::MessageKind::Hello:
            written = Reply(nativehost::qt::HelloReply(nativehost::qt::WindowOpen(bus)));
            break;
        case nativehost::qt::MessageKind::Download: {
            QString why;
            bool taken = false;
            if (!bus.isConnected()) {
                why = "there is no session bus";
            } else if (!nativehost::qt::WindowOpen(bus)) {
                // The extension waits for the window only once it knows it is coming.
                written = Reply(nativehost::qt::StartingReply());
                const QString program = nativehost::qt::WindowProgram(QCoreApplication::applicationDirPath());
                if (program.isEmpty()) why = "the window program was not found";
                else if (!nativehost::qt::StartWindow(program)) why = "the window could not be started";
                else if (!nativehost::qt::WaitForWindow(bus, kWindowStartMs)) why = "the window did not come up";
            }
            if (why.isEmpty()) taken = nativehost::qt::HandToWindow(bus, message.download, &why);
            if (!taken) Log("a download stays with the browser: " + why);
            written = Reply(nativehost::qt::DownloadReply(taken, why)) && written;
            break;
        }
        }
        if (!written) return 0;  // the browser is gone
    }
}
