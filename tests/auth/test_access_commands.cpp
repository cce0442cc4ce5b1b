// --create-admin and --access-control through the real program, with passwords on standard input:
// exit codes, what the user store holds afterwards, and no password in anything written.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "../support/sqlrows.h"
#include "auth/userstore.h"
#include "store/store.h"

using namespace auth;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Result {
    int code = -1;
    QByteArray out, err;
};

Result velmars(const QString& home, const QStringList& args, const QByteArray& input) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("VELMARS_BIN_DIR") + QStringLiteral("/velmars"), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A run of the program: its arguments, what is typed on its standard input, the exit code.
struct Step {
    const char* what;
    QStringList args;
    QByteArray input;
    int code;
};

// Runs the steps in order, each checked for its exit code and then by check (on all else it
// left behind).
void runSteps(const QString& home, std::initializer_list<Step> steps,
              const std::function<void(const Step&)>& check) {
    for (const Step& s : steps) {
        const auto r = velmars(home, s.args, s.input);
        EXPECT_EQ(r.code, s.code) << s.what << ": " << r.err.toStdString();
        check(s);
    }
}

// The first administrator, ada, with the password pw-alpha-1.
bool createAda(const QString& home) {
    return velmars(home, {"--create-admin", "ada", "--full-name", "Ada"},
                   "pw-alpha-1\npw-alpha-1\n")
               .code == 0;
}

// Whether the store says access control is on; none when it has no usable file.
std::optional<bool> accessControlIn(const QString& path) {
    UserStore store(path, QStringLiteral("look"));
    if (store.open(false) != StoreState::Ready) return std::nullopt;
    return store.accessControl();
}

}  // namespace

TEST(AccessCommands, FirstAdministratorAndSwitchingThroughTheProgram) {
    QTemporaryDir home;
    const QString store = home.filePath(QStringLiteral("data/velmars/velmars/") +
                                        QString::fromLatin1(kUserStoreFileName));
    const QStringList create = {"--create-admin", "ada", "--full-name", "Ada Lovelace"};
    const QStringList off = {"--access-control", "off", "--user", "ADA"};
    const QStringList on = {"--access-control", "on", "--user", "ada"};
    struct Command {
        const char* what;
        QStringList args;
        QByteArray input;
        int code;
        std::optional<bool> after;  // access control afterwards; none: no usable store
        const char* err = "";       // the start of stderr's line, when one is expected
    };
    const Command steps[] = {
        {"switch before any account", on, "pw-alpha-1\n", 1, std::nullopt},
        {"too short", create, "seven77\nseven77\n", 2, std::nullopt},
        {"the two differ", create, "pw-alpha-1\npw-alpha-2\n", 2, std::nullopt},
        {"eight blanks", create, "        \n        \n", 2, std::nullopt},
        {"the user id over and over", create, "adaADAada\nadaADAada\n", 2, std::nullopt},
        {"only once", create, "pw-alpha-1\n", 2, std::nullopt},
        {"no name", {"--create-admin", "ada"}, "pw-alpha-1\npw-alpha-1\n", 2, std::nullopt},
        {"first administrator", create, "pw-alpha-1\r\npw-alpha-1\r\n", 0, true},
        {"a second first one",
         {"--create-admin", "bob", "--full-name", "Bob"},
         "pw-bravo-1\npw-bravo-1\n",
         1,
         true},
        {"wrong password", off, "pw-alpha-2\n", 1, true},
        {"wrong password, in English", off + QStringList{"--lang", "en"}, "pw-alpha-3\n", 1, true,
         "velmars: Wrong user name or password"},
        // The same answer for an unknown user.
        {"unknown user",
         {"--access-control", "off", "--user", "eve", "--lang", "en"},
         "pw-alpha-1\n",
         1,
         true,
         "velmars: Wrong user name or password"},
        {"no password", off, "", 2, true},
        {"switched off", off, "pw-alpha-1\n", 0, false},
        {"switched on", on, "pw-alpha-1\n", 0, true},
    };
    for (const Command& s : steps) {
        const auto r = velmars(home.path(), s.args, s.input);
        EXPECT_EQ(r.code, s.code) << s.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.count('\n'), s.code == 0 ? 1 : 0) << s.what;
        EXPECT_EQ(r.err.count('\n'), s.code == 0 ? 0 : 1) << s.what;
        EXPECT_TRUE(r.err.startsWith(s.err)) << s.what << ": " << r.err.toStdString();
        EXPECT_EQ(accessControlIn(store), s.after) << s.what;
        for (const char* secret : {"pw-alpha", "pw-bravo", "seven77"})
            EXPECT_FALSE((r.out + r.err).contains(secret)) << s.what;
    }
    EXPECT_EQ(QFile::permissions(store) & 0x0077, 0);  // nothing for group or others
    // No password in anything the program wrote: the store, its journal, the settings files.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        const QByteArray bytes = bytesOf(files.next());
        ++seen;
        for (const char* secret : {"pw-alpha", "pw-bravo", "seven77"})
            EXPECT_FALSE(bytes.contains(secret)) << files.filePath().toStdString();
    }
    EXPECT_GE(seen, 1);

    // Neither command touches a store that is not ours.
    const QByteArray junk(8192, 'j');
    QFile::remove(store);
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(junk) == junk.size());
    f.close();
    EXPECT_EQ(velmars(home.path(), create, "pw-alpha-1\npw-alpha-1\n").code, 2);
    EXPECT_EQ(velmars(home.path(), on, "pw-alpha-1\n").code, 2);
    EXPECT_EQ(bytesOf(store), junk);
}

TEST(AccessCommands, SettingsFromTheCommandLineAreTheAdministrators) {
    QTemporaryDir home;
    const QString db = home.filePath("chamber.db");
    const QString ini = home.filePath("config/velmars/velmars.ini");
    ASSERT_TRUE(createAda(home.path()));
    const QStringList run = {"--db", db, "--quit-after", "1"};
    const QStringList change = run + QStringList{"--keep-days", "30", "--notify-mail",
                                                 "smtp://mailer:pw-mail-9@mail.example"};
    const QStringList byAda = change + QStringList{"--user", "ada", "--reason", "归档策略"};
    // With the MQTT broker's login after the administrator's password on standard input.
    const QStringList withMqtt =
        byAda + QStringList{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-login"};
    runSteps(home.path(),
             {
                 {"no administrator named", change, "", 2},
                 {"no reason", change + QStringList{"--user", "ada"}, "pw-alpha-1\n", 2},
                 {"wrong password", byAda, "pw-alpha-2\n", 1},
                 {"the administrator", withMqtt, "pw-alpha-1\nops\npw-mqtt-7\n", 0},
             },
             [&](const Step& s) {
                 // Nothing refused reaches the settings file.
                 QSettings kept(ini, QSettings::IniFormat);
                 EXPECT_EQ(kept.value("archive/keepDays").toString(), s.code == 0 ? "30" : "")
                     << s.what;
             });
    // The change is in the chamber's audit trail with who, before, after and why; the mail
    // server's password (kept apart in the settings file, for sending) not in the database.
    const QStringList rows = testsupport::sqlRows(
        db,
        "SELECT args, user_id, old_value, new_value, reason FROM events WHERE code = "
        "'audit.setting' ORDER BY id");
    EXPECT_EQ(rows, QStringList({R"(["ada","--keep-days","","30"]|ada||30|归档策略)",
                                 R"(["ada","--notify-mail","","smtp://mailer@mail.example"]|ada||)"
                                 R"(smtp://mailer@mail.example|归档策略)",
                                 R"(["ada","--mqtt","","mqtt://127.0.0.1:1"]|ada||)"
                                 R"(mqtt://127.0.0.1:1|归档策略)",
                                 R"(["ada","--mqtt-login","","ops"]|ada||ops|归档策略)"}));
    for (const QString& file : {db, db + "-wal"}) {
        EXPECT_FALSE(bytesOf(file).contains("pw-mail-9")) << file.toStdString();
        EXPECT_FALSE(bytesOf(file).contains("pw-mqtt-7")) << file.toStdString();
    }
    QSettings kept(ini, QSettings::IniFormat);
    EXPECT_EQ(kept.value("mqtt/user").toString(), "ops");
}

TEST(AccessCommands, FailedLoginsOfProgramsAtOnceLockAtExactlyTheLimit) {
    QTemporaryDir home;
    const QString store = home.filePath(QStringLiteral("data/velmars/velmars/") +
                                        QString::fromLatin1(kUserStoreFileName));
    ASSERT_TRUE(createAda(home.path()));
    const auto unknown =
        velmars(home.path(), {"--access-control", "off", "--user", "nobody"}, "pw-alpha-9\n");
    // Rounds of programs that each type a wrong password at the same moment: the slow check of
    // each overlaps the others'.
    constexpr int kAtOnce = 6;
    int failedRows = 0;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<QProcess>> ps;
        for (int i = 0; i < kAtOnce; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
            p->setProcessEnvironment(env);
            p->start(qEnvironmentVariable("VELMARS_BIN_DIR") + QStringLiteral("/velmars"),
                     {"--access-control", "off", "--user", "ada"});
            ps.push_back(std::move(p));
        }
        // Each password is handed over at once: QProcess would otherwise keep what is written
        // until someone waits on that process, and the programs would run one after the other.
        for (auto& p : ps)
            ASSERT_TRUE(p->waitForStarted(60000));
        for (auto& p : ps) {
            p->write("pw-wrong-" + QByteArray::number(round) + "\n");
            p->waitForBytesWritten(60000);
            p->closeWriteChannel();
        }
        for (auto& p : ps) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 1);
            // Locked or not, the answer is an unknown user's.
            EXPECT_EQ(p->readAllStandardError(), unknown.err);
        }
        failedRows += kAtOnce;
        UserStore s(store, QStringLiteral("look"));
        ASSERT_EQ(s.open(false), StoreState::Ready);
        int failed = 0, locked = 0;
        for (const AccessEvent& e : s.events()) {
            failed += e.code == u"login.failed" && !e.args.isEmpty();
            locked += e.code == u"account.locked";
        }
        EXPECT_EQ(failed, failedRows) << round;
        EXPECT_EQ(locked, 1) << round;
        EXPECT_EQ(s.account(QStringLiteral("ada"))->failedLogins, UserStore::kLockAfter) << round;
    }
    // The right password is refused now, with the same answer.
    const auto right =
        velmars(home.path(), {"--access-control", "off", "--user", "ada"}, "pw-alpha-1\n");
    EXPECT_EQ(right.code, 1);
    EXPECT_EQ(right.err, unknown.err);
}

#ifndef Q_OS_WIN  // Windows keeps the files in the user's own profile folder
TEST(AccessCommands, FilesTheProgramMakesAreNotEveryones) {
    QTemporaryDir home;
    const mode_t before = ::umask(022);  // the usual mask, which lets everyone read
    const QString db = home.filePath("chamber.db"), csv = home.filePath("events.csv");
    const QString ini = home.filePath("config/velmars/velmars.ini");
    EXPECT_EQ(velmars(home.path(), {"--db", db, "--quit-after", "1", "--keep-days", "30"}, "").code,
              0);
    EXPECT_EQ(velmars(home.path(),
                      {"--db", db, "--export-events", csv, "--from", "2000-01-01 00:00:00", "--to",
                       "2100-01-01 00:00:00"},
                      "")
                  .code,
              0);
    ::umask(before);
    for (const QString& file : {db, csv, ini}) {
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_EQ(QFile::permissions(file) & 0x0007, 0) << file.toStdString();  // others: nothing
        EXPECT_EQ(QFile::permissions(file) & 0x0020, 0) << file.toStdString();  // group: no write
    }
}
#endif

// Under access control, records leave through the command line only in the hands of a user who
// gives their password; the export's row names them. Without access control nothing is asked.
TEST(AccessCommands, RecordsLeaveTheCommandLineWithAUser) {
    QTemporaryDir home;
    const QString db = home.filePath("chamber.db");
    {
        store::SampleStore store(db, QStringLiteral("make"));
        ASSERT_TRUE(store.open());
        ASSERT_TRUE(store.storeSample({1, 46082, 0.5, {}}));
    }
    const QStringList events = {"--db", db, "--export-events", home.filePath("e.csv")};
    const QStringList samples = {"--db", db, "--export-csv", home.filePath("s.csv")};
    const QStringList report = {"--db", db, "--report", home.filePath("r.pdf")};
    const auto exported = [&] {
        return testsupport::sqlRows(
            db, "SELECT user_id FROM events WHERE code = 'audit.exported' ORDER BY id");
    };
    EXPECT_EQ(velmars(home.path(), events, "").code, 0) << "access control off";
    QFile::remove(home.filePath("e.csv"));
    ASSERT_TRUE(createAda(home.path()));
    const QStringList byAda = {"--user", "ada"};
    runSteps(home.path(),
             {
                 {"events, nobody named", events, "", 2},
                 {"samples, nobody named", samples, "", 2},
                 {"a report, nobody named", report, "", 2},
                 {"events, no password", events + byAda, "", 2},
                 {"samples, a wrong password", samples + byAda, "pw-alpha-2\n", 1},
                 {"events by ada", events + byAda, "pw-alpha-1\n", 0},
                 {"samples by ada", samples + byAda, "pw-alpha-1\n", 0},
                 {"a report by ada", report + byAda, "pw-alpha-1\n", 0},
             },
             [&](const Step& s) {
                 // Nothing refused is written; what was is gone before the next step.
                 for (const char* file : {"e.csv", "s.csv", "r.pdf"})
                     EXPECT_TRUE(s.code == 0 || !QFile::exists(home.filePath(file)))
                         << s.what << " " << file;
                 for (const char* file : {"e.csv", "s.csv", "r.pdf"})
                     QFile::remove(home.filePath(file));
             });
    EXPECT_EQ(exported(), QStringList({"ada", "ada", "ada"}));
}

// The chamber list kept for every start is a setting like the others: under access control
// --chamber rewrites it only for an administrator with a reason, and the change is in each
// chamber's audit trail. The list given as kept needs nobody.
TEST(AccessCommands, TheChamberListIsTheAdministrators) {
    QTemporaryDir home;
    const QString ini = home.filePath("config/velmars/velmars.ini");
    ASSERT_TRUE(createAda(home.path()));
    const QStringList run = {"--chamber", "TH01=1,1", "--quit-after", "1"};
    const QStringList byAda = run + QStringList{"--user", "ada", "--reason", "新箱"};
    // The list is in the settings file after the steps that went through.
    runSteps(
        home.path(),
        {
            {"no administrator named", run, "", 2},
            {"wrong password", byAda, "pw-alpha-2\n", 1},
            {"the administrator", byAda, "pw-alpha-1\n", 0},
            {"the list as kept", run, "", 0},
        },
        [&](const Step& s) { EXPECT_EQ(bytesOf(ini).contains("TH01"), s.code == 0) << s.what; });
    const QString db = home.filePath("data/velmars/velmars/Rdatabj-TH01.db");
    EXPECT_EQ(testsupport::sqlRows(db,
                                   "SELECT user_id, old_value, new_value, reason FROM events "
                                   "WHERE code = 'audit.setting'"),
              QStringList({"ada||TH01=1,1,9600,N|新箱"}))
        << bytesOf(db).size();
}
