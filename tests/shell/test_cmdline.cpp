#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "service/cmdline.h"

using shell::parseCommandLine;

namespace {
QStringList split(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}
}  // namespace

TEST(CommandLine, AcceptsEveryOption) {
    const auto r = parseCommandLine(
        split("--simulate --log-writes --port 3=/dev/ttyUSB0 --port=20=/tmp/x --db /tmp/a.db "
              "--port 4=rtu+tcp://10.0.0.7:4001 "
              "--connect --quit-after 2.5 "
              "--screenshot /tmp/s.png --clock-speed 60 "
              "--forward=postgresql://qa@db/plant --station 3号箱 --profile chamber-2 "
              "--keep-days 30 --keep-free-gb 2.5"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    const auto& o = *r.options;
    EXPECT_TRUE(o.simulate);
    EXPECT_TRUE(o.logWrites);
    EXPECT_TRUE(o.connect);
    EXPECT_EQ(o.ports.value(3), "/dev/ttyUSB0");
    EXPECT_EQ(o.ports.value(20), "/tmp/x");
    EXPECT_EQ(o.ports.value(4), "rtu+tcp://10.0.0.7:4001");
    EXPECT_EQ(o.db, "/tmp/a.db");
    EXPECT_EQ(o.quitAfter, 2.5);
    EXPECT_EQ(o.screenshot, "/tmp/s.png");
    EXPECT_EQ(o.clockSpeed, 60);
    EXPECT_EQ(o.forward, "postgresql://qa@db/plant");
    EXPECT_EQ(o.station, "3号箱");
    EXPECT_EQ(o.profile, "chamber-2");
    EXPECT_EQ(o.keepDays, 30);
    EXPECT_EQ(o.keepFreeGb, 2.5);
    EXPECT_EQ(parseCommandLine({"--forward", ""}).options->forward, "");  // turns it off
}

TEST(CommandLine, ExportsEventsBetweenLocalTimes) {
    const auto r = parseCommandLine(
        {"--export-events", "-", "--from", "2026-01-02 03:04:05", "--to=2026-01-03 00:00:00"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->exportEvents, "-");
    EXPECT_EQ(r.options->from, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(r.options->to, QDateTime(QDate(2026, 1, 3), QTime(0, 0)));
}

TEST(CommandLine, NoArgumentsGiveDefaults) {
    const auto r = parseCommandLine({});
    ASSERT_TRUE(r.options);
    EXPECT_FALSE(r.options->simulate);
    EXPECT_TRUE(r.options->ports.isEmpty());
    EXPECT_FALSE(r.options->quitAfter);
}

TEST(CommandLine, RejectsWhatItDoesNotUnderstand) {
    const char* bad[] = {
        "--bogus",
        "-x",
        "--port",
        "--port 0=/dev/x",
        "--port 21=/dev/x",
        "--port 3",
        "--port 3=",
        "--port x=/dev/y",
        "--port 3=tcp://host",
        "--port 3=rtu+tcp://host:65536",
        "--db",
        "--quit-after",
        "--quit-after abc",
        "--quit-after -1",
        "--quit-after nan",
        "--screenshot /tmp/x.png",
        "--screenshot",
        "--simulate extra",
        "--log-writes",
        "--export-events",
        "--export-events out.csv --from 2026-01-02",
        "--export-events out.csv --to 2026-13-01T00:00:00",
        "--from=2026-01-02T03:04:05",
        "--forward",
        "--forward mysql://h/db",
        "--station",
        "--profile",
        "--profile ../etc",
        "--profile a/b",
        "--keep-days -1",
        "--keep-days 1.5",
        "--keep-free-gb x",
        "--keep-free-gb -2",
        "--create-admin ada",
        "--full-name Ada",
        "--create-admin ada --full-name Ada --access-control on --user ada",
        "--access-control on",
        "--access-control maybe --user ada",
        "--user ada",
        "--release-signed",
        "--release-signed --run r --user ada",
        "--release-signed --user ada --reason why",
        "--release-signed --from 2026-01-02T00:00:00 --user ada --reason why",
        "--release-signed --run r --user ada --reason why --keep-days 3",
        "--release-signed --run r --user ada --reason why --report x.pdf",
    };
    for (const char* line : bad) {
        const auto r = parseCommandLine(split(line));
        EXPECT_FALSE(r.options) << line;
        EXPECT_FALSE(r.error.isEmpty()) << line;
        EXPECT_FALSE(r.error.contains(u'\n')) << line;
    }
}

TEST(CommandLine, MessageStaysOneLineWhateverTheArgument) {
    // Found by fuzzing: an argument holding a line feed was echoed into the message.
    for (const QString& arg :
         {QStringLiteral("\n"), QStringLiteral("--x\r\ny"), QString(5000, u'a')}) {
        const auto r = parseCommandLine({arg});
        ASSERT_FALSE(r.options);
        EXPECT_FALSE(r.error.contains(u'\n'));
        EXPECT_FALSE(r.error.contains(u'\r'));
        EXPECT_LT(r.error.size(), 300);
    }
    EXPECT_FALSE(parseCommandLine({"--port", "x\n=3"}).error.contains(u'\n'));
}

TEST(CommandLine, NotifyOptionsAndNoPasswordInAnyMessage) {
    const auto r = parseCommandLine(
        split("--notify-mail smtps://u:geheim@mail.plant:465 --notify-from a@plant "
              "--notify-to b@plant,c@plant --notify-webhook=https://chat/hook "
              "--notify-silent-after 45"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->notifyMail, "smtps://u:geheim@mail.plant:465");
    EXPECT_EQ(r.options->notifyFrom, "a@plant");
    EXPECT_EQ(r.options->notifyTo, (QStringList{"b@plant", "c@plant"}));
    EXPECT_EQ(r.options->notifyWebhook, "https://chat/hook");
    EXPECT_EQ(r.options->notifySilentAfter, 45);
    for (const char* line :
         {"--notify-mail http://u:geheim@host", "--notify-mail smtp://u:geheim@host/x",
          "--notify-from a@x,b@y", "--notify-from nobody", "--notify-to a@x,geheim",
          "--notify-webhook ftp://h", "--notify-silent-after 0", "--notify-silent-after x"}) {
        const auto bad = parseCommandLine(split(line));
        EXPECT_FALSE(bad.options) << line;
        EXPECT_FALSE(bad.error.contains("geheim") && !QString(line).startsWith("--notify-to"))
            << bad.error.toStdString();
    }
}

TEST(CommandLine, FilesNamedLikeDevicesRefusedOnWindows) {
    // Windows opens the serial port for "com1.db" in any folder; elsewhere it is a file.
    const char* lines[] = {
        "--db C:\\data\\com1.db", "--screenshot nul.png --quit-after 1",
        "--export-csv LPT1.csv",  "--export-events con",
        "--report prn.pdf",       "--report ok.pdf --report-csv aux.csv",
    };
    for (const char* line : lines) {
        const auto r = parseCommandLine(split(line));
#ifdef Q_OS_WIN
        EXPECT_FALSE(r.options) << line;
        EXPECT_TRUE(r.error.contains(QStringLiteral("names the device"))) << line;
#else
        EXPECT_TRUE(r.options) << line << ": " << r.error.toStdString();
#endif
    }
    EXPECT_TRUE(parseCommandLine(split("--export-csv -")).options);
}

// The README's list of options names every option the program's --help gives.
TEST(CommandLine, ReadmeListsEveryOption) {
    QFile readme(QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << readme.fileName().toStdString();
    const QString text = QString::fromUtf8(readme.readAll());
    const QString list = text.section(QStringLiteral("## Command line"), 1).section("```", 1, 1);
    ASSERT_FALSE(list.isEmpty());
    static const QRegularExpression option(QStringLiteral("(?:^|\\s)(--[a-z][a-z-]*)"));
    QStringList missing;
    for (auto m = option.globalMatch(shell::usageText()); m.hasNext();) {
        const QString name = m.next().captured(1);
        if (!list.contains(name) && !missing.contains(name)) missing << name;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
}

TEST(CommandLine, MqttOptionsAndNoLoginInTheAddress) {
    const auto r = parseCommandLine(
        split("--mqtt mqtts://broker.plant:8884 --mqtt-prefix plant/hall-2 --mqtt-discovery "
              "--mqtt-login"));
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->mqtt, "mqtts://broker.plant:8884");
    EXPECT_EQ(r.options->mqttPrefix, "plant/hall-2");
    EXPECT_EQ(r.options->mqttDiscovery, true);
    EXPECT_TRUE(r.options->mqttLogin);
    EXPECT_TRUE(shell::changesSettings(*r.options));
    EXPECT_EQ(parseCommandLine({"--mqtt-discovery=off"}).options->mqttDiscovery, false);
    EXPECT_EQ(parseCommandLine({"--mqtt", ""}).options->mqtt, "");  // turns it off
    EXPECT_FALSE(parseCommandLine({}).options->mqtt);
    for (const char* line :
         {"--mqtt", "--mqtt http://broker", "--mqtt mqtt://ops:geheim@broker",
          "--mqtt mqtt://broker:0", "--mqtt-prefix", "--mqtt-prefix a/#", "--mqtt-prefix $SYS",
          "--mqtt-prefix a//b", "--mqtt-discovery=maybe"}) {
        const auto bad = parseCommandLine(split(line));
        EXPECT_FALSE(bad.options) << line;
        EXPECT_FALSE(bad.error.contains("geheim")) << bad.error.toStdString();
    }
}
