#pragma once
// A server that accepts connections and never says a word: what a wrong port or a hung server
// looks like to a client.

/// Listens on a free port of 127.0.0.1; the system completes every connection, nobody answers.
/// Port() is 0 where that cannot be set up (the test then skips).
class TSilentListener {
public:
    TSilentListener();
    ~TSilentListener();
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;

    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};
