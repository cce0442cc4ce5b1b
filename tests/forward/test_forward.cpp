// Forwarding's deciding parts: server addresses, which ring places go next, timestamps and the
// array literals the batches travel in, and how failures read on the status bar.
#include <gtest/gtest.h>

#include "forward/plan.h"
#include "forward/serveraddress.h"
#include "forward/serversql.h"
#include "forward/status.h"

using namespace forward;

TEST(ForwardTarget, AddressForms) {
    QString err;
    auto t = parseTarget("postgresql://qa:p%40ss@db.plant:6543/climate?sslmode=require", &err);
    ASSERT_TRUE(t) << err.toStdString();
    EXPECT_EQ(t->user, "qa");
    EXPECT_EQ(t->password, "p@ss");
    EXPECT_EQ(t->host, "db.plant");
    EXPECT_EQ(t->port, 6543);
    EXPECT_EQ(t->dbname, "climate");
    EXPECT_EQ(describe(*t), "qa@db.plant:6543/climate");  // never the password
    const QString opts = connectOptions(*t);
    EXPECT_TRUE(opts.startsWith("sslmode=require;")) << opts.toStdString();
    EXPECT_TRUE(opts.contains("connect_timeout=5"));

    t = parseTarget("host=10.0.0.5 port = 5432 dbname='my db' user=qa password='it\\'s'", &err);
    ASSERT_TRUE(t) << err.toStdString();
    EXPECT_EQ(t->host, "10.0.0.5");
    EXPECT_EQ(t->port, 5432);
    EXPECT_EQ(t->dbname, "my db");
    EXPECT_EQ(t->password, "it's");
    t = parseTarget("host=h connect_timeout=2 application_name='a b'", &err);
    ASSERT_TRUE(t);
    EXPECT_EQ(connectOptions(*t).count("connect_timeout"), 1);
    EXPECT_TRUE(connectOptions(*t).contains("application_name='a b'"));

    for (const char* bad : {"", "   ", "mysql://h/db", "host", "host=h port=99999", "dbname='open",
                            "host=h options='-c a=1;b'", "postgresql://a,b/db"}) {
        err.clear();
        EXPECT_FALSE(parseTarget(bad, &err)) << bad;
        EXPECT_FALSE(err.isEmpty()) << bad;
    }
}

TEST(ForwardRing, NextPlacesAfterTheCursor) {
    const double t0 = 46000.0, sec = 1.0 / 86400;
    const SampleCursor none;
    const SampleCursor at100{100, t0, 0.5};
    const QPair<double, double> same{t0, 0.5};
    struct Case {
        const char* name;
        SampleCursor cursor;
        RingView ring;
        int first, count;
        int64_t skipped;
    } cases[] = {
        {"empty file", none, {0, {}, {}}, 1, 0, 0},
        {"first run, ring not full", none, {250, {}, {}}, 1, 250, 0},
        {"first run, ring full", none, {250, {}, t0}, 251, store::kRingSize, 0},
        {"up to date", at100, {100, same, {}}, 101, 0, 0},
        {"behind", at100, {130, same, {}}, 101, 30, 0},
        {"behind across the wrap", {65490, t0, 0.5}, {20, same, t0}, 65491, 30, 0},
        {"counter 65500", {65490, t0, 0.5}, {65500, same, t0}, 65491, 10, 0},
        // The recorder came round: 65500 newer records, and the ones between were lost.
        {"overwritten",
         at100,
         {40, QPair<double, double>{t0 + 1, 0.1}, t0 + 0.5 + 101 * sec},
         41,
         store::kRingSize,
         100},
        {"file started afresh", at100, {7, {}, {}}, 1, 7, 0},
    };
    for (const Case& c : cases) {
        const RingPlan p = planSamples(c.cursor, c.ring);
        EXPECT_EQ(p.first, c.first) << c.name;
        EXPECT_EQ(p.count, c.count) << c.name;
        EXPECT_EQ(p.skipped, c.skipped) << c.name;
    }
}

TEST(ForwardEvents, AfterTheCursor) {
    EXPECT_EQ(planEvents(0, {}, {}).after, 0);
    EXPECT_EQ(planEvents(10, 5, 20).after, 10);
    EXPECT_EQ(planEvents(10, 5, 20).skipped, 0);
    EXPECT_EQ(planEvents(10, 15, 20).skipped, 4);  // 11..14 dropped by the log's bound
    EXPECT_EQ(planEvents(10, 1, 3).after, 0);      // a new log: all of it again
}

TEST(ForwardText, TimesCarryTheStationsOffset) {
    const double d = 46082;  // 2026-03-01
    EXPECT_EQ(sampleAt(d, 5.0 / 86400, QTimeZone("Asia/Shanghai")),
              "2026-03-01T00:00:05.000+08:00");
    const QTimeZone ny("America/New_York");
    EXPECT_EQ(sampleAt(d, 0.5, ny), "2026-03-01T12:00:00.000-05:00");
    EXPECT_EQ(sampleAt(d + 120, 0.5, ny), "2026-06-29T12:00:00.000-04:00");
    // A half-hour offset (by its offset: Windows knows India's zone by another name).
    EXPECT_EQ(sampleAt(d, 0.5, QTimeZone(5 * 3600 + 30 * 60)), "2026-03-01T12:00:00.000+05:30");
    EXPECT_EQ(eventAt("2026-03-01 08:00:05.250", QTimeZone("Asia/Shanghai")),
              "2026-03-01T08:00:05.250+08:00");
    EXPECT_TRUE(eventAt("yesterday", ny).isEmpty());
    EXPECT_TRUE(sampleAt(std::nan(""), 0, ny).isEmpty());
}

TEST(ForwardText, ArrayLiterals) {
    SampleRow a{"2026-03-01T00:00:05.000+08:00", {}};
    a.values = {25.1f, -3.f, 0.1f, 1e30f, 0, 0, 0, 0, std::nanf(""), -INFINITY};
    SampleRow b{"2026-03-01T00:00:06.000+08:00", {}};
    const QStringList s = sampleArrays({a, b});
    ASSERT_EQ(s.size(), 11);
    EXPECT_EQ(s[0], "{\"2026-03-01T00:00:05.000+08:00\",\"2026-03-01T00:00:06.000+08:00\"}");
    EXPECT_EQ(s[1], "{25.1,0}");
    EXPECT_EQ(s[4], "{1e+30,0}");
    EXPECT_EQ(s[9], "{NaN,0}");
    EXPECT_EQ(s[10], "{-Infinity,0}");
    EXPECT_EQ(sampleArrays({})[0], "{}");

    EventRow e{"t", "write", QString("say \"hi\" \\ ,{}") + QChar(0) + "!", 4097, {}, -8888,
               {},  {}};
    const QStringList ev = eventArrays({e});
    EXPECT_EQ(ev[2], "{\"say \\\"hi\\\" \\\\ ,{}!\"}");
    EXPECT_EQ(ev[3], "{4097}");
    EXPECT_EQ(ev[4], "{NULL}");
    EXPECT_EQ(ev[5], "{-8888}");
    EventRow coded = e;
    coded.code = "link.opened";
    coded.args = R"(["/dev/ttyUSB0"])";
    const QStringList both = eventArrays({e, coded});
    EXPECT_EQ(both[6], "{NULL,\"link.opened\"}");
    EXPECT_EQ(both[7], R"({NULL,"[\"/dev/ttyUSB0\"]"})");
    EXPECT_EQ(eventArrays({e}, /*withCodes=*/false).size(), 6);
}

TEST(ForwardStatus, TextsAndFailures) {
    EXPECT_EQ(statusText({State::Healthy, 0, {}}), "转发: 正常");
    EXPECT_EQ(statusText({State::Waiting, 42, {}}), "转发: 等待服务器 (42 条待发)");
    EXPECT_EQ(statusText({State::Failed, 0, "用户名或密码错误"}), "转发: 错误: 用户名或密码错误");
    EXPECT_TRUE(skippedText(0, 0).isEmpty());
    EXPECT_TRUE(skippedText(120, 0).contains("120"));

    EXPECT_TRUE(errorReason("FATAL:  password authentication failed for user \"qa\"", ""));
    EXPECT_TRUE(errorReason("FATAL:  database \"x\" does not exist", ""));
    EXPECT_TRUE(errorReason("ERROR: permission denied for table velmars_samples", "42501"));
    EXPECT_TRUE(errorReason("column \"pv1\" does not exist", "42703"));
    EXPECT_FALSE(errorReason("connection to server at \"h\" failed: Connection refused", ""));
    EXPECT_FALSE(errorReason("timeout expired", ""));
    EXPECT_FALSE(errorReason("terminating connection due to administrator command", "57P01"));
    EXPECT_FALSE(errorReason("server closed the connection unexpectedly", "08006"));
}
