#pragma once

class TConnection;
struct TDatabaseSystem;

/// Runs a system's session set-up on a connection and its tear-down when it goes out of scope, also
/// when a transfer stops with an error, so the session does not keep a setting meant for the run.
class TSessionGuard {
public:
    /// Raises the error of a set-up statement whose errors count; nothing is torn down then.
    TSessionGuard(TConnection& conn, const TDatabaseSystem& system);
    ~TSessionGuard();
    TSessionGuard(const TSessionGuard&) = delete;
    TSessionGuard& operator=(const TSessionGuard&) = delete;

private:
    TConnection& FConn;
    const TDatabaseSystem& FSystem;
};
