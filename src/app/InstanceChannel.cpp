/*
 * Carries requests between a second start and the running copy over a local Unix socket.
 * socketPath chooses where the socket lives, and encode and parse fix the line format. listen and
 * accept serve on the event loop: they check the peer's user, buffer bytes until a blank line ends
 * the message, and reply with the handler's answer. send and handOver are the client side,
 * blocking with timeouts, and handOver retries until the server answers.
 */
#include "app/InstanceChannel.hpp"

#include "core/account/PairingClient.hpp"
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qb::app {

namespace {

// connectMS bounds the connect and the write; answerMS bounds each wait for the answer and how
// long the server keeps a connection.
constexpr int connectMS = 2000;
constexpr int answerMS = 5000;

bool plainURL(std::string_view url) {
    const std::string prefix = std::string(PairingClient::callbackScheme) + ":";
    // The URL must start with the callback scheme and a colon, and be at most maxURLBytes long.
    if (url.size() > InstanceChannel::maxURLBytes || url.substr(0, prefix.size()) != prefix)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f) return false; // a URL arrives percent-encoded
    return true;
}

// Both ends ask: the server who sends, and the sender who listens, so that a link with its
// pairing code never reaches another user.
bool fromThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the user ID of the process at the other end; if it cannot be read, the
    // peer counts as another user.
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::getuid();
}

// A folder only this user can enter: a shared or inherited runtime folder is not one.
bool privateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat does not follow a link, so a symlink to a folder fails S_ISDIR; the mode must be
    // exactly 0700, with no extra bits.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

// A Unix socket's path must fit sockaddr_un, terminating zero included.
bool fitsSocketAddress(const std::filesystem::path& path) {
    // The comparison is strict, which leaves the last byte of sun_path for the terminating zero.
    return path.string().size() < sizeof(sockaddr_un{}.sun_path);
}

} // namespace

std::filesystem::path InstanceChannel::socketPath(const std::filesystem::path& stateDirectory) {
    std::vector<std::filesystem::path> folders;
    // Candidates in order: the runtime folder when private, then the state directory; the first
    // whose socket path fits is taken.
    if (auto runtime = xdg::runtimeDirectory(); runtime && privateFolder(*runtime))
        folders.push_back(*runtime);
    folders.push_back(stateDirectory);
    for (const auto& folder : folders)
        if (fitsSocketAddress(folder / socketName)) return folder / socketName;
    // A long home: a short folder of our own in /tmp, refused if someone else made it first.
    const std::filesystem::path shortFolder = "/tmp/quillabrenta-" + std::to_string(::getuid());
    ::mkdir(shortFolder.c_str(), 0700);
    if (privateFolder(shortFolder)) return shortFolder / socketName;
    return stateDirectory / socketName; // listening fails, and says where
}

std::string InstanceChannel::encode(const Request& request) {
    std::string message;
    for (const std::string& url : request.urls)
        message += "open " + url + "\n";
    if (request.show) message += "show\n";
    return message + "\n";
}

std::optional<InstanceChannel::Request> InstanceChannel::parse(std::string_view message) {
    // A message that is too long, shorter than two bytes, or not ending in an empty line is
    // refused before any line is read.
    if (message.size() > maxMessageBytes || message.size() < 2 ||
        message.substr(message.size() - 2) != "\n\n")
        return std::nullopt;
    // Dropping one of the two final line feeds leaves every line ending in '\n', so find never
    // returns npos in the loop; an empty line anywhere is refused.
    message.remove_suffix(1);
    Request request;
    while (!message.empty()) {
        const size_t end = message.find('\n');
        const std::string_view line = message.substr(0, end);
        message.remove_prefix(end + 1);
        // "show" is taken once and must come last: an "open" after it, or a second "show", refuses
        // the whole message.
        if (line == "show" && !request.show) {
            request.show = true;
        } else if (line.substr(0, 5) == "open " && plainURL(line.substr(5)) && !request.show) {
            request.urls.emplace_back(line.substr(5));
        } else {
            return std::nullopt;
        }
    }
    if (request.urls.empty() && !request.show) return std::nullopt;
    return request;
}

bool InstanceChannel::listen(const std::filesystem::path& path, Handler handler) {
    handler_ = std::move(handler);
    // We hold the single-instance lock, so a socket left there belongs to a copy that died.
    QLocalServer::removeServer(QString::fromStdString(path.string()));
    // UserAccessOption limits the socket file to this user; accept still checks each peer.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
    return server_.listen(QString::fromStdString(path.string()));
}

void InstanceChannel::accept() {
    // One signal may stand for several connections, so all pending ones are drained.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!fromThisUser(*socket)) {
            socket->abort();
            continue;
        }
        // A client that says nothing useful is not kept waiting on.
        QTimer::singleShot(answerMS, socket, [socket] { socket->abort(); });
        // The buffer is shared with the lambda, so bytes gather across readyRead calls until the
        // empty line arrives.
        auto buffer = std::make_shared<std::string>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            const QByteArray bytes = socket->readAll();
            buffer->append(bytes.constData(), static_cast<size_t>(bytes.size()));
            // The size is checked before the terminator, so an overlong stream is cut off before
            // it completes.
            if (buffer->size() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (buffer->size() < 2 || buffer->compare(buffer->size() - 2, 2, "\n\n") != 0) return;
            const std::optional<Request> request = parse(*buffer);
            if (!request) {
                socket->abort();
                return;
            }
            // Only the first line of the answer matters to send, which reads up to the first line
            // feed.
            const std::string answer = handler_(*request) + "\n";
            socket->write(answer.data(), static_cast<qint64>(answer.size()));
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

std::optional<std::string> InstanceChannel::send(const std::filesystem::path& path,
                                                 const Request& request) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    // Checking the server's user before writing means a link is never sent to a socket another
    // user serves.
    if (!socket.waitForConnected(connectMS) || !fromThisUser(socket)) return std::nullopt;
    const std::string message = encode(request);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    if (!socket.waitForBytesWritten(connectMS)) return std::nullopt;
    std::string answer;
    // Reads until a line feed arrives or a wait of answerMS passes with no data; anything after
    // the first line feed is dropped.
    while (answer.find('\n') == std::string::npos) {
        if (!socket.waitForReadyRead(answerMS)) break;
        const QByteArray bytes = socket.readAll();
        answer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    const size_t end = answer.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return answer.substr(0, end);
}

bool InstanceChannel::handOver(const std::filesystem::path& path, const Request& request,
                               std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Any answer, "headless" included, counts as handed over.
        if (send(path, request)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        // Retries every 250 ms; with the default 10 seconds, that is about forty tries when each
        // send fails at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace qb::app
