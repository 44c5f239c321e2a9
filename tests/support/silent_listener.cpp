/*
 * Opens a loopback TCP socket on a port the system picks and keeps it listening, so connections
 * complete but nothing is ever read. Any failed step leaves the port at 0.
 */
#include "support/silent_listener.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

TSilentListener::TSilentListener()
{
#ifdef __linux__
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (FSocket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A long queue: the system accepts for us, and nothing is ever read.
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(FSocket, 64) != 0)
        return;
    // The zeroed sin_port let bind take any free port; getsockname reads back the one it chose.
    socklen_t length = sizeof address;
    if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        FPort = ntohs(address.sin_port);
#endif
}

TSilentListener::~TSilentListener()
{
#ifdef __linux__
    if (FSocket >= 0)
        close(FSocket);
#endif
}
