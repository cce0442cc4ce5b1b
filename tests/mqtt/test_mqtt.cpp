// The publisher's pure parts: the broker's address, topic levels, the state's pace, the payloads
// and Home Assistant's discovery, the status line and the settings.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include "mqtt/address.h"
#include "mqtt/pacer.h"
#include "mqtt/payloads.h"
#include "mqtt/setup.h"
#include "mqtt/status.h"
#include "mqtt/topics.h"

namespace {

using namespace mqtt;

TEST(MqttAddress, ParsesWhatTheOperatorGives) {
    struct Case {
        const char* url;
        std::optional<Broker> want;
    };
    const Case cases[] = {
        {"mqtt://broker.plant", Broker{"broker.plant", 1883, false}},
        {"mqtts://broker.plant", Broker{"broker.plant", 8883, true}},
        {" mqtt://10.1.2.3:1884/ ", Broker{"10.1.2.3", 1884, false}},
        {"MQTTS://[::1]:9000", Broker{"::1", 9000, true}},
        {"http://broker", std::nullopt},
        {"mqtt://", std::nullopt},
        {"broker:1883", std::nullopt},
        {"mqtt://broker:0", std::nullopt},
        {"mqtt://broker:70000", std::nullopt},
        {"mqtt://broker/topic", std::nullopt},
        {"mqtt://broker?x=1", std::nullopt},
    };
    for (const Case& c : cases) {
        QString why;
        const auto got = parseBroker(QString::fromUtf8(c.url), &why);
        EXPECT_EQ(got, c.want) << c.url;
        EXPECT_EQ(why.isEmpty(), c.want.has_value()) << c.url;
    }
    EXPECT_EQ(parseBroker(QStringLiteral("MQTTS://[::1]:9000"))->url(),
              QStringLiteral("mqtts://[::1]:9000"));
}

TEST(MqttAddress, RefusesALoginInTheAddressWithoutEchoingIt) {
    QString why;
    EXPECT_FALSE(parseBroker(QStringLiteral("mqtt://ops:s3cret@broker"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("standard input")));
    EXPECT_FALSE(why.contains(QStringLiteral("s3cret")));
}

TEST(MqttTopics, NamesBecomeOneSafeLevelTheSameEveryTime) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "_"},
        {"chamber-1", "chamber-1"},
        {"温箱 A", "温箱 A"},
        {"a/b", "a%2Fb"},
        {"+#", "%2B%23"},
        {"100%", "100%25"},
        {"a%2Fb", "a%252Fb"},  // not the same level as "a/b"
        {"line\nbreak\x7f", "line%0Abreak%7F"},
    };
    QSet<QString> seen;
    for (const auto& [name, level] : cases) {
        EXPECT_EQ(topicLevel(QString::fromUtf8(name)), QString::fromUtf8(level)) << name;
        seen.insert(topicLevel(QString::fromUtf8(name)));
    }
    EXPECT_EQ(seen.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(chamberTopic(QStringLiteral("plant/velmars"), QStringLiteral("st/1"),
                           QStringLiteral("#"), QStringLiteral("state")),
              QStringLiteral("plant/velmars/st%2F1/%23/state"));
    EXPECT_EQ(statusTopic(QStringLiteral("velmars"), QString()),
              QStringLiteral("velmars/_/status"));
}

TEST(MqttTopics, PrefixesTopicsCanCarry) {
    for (const char* ok : {"velmars", "plant/hall 2/velmars"})
        EXPECT_TRUE(prefixProblem(QString::fromUtf8(ok)).isEmpty()) << ok;
    for (const char* bad : {"", "$SYS", "a/+/b", "a#", "a//b", "/a", "a/", "a\tb"})
        EXPECT_FALSE(prefixProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
}

TEST(MqttTopics, DiscoveryIdsHoldOnlyWhatHomeAssistantTakes) {
    EXPECT_EQ(discoveryId(QStringLiteral("Lab-2")), QStringLiteral("Lab-2"));
    EXPECT_EQ(discoveryId(QStringLiteral("a_b")), QStringLiteral("a_5fb"));
    EXPECT_EQ(discoveryId(QStringLiteral("a b/c")), QStringLiteral("a_20b_2fc"));
    EXPECT_NE(discoveryId(QStringLiteral("a b")), discoveryId(QStringLiteral("a_20b")));
    EXPECT_EQ(discoveryId(QStringLiteral("温")), QStringLiteral("_e6_b8_a9"));
}

TEST(MqttPacer, AtMostOnceASecondWhileItChangesAtLeastOnceAMinute) {
    // Each step: the time, the state offered first (or none), and what due() gives.
    struct Step {
        qint64 t;
        const char* offer;
        const char* want;
    };
    const Step steps[] = {
        {0, nullptr, nullptr},  // nothing known yet
        {0, "a", "a"},          // the first goes at once
        {10, "b", nullptr},     // within the second: waits
        {500, "c", nullptr},    // still within it; the newest is kept
        {999, nullptr, nullptr},
        {1000, nullptr, "c"},  // a second on: the newest
        {1500, "c", nullptr},  // unchanged
        {2500, nullptr, nullptr},
        {61000, nullptr, "c"},  // a minute without change: again
        {61001, "d", nullptr},
        {62000, nullptr, "d"},
        {30, nullptr, "d"},  // the clock went back: not held for a minute
    };
    StatePacer p;
    for (const Step& s : steps) {
        if (s.offer) p.offer(s.offer);
        const auto got = p.due(s.t);
        EXPECT_EQ(got.has_value(), s.want != nullptr) << s.t;
        if (got && s.want) {
            EXPECT_EQ(*got, QByteArray(s.want)) << s.t;
        }
    }
    EXPECT_EQ(p.waitMs(40), 60000 - 10);
    p.offer("e");
    EXPECT_EQ(p.waitMs(40), 1000 - 10);
    // After a reconnection the state goes at once, changed or not.
    p.restart();
    EXPECT_EQ(p.due(41), QByteArray("e"));
}

events::EventEntry entry(const QString& kind, const QString& code) {
    events::EventEntry e;
    e.id = 42;
    e.at = QDateTime(QDate(2026, 12, 9), QTime(17, 32, 5, 120), QTimeZone(8 * 3600));
    e.kind = kind;
    e.code = code;
    e.args = {QStringLiteral("band"), QStringLiteral("1.5")};
    e.text = QStringLiteral("报警");
    return e;
}

TEST(MqttPayloads, EventsCarryTheirIdUtcTimeAndCode) {
    events::EventEntry e = entry(events::eventkind::kWrite, QStringLiteral("write.sv"));
    e.reg = 4097;
    e.user = QStringLiteral("ops");
    const QJsonObject o = eventJson(e, base::Lang::Stored);
    EXPECT_EQ(o.value(QStringLiteral("id")).toInteger(), 42);
    EXPECT_EQ(o.value(QStringLiteral("at")).toString(), QStringLiteral("2026-12-09T09:32:05.120Z"));
    EXPECT_EQ(o.value(QStringLiteral("code")).toString(), QStringLiteral("write.sv"));
    EXPECT_EQ(o.value(QStringLiteral("args")).toArray().size(), 2);
    EXPECT_EQ(o.value(QStringLiteral("reg")).toInt(), 4097);
    EXPECT_EQ(o.value(QStringLiteral("user")).toString(), QStringLiteral("ops"));
    EXPECT_FALSE(o.contains(QStringLiteral("reason")));
    EXPECT_FALSE(o.contains(QStringLiteral("value")));
}

TEST(MqttPayloads, AlertsApartFromTheirDeliveries) {
    const std::pair<const char*, bool> cases[] = {
        {"alert.fired", true},       {"alert.cleared", true},   {"alert.acknowledged", true},
        {"alert.escalated", true},   {"alert.repeated", true},  {"alert.sent", false},
        {"alert.sendFailed", false}, {"alert.settings", false},
    };
    for (const auto& [code, alert] : cases)
        EXPECT_EQ(isAlert(entry(events::eventkind::kAlert, QString::fromUtf8(code))), alert)
            << code;
    EXPECT_FALSE(isAlert(entry(events::eventkind::kAlarm, QStringLiteral("alert.fired"))));
}

TEST(MqttPayloads, DiscoveryAsHomeAssistantReadsIt) {
    const QList<Message> all =
        discoveryMessages(QStringLiteral("homeassistant"), QStringLiteral("velmars"),
                          QStringLiteral("lab 1"), QStringLiteral("A/B"));
    ASSERT_EQ(all.size(), 7);
    QSet<QString> ids;
    int sensors = 0;
    for (const Message& m : all) {
        QJsonParseError err;
        const QJsonObject c = QJsonDocument::fromJson(m.payload, &err).object();
        ASSERT_EQ(err.error, QJsonParseError::NoError) << qPrintable(m.topic);
        const QStringList parts = m.topic.split(u'/');
        ASSERT_EQ(parts.size(), 5) << qPrintable(m.topic);
        EXPECT_EQ(parts[0], QStringLiteral("homeassistant"));
        EXPECT_TRUE(parts[1] == u"sensor" || parts[1] == u"binary_sensor");
        EXPECT_EQ(parts[4], QStringLiteral("config"));
        // Home Assistant takes [a-zA-Z0-9_-] for the node and object ids.
        for (const QString& id : {parts[2], parts[3]})
            for (QChar ch : id)
                EXPECT_TRUE((ch.isLetterOrNumber() && ch.unicode() < 128) || ch == u'_' ||
                            ch == u'-')
                    << qPrintable(id);
        ids.insert(c.value(QStringLiteral("unique_id")).toString());
        EXPECT_EQ(c.value(QStringLiteral("state_topic")).toString(),
                  QStringLiteral("velmars/lab 1/A%2FB/state"));
        EXPECT_EQ(c.value(QStringLiteral("availability_topic")).toString(),
                  QStringLiteral("velmars/lab 1/status"));
        EXPECT_TRUE(c.value(QStringLiteral("value_template")).toString().contains(u"value_json"));
        EXPECT_FALSE(c.value(QStringLiteral("device_class")).toString().isEmpty());
        const QJsonObject device = c.value(QStringLiteral("device")).toObject();
        EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray().size(), 1);
        EXPECT_EQ(device.value(QStringLiteral("name")).toString(), QStringLiteral("lab 1 A/B"));
        if (parts[1] == u"sensor") {
            ++sensors;
            const QString unit = c.value(QStringLiteral("unit_of_measurement")).toString();
            const QString cls = c.value(QStringLiteral("device_class")).toString();
            EXPECT_TRUE((cls == u"temperature" && unit == QStringLiteral("°C")) ||
                        (cls == u"humidity" && unit == u"%"))
                << qPrintable(cls) << " " << qPrintable(unit);
        }
    }
    EXPECT_EQ(sensors, 4);
    EXPECT_EQ(ids.size(), 7);
    // Another chamber of the station shares no id.
    for (const Message& m :
         discoveryMessages(QStringLiteral("homeassistant"), QStringLiteral("velmars"),
                           QStringLiteral("lab 1"), QStringLiteral("A_2FB")))
        EXPECT_FALSE(ids.contains(QJsonDocument::fromJson(m.payload)
                                      .object()
                                      .value(QStringLiteral("unique_id"))
                                      .toString()));
}

TEST(MqttStatus, OneLineSaysWhatIsWrong) {
    Status s{State::Down, Fault::BadLogin, QStringLiteral("mqtt://b:1883"), 12};
    EXPECT_EQ(statusText(s, base::Lang::Stored),
              QStringLiteral("MQTT: 未连接 mqtt://b:1883: 用户名或密码错误 (12 条待发)"));
    s = {State::Connected, Fault::None, QStringLiteral("mqtts://b:8883"), 0};
    EXPECT_EQ(statusText(s, base::Lang::Stored), QStringLiteral("MQTT: 已连接 mqtts://b:8883"));
}

TEST(MqttSetup, KeptInTheSettingsAndReadBack) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("velmars.ini")), QSettings::IniFormat);
    EXPECT_FALSE(configure(settings, {}, QStringLiteral("host")));  // off by default

    Given g;
    g.url = QStringLiteral("mqtts://broker:8884");
    g.prefix = QStringLiteral("plant/velmars");
    g.discovery = true;
    g.user = QStringLiteral("ops");
    g.password = QStringLiteral("pw");
    auto c = configure(settings, g, QStringLiteral("host"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->client.broker, (Broker{"broker", 8884, true}));
    EXPECT_EQ(c->prefix, QStringLiteral("plant/velmars"));
    EXPECT_TRUE(c->discovery);
    EXPECT_EQ(c->client.user, QStringLiteral("ops"));
    EXPECT_EQ(c->station, QStringLiteral("host"));
#ifndef Q_OS_WIN  // the file lies in the user's own folder there
    EXPECT_EQ(QFile::permissions(settings.fileName()) & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions{});
#endif

    // The next start without options goes on as set; an empty address turns it off.
    c = configure(settings, {}, QStringLiteral("host"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->client.password, QStringLiteral("pw"));
    // A prefix edited by hand that topics cannot carry falls back to the default.
    settings.setValue(key::kPrefix, QStringLiteral("a/#"));
    EXPECT_EQ(configure(settings, {}, QStringLiteral("host"))->prefix, QStringLiteral("velmars"));
    Given off;
    off.url = QString();
    EXPECT_FALSE(configure(settings, off, QStringLiteral("host")));
}

}  // namespace
