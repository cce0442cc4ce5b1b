// A chamber's settings file as one value: what the command line changes in it, once, with the
// audit trail's before and after, and what an older or hand-edited file reads as.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "chamber/chamber.h"
#include "chamber/settings.h"

namespace {

using chamber::Given;
using chamber::SettingChange;
using chamber::Settings;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string lines(const QList<SettingChange>& changes) {
    QStringList out;
    for (const SettingChange& c : changes)
        out << QStringLiteral("%1: %2 -> %3").arg(c.option, c.before, c.after);
    return out.join(u'\n').toStdString();
}

TEST(ChamberSettings, TheCommandLineChangesTheFileOnceWithItsAudit) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmars.ini"));
    struct Step {
        const char* what;
        Given given;
        const char* changes;  // one line per option
    };
    Given retention;
    retention.keepDays = 30;
    retention.keepFreeGb = 2.5;
    Given mail;
    mail.notify.mail = QStringLiteral("smtp://mailer:pw-9@mail.example");
    mail.notify.to = QStringList{"a@example.com", "b@example.com"};
    mail.notify.silentAfter = 45;
    Given newPassword;
    newPassword.notify.mail = QStringLiteral("smtp://mailer:pw-10@mail.example");
    Given forward;
    forward.forwardUrl = QStringLiteral("postgresql://rec:pw-1@db.example/plant");
    forward.station = QStringLiteral(" Lab-1 ");
    Given forwardOff;
    forwardOff.forwardUrl = QString();
    const std::vector<Step> steps = {
        {"nothing given", {}, ""},
        {"retention", retention, "--keep-days:  -> 30\n--keep-free-gb:  -> 2.5"},
        // Asked for again: the audit trail keeps that, though the file does not change.
        {"the same again", retention, "--keep-days: 30 -> 30\n--keep-free-gb: 2.5 -> 2.5"},
        {"mail without its password", mail,
         "--notify-mail:  -> smtp://mailer@mail.example\n"
         "--notify-to:  -> a@example.com,b@example.com\n"
         "--notify-silent-after: 30 -> 45"},
        {"a new password alone", newPassword,
         "--notify-mail: smtp://mailer@mail.example -> smtp://mailer@mail.example"},
        {"forwarding", forward,
         "--forward:  -> postgresql://rec@db.example/plant\n--station:  -> Lab-1"},
        {"forwarding off", forwardOff, "--forward: postgresql://rec@db.example/plant -> "},
    };
    for (const Step& s : steps) {
        const QByteArray was = contents(ini);
        QSettings file(ini, QSettings::IniFormat);
        EXPECT_EQ(lines(chamber::mergeGiven(file, s.given)), s.changes) << s.what;
        // What was merged is what the file now reads as.
        QSettings again(ini, QSettings::IniFormat);
        const Settings kept = Settings::load(again);
        EXPECT_EQ(lines(chamber::difference(kept, kept.with(s.given))), "") << s.what;
        // Given as kept, the file is left as it was.
        const bool same =
            s.what == std::string("nothing given") || s.what == std::string("the same again");
        EXPECT_EQ(contents(ini) == was, same) << s.what;
    }
    QSettings file(ini, QSettings::IniFormat);
    const Settings kept = Settings::load(file);
    EXPECT_EQ(kept.keepDays, 30);
    EXPECT_EQ(kept.notify.password, "pw-10");
    EXPECT_EQ(kept.forwardUrl, "");
    EXPECT_EQ(kept.station, "Lab-1");
    EXPECT_EQ(kept.retention().minFreeBytes, int64_t(2.5 * (1 << 30)));
    // The password is kept apart from the address, in a file for this user's eyes only.
    EXPECT_EQ(file.value("notify/mail").toString(), "smtp://mailer@mail.example:25");
#ifndef _WIN32
    // Windows keeps who may read a file in its ACL, which the user's own folder already limits.
    EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther), 0);
#endif
}

// A file written by hand or by an older program reads as it always did: values it cannot use
// count as not set, and merging leaves the parts the command line does not touch as they are.
TEST(ChamberSettings, AHandEditedFileReadsAsBefore) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmars.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[archive]\nkeepDays=abc\nkeepFreeGB=-3\nkeepAuditDays=400\n"
            "[forward]\nurl=\" postgresql://db.example/plant \"\n"
            "[alerts]\nsilent\\delay=x\nforwardBehindMin=12\n");
    }
    QSettings file(ini, QSettings::IniFormat);
    const Settings s = Settings::load(file);
    EXPECT_EQ(s.keepDays, std::nullopt);
    EXPECT_EQ(s.keepFreeGb, std::nullopt);
    EXPECT_EQ(s.keepAuditDays, 400);
    EXPECT_EQ(s.forwardUrl, "postgresql://db.example/plant");
    EXPECT_EQ(s.rules.forwardBehindMin, 12);
    const store::RetentionPolicy policy = s.retention();
    EXPECT_EQ(policy, (store::RetentionPolicy{0, int64_t(1) << 30, 400}));

    Given station;
    station.station = QStringLiteral("Lab-2");
    EXPECT_EQ(lines(chamber::mergeGiven(file, station)), "--station:  -> Lab-2");
    // The alerts were not written over: the spoiled delay is still the file's own.
    EXPECT_EQ(file.value("alerts/silent/delay").toString(), "x");
    EXPECT_EQ(file.value("archive/keepDays").toString(), "abc");
}

}  // namespace
