// A TCP proxy that puts a server on this machine far away: every chunk of bytes is handed on a fixed
// delay after it arrived, in each direction, so that a round trip costs twice the delay more. It
// counts the round trips its connections made: a turn from the client's bytes to the server's answer.
//
//   delay_proxy LISTEN_PORT TARGET_PORT [DELAY_MICROSECONDS]
//
// listens on 127.0.0.1:LISTEN_PORT (0: a free port, printed on the first line as "port N"), forwards
// to 127.0.0.1:TARGET_PORT, delays by 500 µs unless told otherwise, and on SIGTERM or SIGINT prints
// "round trips N" and ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

volatile std::sig_atomic_t GStop = 0;

void OnSignal(int)
{
    GStop = 1;
}

// Bytes read but not yet handed on stop the reading side beyond this.
constexpr size_t kMaxQueued = 4 << 20;

struct TChunk {
    TClock::time_point Due;
    std::string Data;
    size_t Written = 0;
};

// One direction of a connection.
struct TFlow {
    int From = -1;
    int To = -1;
    std::deque<TChunk> Queue;
    size_t Queued = 0;
    bool FromClient = false;
    bool Ended = false; // From sent its last byte
    bool Shut = false;  // and all of it was handed on
};

struct TLink {
    TFlow Up;           // client to server
    TFlow Down;         // server to client
    bool Asked = false; // the client sent bytes the server has not answered yet
};

void Prepare(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    Prepare(fd);
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT [DELAY_MICROSECONDS]\n", argv[0]);
        return 64;
    }
    const int listenPort = std::atoi(argv[1]);
    const int targetPort = std::atoi(argv[2]);
    const auto delay = std::chrono::microseconds(argc > 3 ? std::atol(argv[3]) : 500);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<std::unique_ptr<TLink>> links;
    long long roundTrips = 0;
    std::vector<char> buffer(1 << 16);
    while (!GStop) {
        const TClock::time_point now = TClock::now();
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<TFlow*> readers;
        std::vector<TLink*> readerLinks;
        std::vector<TFlow*> writers;
        TClock::time_point next = TClock::time_point::max();
        for (auto& link : links) {
            for (TFlow* flow : {&link->Up, &link->Down}) {
                if (!flow->Ended && flow->Queued < kMaxQueued) {
                    fds.push_back({flow->From, POLLIN, 0});
                    readers.push_back(flow);
                    readerLinks.push_back(link.get());
                    writers.push_back(nullptr);
                }
                if (!flow->Queue.empty()) {
                    if (flow->Queue.front().Due <= now) {
                        fds.push_back({flow->To, POLLOUT, 0});
                        readers.push_back(nullptr);
                        readerLinks.push_back(nullptr);
                        writers.push_back(flow);
                    } else if (flow->Queue.front().Due < next) {
                        next = flow->Queue.front().Due;
                    }
                }
            }
        }
        timespec timeout{1, 0};
        if (next != TClock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
            timeout = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        }
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("ppoll");
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept(listener, nullptr, nullptr);
            if (client >= 0) {
                const int server = Connect(targetPort);
                if (server < 0) {
                    close(client);
                } else {
                    Prepare(client);
                    auto link = std::make_unique<TLink>();
                    link->Up.FromClient = true;
                    link->Up.From = link->Down.To = client;
                    link->Up.To = link->Down.From = server;
                    links.push_back(std::move(link));
                }
            }
        }
        const TClock::time_point arrived = TClock::now();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            if (TFlow* flow = readers[i - 1]) {
                const ssize_t got = read(flow->From, buffer.data(), buffer.size());
                if (got > 0) {
                    flow->Queue.push_back(
                        {arrived + delay, std::string(buffer.data(), static_cast<size_t>(got)), 0});
                    flow->Queued += static_cast<size_t>(got);
                    // A turn: bytes from the client, then the server's first bytes after them.
                    TLink& link = *readerLinks[i - 1];
                    if (flow->FromClient)
                        link.Asked = true;
                    else if (std::exchange(link.Asked, false))
                        ++roundTrips;
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    flow->Ended = true;
                }
            } else if (TFlow* out = writers[i - 1]) {
                TChunk& chunk = out->Queue.front();
                const ssize_t put =
                    write(out->To, chunk.Data.data() + chunk.Written, chunk.Data.size() - chunk.Written);
                if (put > 0) {
                    chunk.Written += static_cast<size_t>(put);
                    if (chunk.Written == chunk.Data.size()) {
                        out->Queued -= chunk.Data.size();
                        out->Queue.pop_front();
                    }
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    out->Queue.clear();
                    out->Queued = 0;
                    out->Ended = true;
                }
            }
        }
        for (auto& link : links) {
            for (TFlow* flow : {&link->Up, &link->Down}) {
                if (flow->Ended && flow->Queue.empty() && !flow->Shut) {
                    shutdown(flow->To, SHUT_WR);
                    flow->Shut = true;
                }
            }
        }
        std::erase_if(links, [](const std::unique_ptr<TLink>& link) {
            if (!link->Up.Shut || !link->Down.Shut)
                return false;
            close(link->Up.From);
            close(link->Up.To);
            return true;
        });
    }
    std::printf("round trips %lld\n", roundTrips);
    return 0;
}
