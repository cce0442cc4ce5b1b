// The alert rules over sequences of observations: delays, hysteresis at the edge of a band, one
// "fired" and one "back to normal" per episode, stale images and disabled rules, the list that
// keeps unacknowledged alerts, reminders, and the mail server addresses and retry delays.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "alert/message.h"
#include "alert/rules.h"

using namespace alert;

namespace {

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00"), Qt::ISODate);

// A polled instrument answering, both loops on their set values.
Observation normal(int t) {
    Observation o;
    o.at = kStart.addSecs(t);
    o.polling = true;
    o.imageFresh = true;
    o.pv = {300, 600};
    o.sv = {300, 600};
    return o;
}

struct Step {
    int t;  // seconds from the start
    std::function<void(Observation&)> set;
    const char* expect;  // "+kind" fired, "-kind" back to normal, space-separated; "" nothing
};

struct Case {
    const char* name;
    std::function<void(RuleConfig&)> configure;
    std::vector<Step> steps;
};

void alarm1(Observation& o) {
    o.bits[0] = true;
}
auto pv1(double v) {
    return [v](Observation& o) { o.pv[0] = v; };
}
auto silentFor(int ms) {
    return [ms](Observation& o) {
        o.silentMs = ms;
        o.imageFresh = ms < 1500;
    };
}
void none(Observation&) {}

QString run(Engine& e, const Step& s) {
    Observation o = normal(s.t);
    s.set(o);
    QStringList out;
    for (const Transition& tr : e.observe(o))
        out << (tr.fired ? QStringLiteral("+") : QStringLiteral("-")) + kindKey(tr.kind);
    return out.join(u' ');
}

const std::vector<Case> kCases = {
    {"alarm fires at once and is back to normal once after the hold",
     nullptr,
     {{0, none, ""},
      {1, alarm1, "+alarm1"},
      {2, alarm1, ""},
      {3, none, ""},
      {5, alarm1, ""},  // a gap shorter than the hold is no return to normal
      {6, none, ""},
      {10, none, ""},
      {11, none, "-alarm1"},
      {12, none, ""}}},
    {"a delay counts from the first observation of the condition, afresh after a break",
     [](RuleConfig& c) { c.rule(Kind::Alarm1).delaySec = 10; },
     {{0, alarm1, ""},
      {9, alarm1, ""},
      {9, none, ""},
      {10, alarm1, ""},
      {19, alarm1, ""},
      {20, alarm1, "+alarm1"}}},
    {"band: out for its 300 s, then no flapping at the edge until PV is well inside",
     nullptr,
     {{0, pv1(302), ""},  // on the edge: inside
      {1, pv1(302.5), ""},
      {300, pv1(302.5), ""},
      {301, pv1(302.5), "+band1"},
      {302, pv1(301.9), ""},  // back inside the band, not inside the narrower one
      {320, pv1(302.1), ""},
      {330, pv1(301.9), ""},
      {400, pv1(301.5), ""},
      {405, pv1(301.5), "-band1"},
      {406, pv1(302.5), ""}}},  // a new episode waits its delay again
    {"band below SV and fixed limits",
     [](RuleConfig& c) {
         c.rule(Kind::Band1).delaySec = 0;
         c.rule(Kind::Band2).delaySec = 0;
         c.bands[1].fixed = true;
         c.bands[1].low = 500;
         c.bands[1].high = 550;
     },
     {{0, pv1(297.9), "+band1 +band2"},  // PV2 600 is above the fixed 550
      {1, [](Observation& o) { o.pv[1] = 530; }, ""},
      {6, [](Observation& o) { o.pv[1] = 530; }, "-band1 -band2"}}},
    {"silence counts the link's own silent time; a stale image changes no instrument alert",
     nullptr,
     {{0, alarm1, "+alarm1"},
      {1, [](Observation& o) { alarm1(o), silentFor(29000)(o); }, ""},
      {2, silentFor(30000), "+silent"},  // the stale image leaves alarm 1 as it was
      {3, silentFor(40000), ""},
      {4, none, ""},
      {9, none, "-alarm1 -silent"}}},
    {"only an answer ends a silence: a closed or re-opened port does not",
     nullptr,
     {{0, silentFor(30000), "+silent"},
      {1, [](Observation& o) { o.polling = false, o.silentMs = 31000, o.imageFresh = false; }, ""},
      {10, [](Observation& o) { o.polling = false, o.silentMs = 40000, o.imageFresh = false; }, ""},
      {11, silentFor(41000), ""},  // re-opened, still no answer
      {20, silentFor(200), ""},
      {25, silentFor(200), "-silent"}}},
    {"a chamber recording while its port is closed falls silent after the silence time",
     nullptr,
     {{0, [](Observation& o) { o.polling = false, o.recording = true, o.silentMs = 29000; }, ""},
      {1, [](Observation& o) { o.polling = false, o.recording = true, o.silentMs = 30000; },
       "+silent"}}},
    {"a closed port of a chamber not recording is no silence",
     nullptr,
     {{0, [](Observation& o) { o.polling = false, o.silentMs = 0, o.imageFresh = false; }, ""},
      {60, [](Observation& o) { o.polling = false, o.imageFresh = false; }, ""}}},
    {"a disabled rule never fires",
     [](RuleConfig& c) { c.rule(Kind::Sensor1).enabled = false; },
     {{0, [](Observation& o) { o.bits[2] = true; }, ""},
      {10, [](Observation& o) { o.bits[2] = true; }, ""}}},
    {"recording stopped and forwarding behind",
     [](RuleConfig& c) {
         c.rule(Kind::Recording).delaySec = 2;
         c.forwardBehindMin = 30;
     },
     {{0, [](Observation& o) { o.recordingStopped = true, o.forwardBehindMin = 31; },
       "+forwarding"},
      {2, [](Observation& o) { o.recordingStopped = true, o.forwardBehindMin = 28; }, "+recording"},
      {20, [](Observation& o) { o.forwardBehindMin = 28; }, ""},  // within the hysteresis
      {21, [](Observation& o) { o.forwardBehindMin = 10; }, ""},
      {26, [](Observation& o) { o.forwardBehindMin = 10; }, "-recording -forwarding"},
      {27, none, ""}}},  // no forwarder: not known, no change
};

}  // namespace

TEST(AlertRules, Sequences) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RuleConfig config;
        if (c.configure) c.configure(config);
        Engine e(config);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.t);
            EXPECT_EQ(run(e, s), QString::fromUtf8(s.expect));
        }
    }
}

TEST(AlertRules, DisablingAnActiveRuleReturnsItToNormal) {
    Engine e;
    EXPECT_EQ(run(e, {0, alarm1, ""}), "+alarm1");
    RuleConfig off;
    off.rule(Kind::Alarm1).enabled = false;
    e.setConfig(off);
    EXPECT_EQ(run(e, {1, alarm1, ""}), "-alarm1");
    EXPECT_EQ(run(e, {2, alarm1, ""}), "");
}

TEST(AlertRules, RunBandOverridesTheConfiguredOne) {
    RuleConfig c;
    c.rule(Kind::Band1).delaySec = 0;
    Engine e(c);
    instrument::ToleranceBand run1;
    run1.plusMinus = 10;
    e.setRunBand(0, run1);
    EXPECT_EQ(run(e, {0, pv1(305), ""}), "");
    e.setRunBand(0, std::nullopt);
    EXPECT_EQ(run(e, {1, pv1(305), ""}), "+band1");
}

// A silence because the port's device went away says so, also when the alert is listed again
// from the values its event row kept.
TEST(AlertRules, SilenceOfAPulledDeviceNamesIt) {
    Engine e;
    Observation o = normal(0);
    silentFor(30000)(o);
    o.lostDevice = QStringLiteral("/dev/ttyUSB0");
    const auto fired = e.observe(o);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].valueText.text(base::Lang::Stored),
              QStringLiteral("设备已断开（/dev/ttyUSB0），30 秒无应答"));
    EXPECT_EQ(kindValue(Kind::Silent, fired[0].valueText.values), fired[0].valueText);
    EXPECT_EQ(kindValue(Kind::Silent, {QStringLiteral("30")}).text(base::Lang::Stored),
              QStringLiteral("30 秒无应答"));
}

TEST(AlertRules, UnacknowledgedAlertsStayListedAndRemindersAreDue) {
    Engine e;
    run(e, {0, alarm1, ""});
    run(e, {0, [](Observation& o) { o.bits[2] = true; }, ""});
    ASSERT_EQ(e.listed().size(), 2u);
    const QString alarmId = e.listed()[0].id;
    const QString sensorId = e.listed()[1].id;
    EXPECT_TRUE(alarmId.startsWith(u"alarm1-"));

    // Acknowledged while active: listed until it clears, then gone; no more reminders for it.
    EXPECT_TRUE(e.acknowledge(sensorId));
    EXPECT_FALSE(e.acknowledge(sensorId));
    run(e, {10, alarm1, ""});
    run(e, {16, alarm1, ""});  // the sensor has cleared: it leaves the list
    ASSERT_EQ(e.listed().size(), 1u);
    EXPECT_EQ(e.listed()[0].id, alarmId);

    // Repeats every 30 min, escalation once after 60, only while active and unacknowledged.
    const qint64 t0 = kStart.toMSecsSinceEpoch();
    const qint64 min = 60000;
    EXPECT_TRUE(e.dueReminders(t0 + 29 * min, 30 * min, 60 * min).empty());
    auto r = e.dueReminders(t0 + 30 * min, 30 * min, 60 * min);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].escalation);
    EXPECT_TRUE(e.dueReminders(t0 + 59 * min, 30 * min, 60 * min).empty());
    r = e.dueReminders(t0 + 60 * min, 30 * min, 60 * min);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].escalation);
    EXPECT_TRUE(e.dueReminders(t0 + 61 * min, 0, 60 * min).empty());

    // Cleared but unacknowledged: still listed, no reminders; acknowledged: gone.
    run(e, {3700, none, ""});
    run(e, {3706, none, ""});
    ASSERT_EQ(e.listed().size(), 1u);
    EXPECT_FALSE(e.listed()[0].active);
    EXPECT_TRUE(e.dueReminders(t0 + 200 * min, 30 * min, 60 * min).empty());
    EXPECT_TRUE(e.acknowledge(alarmId));
    EXPECT_TRUE(e.listed().empty());

    // A second episode nobody acknowledged lists beside the first.
    run(e, {3800, alarm1, ""});
    run(e, {3801, none, ""});
    run(e, {3806, none, ""});
    run(e, {3900, alarm1, ""});
    ASSERT_EQ(e.listed().size(), 2u);
    EXPECT_NE(e.listed()[0].id, e.listed()[1].id);
    EXPECT_FALSE(e.listed()[0].active);
    EXPECT_TRUE(e.listed()[1].active);
}

TEST(AlertMessages, MailServerAddresses) {
    struct Row {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* user;
        const char* password;
    };
    const Row rows[] = {
        {"smtp://mail.example.org", true, false, "mail.example.org", 25, "", ""},
        {"smtps://u%40x:p%3Aw@10.0.0.2:4650", true, true, "10.0.0.2", 4650, "u@x", "p:w"},
        {"SMTP://host:587/", true, false, "host", 587, "", ""},
        {"smtps://host", true, true, "host", 465, "", ""},
        {"http://host", false, false, "", 0, "", ""},
        {"smtp://", false, false, "", 0, "", ""},
        {"smtp://host/path", false, false, "", 0, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        QString error;
        const auto s = parseMailServer(QString::fromUtf8(r.url), &error);
        ASSERT_EQ(s.has_value(), r.ok);
        if (!s) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(s->tls, r.tls);
        EXPECT_EQ(s->host, QString::fromUtf8(r.host));
        EXPECT_EQ(s->port, r.port);
        EXPECT_EQ(s->user, QString::fromUtf8(r.user));
        EXPECT_EQ(s->password, QString::fromUtf8(r.password));
        EXPECT_FALSE(mailServerUrl(*s).contains(u'@'));  // never user or password
    }
    QString bad;
    EXPECT_EQ(parseAddresses(QStringLiteral(" a@x, b@y;c@z "), &bad),
              (QStringList{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(bad.isEmpty());
    parseAddresses(QStringLiteral("a@x, nobody"), &bad);
    EXPECT_EQ(bad, QStringLiteral("nobody"));
}

TEST(AlertMessages, HeadersHoldNoInjectedLines) {
    const QByteArray m =
        mailMessage(QStringLiteral("a@x\r\nBcc: evil@y"), {QStringLiteral("b@y")},
                    QStringLiteral("[站] 报警：仪表报警1"), QStringLiteral("正文"), kStart);
    EXPECT_FALSE(m.contains("\r\nBcc:"));
    EXPECT_TRUE(m.contains("Subject: =?UTF-8?B?"));
    Notice n;
    n.station = QStringLiteral("站1");
    n.kind = Kind::Silent;
    n.event = Event::Cleared;
    n.value = 3;
    n.valueText = kindValue(Kind::Silent, {QStringLiteral("3")});
    n.at = kStart;
    const QJsonObject o = QJsonDocument::fromJson(webhookJson(n)).object();
    EXPECT_EQ(o.value("state").toString(), QStringLiteral("cleared"));
    EXPECT_EQ(o.value("kind").toString(), QStringLiteral("silent"));
    EXPECT_EQ(o.value("value").toDouble(), 3);
    // The value in words, as the webhook and the mail have always carried it.
    EXPECT_EQ(o.value("valueText").toString(), QStringLiteral("3 秒无应答"));
    EXPECT_TRUE(mailBody(n).contains(QStringLiteral("\n数值：3 秒无应答\n")));
}

TEST(AlertRules, FailedLoginsCountIntoOneAlertUntilAcknowledged) {
    Engine e;
    const QDateTime t0(QDate(2026, 3, 1), QTime(8, 0, 0), Qt::UTC);
    const base::Phrase op = kindValue(Kind::LoginFailed, {QStringLiteral("op")});
    const base::Phrase unknown = kindValue(Kind::LoginFailed, {QString()});
    const Transition first = e.raise(Kind::LoginFailed, t0, op);
    EXPECT_FALSE(first.repeated);
    for (int i = 1; i < 25; ++i) {
        const Transition t = e.raise(Kind::LoginFailed, t0.addSecs(i / 3), i % 2 ? unknown : op);
        EXPECT_TRUE(t.repeated) << i;
        EXPECT_EQ(t.id, first.id) << i;
    }
    ASSERT_EQ(e.listed().size(), 1u);
    EXPECT_EQ(e.listed().front().count, 25);
    EXPECT_EQ(e.listed().front().valueText.text(base::Lang::Stored),
              QStringLiteral("25 次，最近一次：账户 op"));
    // Another kind is never counted in; once acknowledged, the next failure is a new alert.
    EXPECT_FALSE(e.raise(Kind::ChainBroken, t0, {}).repeated);
    ASSERT_TRUE(e.acknowledge(first.id));
    const Transition again = e.raise(Kind::LoginFailed, t0.addSecs(60), op);
    EXPECT_FALSE(again.repeated);
    EXPECT_NE(again.id, first.id);
}
