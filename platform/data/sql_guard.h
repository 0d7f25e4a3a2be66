// Internal to the data layer: what the authorizer and the progress handler of a connection know,
// and the Spanish text of what they stopped.
#pragma once

#include "platform/data/connection.h"

#include <QString>
#include <chrono>
#include <functional>

struct sqlite3;

namespace vx {

struct SqlGuard {
    using Clock = std::chrono::steady_clock;

    ConnectionRole role = ConnectionRole::Program;
    int own = 0;      // depth of OwnStatements scopes: the program's own set-up runs unchecked
    QString refusal;  // what the last denial refused, for the message of the failing call

    // Limits of the reader (no limit on the program's connection unless a scope sets one).
    bool limited = false;
    int limitMs = 0;
    Clock::time_point deadline;
    Clock::time_point lastPoll;
    std::function<bool()> cancelled;
    int defaultLimitMs = 0;
    Clock::time_point lastCompile;  // the authorizer sees every statement compiled
    enum class Stop { None, Time, Cancel } stopped = Stop::None;
    int stoppedAfterMs = 0;
};

// Installs the authorizer and progress handler of guard on db, and forgets them.
void InstallGuard(sqlite3* db, SqlGuard* guard);
void RemoveGuard(sqlite3* db);

// The Spanish text for a failure the guard of db caused (a refusal or a stopped statement), empty
// when the failure is the engine's own. Reading it forgets the refusal.
QString GuardMessage(sqlite3* db, int rc);

}  // namespace vx
