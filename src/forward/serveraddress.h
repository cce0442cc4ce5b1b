#pragma once
// Where the forwarding server is: the address as the operator gives it, the connection options
// Qt's driver is handed, and the name the server may be shown by.

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace forward {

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

}  // namespace forward
