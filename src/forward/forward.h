#pragma once
// Forwarding to a central PostgreSQL server, the parts that decide: where the server is, which
// local records go next, how they are written out as SQL, and what the status bar says. Free of
// threads and connections so that they can be checked on their own.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/backoff.h"
#include "base/tr.h"
#include "store/ring.h"

namespace record::forward {

// Where the server is, taken from "postgresql://user:password@host:port/dbname?k=v" or from
// libpq's "host=... dbname=..." form. A missing password is left to libpq (PGPASSWORD,
// ~/.pgpass).
struct Target {
    QString host;
    int port = -1;  // -1: libpq's default
    QString dbname;
    QString user;
    QString password;
    QList<QPair<QString, QString>> params;  // any other libpq keyword, in the order given
};

// nullopt with *error (one English line for the command line) when the text is not understood.
std::optional<Target> parseTarget(const QString& url, QString* error);

// The libpq keywords beyond host, port, dbname, user and password, as Qt's driver takes them
// ("k=v;k=v"), with a connect timeout and TCP keepalives added where the URL sets none, so that a
// dead host or network is noticed in seconds instead of minutes.
QString connectOptions(const Target& t);

// The server as it may be shown or used as a key: user@host:port/dbname, never the password.
QString describe(const Target& t);

// Samples --------------------------------------------------------------------------------------

inline constexpr int kMaxBatch = 5000;  // rows per transaction while catching up

// The newest local sample the server has confirmed: its place in the ring and its time (id 0:
// nothing confirmed yet), and once the file has an archive its key there (at 0: none yet).
struct SampleCursor {
    int id = 0;
    double date = 0;  // OLE whole days
    double time = 0;  // OLE fraction of a day
    int64_t at = 0;   // UTC seconds
    int64_t seq = 0;
};

// What the local ring looks like now, read in one snapshot.
struct RingView {
    int counter = 0;  // number of the latest record, 0..65500
    // w_date and w_time of the record at the cursor's place, when there is one.
    std::optional<QPair<double, double>> atCursor;
    // w_date + w_time of the record after the counter's: the oldest when the ring is full.
    std::optional<double> oldest;
};

// Which ring places to read next: `count` places from `first` on, wrapping after 65500.
// `skipped` counts samples the ring overwrote before they could be sent.
struct RingPlan {
    int first = 1;
    int count = 0;
    int64_t skipped = 0;
};

RingPlan planSamples(const SampleCursor& cursor, const RingView& ring);

// Events ---------------------------------------------------------------------------------------

// Which events go next: ids above `after`, with `skipped` lost to the log's bound meanwhile.
// A log whose newest id is below the cursor was started afresh: everything in it is sent again
// (the server drops what it already holds).
struct EventPlan {
    int64_t after = 0;
    int64_t skipped = 0;
};
EventPlan planEvents(int64_t cursor, std::optional<int64_t> minId, std::optional<int64_t> maxId);

// SQL text --------------------------------------------------------------------------------------

QString createSamplesTableSql();
QString createEventsTableSql();
// Bound values: station, then one array literal per column (see the builders below).
QString insertSamplesSql();
QString insertEventsSql();

// Timestamps with the zone's offset at that moment, e.g. "2026-03-01T08:00:05.000+08:00".
// Empty when the date is not valid.
QString sampleAt(double oleDate, double oleTime, const QTimeZone& zone);
// An archived sample's moment (UTC seconds) the same way.
QString sampleAtUtc(int64_t utcSeconds, const QTimeZone& zone);
// An event's local time "YYYY-MM-DD HH:MM:SS.mmm" the same way; empty when not understood.
QString eventAt(const QString& localText, const QTimeZone& zone);

// One sample row as the server takes it.
struct SampleRow {
    QString at;
    std::array<float, 10> values{};
};
// One event row; reg, value and status may be missing.
struct EventRow {
    QString at;
    QString kind;
    QString text;
    std::optional<int> reg, value, status;
};

// The bound values of insertSamplesSql() / insertEventsSql() for these rows (after the station).
QStringList sampleArrays(const std::vector<SampleRow>& rows);
QStringList eventArrays(const std::vector<EventRow>& rows);

// Status ----------------------------------------------------------------------------------------

enum class State { Healthy, Waiting, Failed };

struct Status {
    State state = State::Waiting;
    int64_t pending = 0;
    QString reason;  // Failed: why, in Chinese
    bool operator==(const Status&) const = default;
};

// "转发: 正常", "转发: 等待服务器 (N 条待发)", "转发: 错误: reason".
QString statusText(const Status& s);
// The note of samples and events the server will never get, or empty.
QString skippedText(int64_t samples, int64_t events, base::Lang lang = base::Lang::Stored);
// The event log's line of a skip found ("forward.skipped": samples, events), in the language;
// nullopt for another code.
inline const QString kSkippedCode = QStringLiteral("forward.skipped");
std::optional<QString> eventText(const QString& code, const QStringList& args, base::Lang lang);

// A failure the operator has to mend (password, database, permissions) is an error; anything else
// (no answer, refused, dropped) is waiting for the server. Returns the Chinese reason for an error,
// nullopt for waiting.
std::optional<QString> errorReason(const QString& message, const QString& sqlState);

// The pause before the next attempt after `failures` failures in a row: 1, 2, 4 ... up to 30 s.
inline constexpr base::Backoff kRetry{1000, 30000};
int retryDelayMs(int failures);

}  // namespace record::forward
