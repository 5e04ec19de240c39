// The window at plant scale: its polls on a broker of the test's own (mosquitto on a loopback
// port) with a subscriber in the test process, the simulated hub on a pty, and the hub behind a
// device server of the test's own (a TCP relay on the loopback).
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "gauge/parts_file.h"
#include "held_listener.h"
#include "mqtt_broker.h"
#include "publish/broker.h"
#include "publish/publisher.h"
#include "qt/application.h"
#include "qt/main_window.h"
#include "record_folder_settings.h"
#include "res/resource_ids.h"
#include "sim/hub_simulator.h"
#include "tcp_relay.h"
#include "window_fixture.h"

using namespace tarvix;
using namespace tarvix::qt;
using namespace tarvix::qt::testing;
using tarvix::testing::MqttBroker;
using tarvix::testing::MqttSubscriber;
using tarvix::testing::NumberAfter;

namespace {

constexpr int kTimeoutMs = 10000;

const QString kConnected = QStringLiteral("串口连接成功，开始读取");
const QString kReconnecting = QStringLiteral("网络端口正在重新连接");
const QString kReconnectRefused = QStringLiteral("网络端口正在重新连接（连接被拒绝）");
const QString kReconnected = QStringLiteral("网络端口已重新连接");

// Channel c reads 1000 c + c counts, as the hub tests have it.
int32_t CountsOf(int channel) {
  return 1001 * channel;
}

// The message's field of channel c at precision 0.001, as the record file prints the value.
std::string ChannelField(int channel, int32_t counts) {
  return "\"" + std::to_string(channel) + "\":{\"value\":" +
         QByteArray::number(static_cast<double>(static_cast<float>(counts) * 0.001f), 'f', 6)
             .toStdString() +
         ",\"verdict\":\"ok\"}";
}

// The counts in "已发送 N" or "丢弃 N" of the status line; -1 when it has none.
long long CountAfter(const QString& status, const QString& words) {
  const QRegularExpressionMatch match =
      QRegularExpression(QRegularExpression::escape(words) + QStringLiteral(" (\\d+)"))
          .match(status);
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

}  // namespace

class WindowPlantTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    InstallChineseTranslations(*qApp);
    QVERIFY(dir_.isValid());
  }

  void init() {
    log_ = std::make_unique<MessageLog>();
    sim_ = std::make_unique<sim::HubSimulator>(sim::HubOptions{});
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsOf(c));
  }
  void cleanup() {
    window_.reset();
    relay_.reset();
    sim_.reset();
    broker_.reset();
    log_.reset();
  }

  // Online once the window starts, one message per poll with seq growing by one and the hub's
  // values, offline when the window closes; the status line counts what went out.
  void everyPollGoesToTheBrokerWithItsStatus_data() {
    QTest::addColumn<bool>("kept");
    QTest::newRow("--mqtt") << false;
    QTest::newRow("settings file") << true;
  }
  void everyPollGoesToTheBrokerWithItsStatus() {
    QFETCH(bool, kept);
    StartBroker();
    MqttSubscriber subscriber(broker_->Port(), "t/window");
    QVERIFY(subscriber.Connected());
    if (kept) {
      dialog::Options options = WindowOptions({});
      options.settingsFile =
          KeptSettings("[mqtt]\nbroker = \"" + broker_->Address() + "\"\ntopic = \"t/window\"\n");
      OpenWindowWith(options);
    } else {
      OpenWindow(BrokerAt("t/window"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.On("t/window/status").empty(), kTimeoutMs);
    QCOMPARE(subscriber.On("t/window/status").front(), std::string("online"));
    QTRY_VERIFY2_WITH_TIMEOUT(Status().contains(QStringLiteral("MQTT 在线：已发送 0，丢弃 0")),
                              qPrintable(Status()), kTimeoutMs);
    QVERIFY(subscriber.On("t/window/poll").empty());  // nothing polls before the connect

    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.On("t/window/poll").size() >= 10, kTimeoutMs);
    const std::vector<std::string> polls = subscriber.On("t/window/poll");
    for (std::size_t i = 0; i < polls.size(); ++i) {
      const std::string& p = polls[i];
      QCOMPARE(NumberAfter(p, "seq"), static_cast<long long>(i + 1));
      QVERIFY2(p.find("\"outcome\":\"good\"") != std::string::npos, p.c_str());
      for (int channel : {1, 37, 60}) {
        QVERIFY2(p.find(ChannelField(channel, CountsOf(channel))) != std::string::npos, p.c_str());
      }
    }
    QTRY_VERIFY2_WITH_TIMEOUT(CountAfter(Status(), QStringLiteral("已发送")) >= 10,
                              qPrintable(Status()), kTimeoutMs);
    QCOMPARE(CountAfter(Status(), QStringLiteral("丢弃")), 0LL);

    window_.reset();  // closing: the clean stop's own word, not the will's
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.On("t/window/status").back() == "offline", kTimeoutMs);
    QCOMPARE(subscriber.On("t/window/status"), (std::vector<std::string>{"online", "offline"}));
  }

  // A broker that is down from the start or goes away mid-run changes nothing in the polls or
  // the boxes, only the broker's part of the status line; publishing resumes once it is back.
  void aBrokerAwayCostsTheWindowNothing_data() {
    QTest::addColumn<bool>("upFirst");
    QTest::newRow("down from the start") << false;
    QTest::newRow("gone mid-run") << true;
  }
  void aBrokerAwayCostsTheWindowNothing() {
    QFETCH(bool, upFirst);
    StartBroker();
    MqttSubscriber subscriber(broker_->Port(), "t/away");
    if (!upFirst) broker_->Stop();
    OpenWindow(BrokerAt("t/away"));
    Connect();
    if (upFirst) {
      QTRY_VERIFY_WITH_TIMEOUT(subscriber.On("t/away/poll").size() >= 3, kTimeoutMs);
      broker_->Stop();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(Status().contains(QStringLiteral("MQTT 离线（")),
                              qPrintable(Status()), kTimeoutMs);
    // More polls than the queue holds: the oldest are dropped and counted.
    QTRY_VERIFY2_WITH_TIMEOUT(CountAfter(Status(), QStringLiteral("丢弃")) > 0,
                              qPrintable(Status()), kTimeoutMs);
    for (int round = 1; round <= 3; ++round) ValuesKeepComing(round);
    QVERIFY2(Status().contains(QStringLiteral("：读取中")), qPrintable(Status()));

    QVERIFY(broker_->Start());
    QTRY_VERIFY2_WITH_TIMEOUT(Status().contains(QStringLiteral("MQTT 在线")), qPrintable(Status()),
                              kTimeoutMs);
    const long long sent = CountAfter(Status(), QStringLiteral("已发送"));
    QTRY_VERIFY_WITH_TIMEOUT(CountAfter(Status(), QStringLiteral("已发送")) > sent + 5, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.On("t/away/poll").empty(), kTimeoutMs);
    // The numbers go on from where they were: the gap is what the broker never got.
    QVERIFY(NumberAfter(subscriber.On("t/away/poll").back(), "seq") > sent);
  }

  // Under the default prefix the polls go to the topics of the address connected to, not the
  // one the window started with, and follow an address command; the old prefix goes offline,
  // without holding the window while a broker is slow to take it.
  void theDefaultPrefixFollowsTheConnectsAddress() {
    sim_.reset();
    sim_ = std::make_unique<sim::HubSimulator>(sim::HubOptions{.address = 5});
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsOf(c));
    StartBroker();
    const std::string kept = publish::DefaultTopicPrefix(settings::kDefaultAddress);
    const std::string connected = publish::DefaultTopicPrefix(5);
    const std::string changed = publish::DefaultTopicPrefix(6);
    MqttSubscriber subscriber(broker_->Port(), "tarvix");
    QVERIFY(subscriber.Connected());
    publish::BrokerFlags flags;
    flags.broker = broker_->Address();
    OpenWindow(flags);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.On(kept + "/status").empty(), kTimeoutMs);

    Type(Child<QLineEdit>(window_.get(), res::kAddressEdit), QStringLiteral("5"));
    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.On(connected + "/poll").size() >= 3, kTimeoutMs);
    QCOMPARE(NumberAfter(subscriber.On(connected + "/poll").front(), "seq"), 1LL);
    QCOMPARE(subscriber.On(connected + "/status").front(), std::string("online"));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.On(kept + "/status").back(), std::string("offline"),
                              kTimeoutMs);
    QVERIFY(subscriber.On(kept + "/poll").empty());

    // A broker that answers nothing holds the old prefix's "offline" for the publisher's whole
    // stop budget: the command ends after its own pause, a quarter of that, all the same.
    broker_->Signal(SIGSTOP);
    Type(Child<QLineEdit>(window_.get(), res::kNewAddressEdit), QStringLiteral("6"));
    QElapsedTimer command;
    command.start();
    Click(Child<QPushButton>(window_.get(), res::kChangeAddressButton));
    const qint64 took = command.elapsed();
    broker_->Signal(SIGCONT);
    QCOMPARE(static_cast<int>(sim_->Address()), 6);
    QVERIFY2(took < publish::kStopBudget.count(), qPrintable(QString::number(took)));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.On(changed + "/poll").size() >= 3, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.On(connected + "/status").back(), std::string("offline"),
                              kTimeoutMs);
    const std::string last = subscriber.On(changed + "/poll").back();
    QVERIFY2(last.find(ChannelField(37, CountsOf(37))) != std::string::npos, last.c_str());
  }

  // The device server cut mid-poll and back on its port: the window reconnects by itself with
  // no word from the operator, the status line saying that it tries, why it failed, and that it
  // is back.
  void aCutNetworkPortIsReconnectedByItself() {
    UseRelay();
    OpenWindow({}, Relayed().toStdString());
    Connect();
    ValuesKeepComing(1);
    const uint16_t port = relay_->Port();
    relay_->Stop();
    QTRY_VERIFY2_WITH_TIMEOUT(Status().endsWith(kReconnectRefused), qPrintable(Status()),
                              kTimeoutMs);
    QCOMPARE(window_->State().link.State(), LinkState::kPortLost);
    std::string error;
    QVERIFY2(relay_->Start(&error, port), error.c_str());
    ValuesKeepComing(2);
    QTRY_VERIFY2_WITH_TIMEOUT(Status().endsWith(kReconnected), qPrintable(Status()), kTimeoutMs);
    QVERIFY2(Status().contains(QStringLiteral("：读取中")), qPrintable(Status()));
    QCOMPARE(log_->Texts(), QStringList{kConnected});
    // Cut again: the same again, from the first pause.
    relay_->Stop();
    QTRY_VERIFY2_WITH_TIMEOUT(Status().endsWith(kReconnectRefused), qPrintable(Status()),
                              kTimeoutMs);
    QVERIFY2(relay_->Start(&error, port), error.c_str());
    ValuesKeepComing(3);
  }

  // A device server that takes no connection: the attempt waits for its connect's time-out off
  // the UI thread, which goes on drawing, and a close or a connect elsewhere ends it at once.
  void aHangingReconnectNeverHoldsTheWindow_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("window closed") << true;
    QTest::newRow("connect elsewhere") << false;
  }
  void aHangingReconnectNeverHoldsTheWindow() {
    QFETCH(bool, close);
    UseRelay();
    OpenWindow({}, Relayed().toStdString());
    Connect();
    ValuesKeepComing(1);
    const uint16_t port = relay_->Port();
    relay_->Stop();
    QTRY_VERIFY2_WITH_TIMEOUT(Status().endsWith(kReconnectRefused), qPrintable(Status()),
                              kTimeoutMs);
    // Held before the next attempt, which comes a pause after the refusal.
    tarvix::testing::HeldListener held(port);
    QVERIFY(held.Listening());
    std::thread filling([&held] { held.Fill(); });
    QTRY_VERIFY2_WITH_TIMEOUT(Status().endsWith(kReconnecting), qPrintable(Status()), kTimeoutMs);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) {
      QElapsedTimer tick;
      tick.start();
      window_->Logic().OnStatusTimer();
      QVERIFY2(tick.elapsed() < 500, qPrintable(QString::number(tick.elapsed())));
      QTest::qWait(50);
    }
    QVERIFY2(Status().endsWith(kReconnecting), qPrintable(Status()));  // still under way

    QElapsedTimer ending;
    ending.start();
    if (close) {
      window_.reset();
    } else {
      TypeInto(Child<QComboBox>(window_.get(), res::kPortBox),
               QString::fromStdString(sim_->SlavePath()));
      Connect();
    }
    // Generous, and still well short of what is left of the connect's time-out.
    QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
    filling.join();
    if (close) return;
    ValuesKeepComing(2);
    QCOMPARE(QString::fromStdString(portName.Get()), QString::fromStdString(sim_->SlavePath()));
    QVERIFY2(!Status().contains(kReconnecting), qPrintable(Status()));
  }

  // A part taken by the measure button goes to PREFIX/part at QoS 1, the very part of the parts
  // file with the poll's values and verdicts; the status line counts it.
  void aMeasuredPartGoesToTheBroker() {
    StartBroker();
    MqttSubscriber subscriber(broker_->Port(), "t/parts");
    QVERIFY(subscriber.Connected());
    const QString folder = dir_.filePath(QStringLiteral("parts"));
    QVERIFY(QDir().mkpath(folder));
    std::string error;
    dialog::Options options = tarvix::testing::RecordingInto(
        folder.toStdString(), dir_.filePath(QStringLiteral("parts.ini")).toStdString(), &error);
    QCOMPARE(error, std::string());
    const dialog::Options plain = WindowOptions(BrokerAt("t/parts"));
    options.settle = plain.settle;
    options.extraPort = plain.extraPort;
    options.broker = plain.broker;
    OpenWindowWith(options);
    window_->State().limits.SetChannel(1, {3.0f, 2.0f});  // channel 2 reads 2.002: within
    window_->State().limits.SetChannel(2, {1.0f, 0.0f});  // channel 3 reads 3.003: above
    Connect();
    ValuesKeepComing(1);
    QVERIFY(subscriber.On("t/parts/part").empty());

    Click(Child<QPushButton>(window_.get(), res::kMeasureButton));
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.On("t/parts/part").empty(), kTimeoutMs);
    std::vector<tarvix::testing::MqttMessage> parts;
    for (const auto& m : subscriber.Messages()) {
      if (m.topic == "t/parts/part") parts.push_back(m);
    }
    QCOMPARE(parts.size(), std::size_t{1});
    QCOMPARE(parts[0].qos, 1);
    QVERIFY(!parts[0].retained);
    const std::string& payload = parts[0].payload;
    QCOMPARE(NumberAfter(payload, "part"), 1LL);
    QVERIFY2(payload.find("\"result\":\"ng\"") != std::string::npos, payload.c_str());
    for (const std::string& field : {ChannelField(1, 100000 + 1111), ChannelField(2, CountsOf(2)),
                                     std::string("\"3\":{\"value\":3.003000,\"verdict\":\"ng\"}"),
                                     ChannelField(60, -(100000 + 1111))}) {
      QVERIFY2(payload.find(field) != std::string::npos, (field + " in " + payload).c_str());
    }
    const QStringList files = QDir(folder).entryList({"parts-*.csv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const gauge::PartsRead read =
        gauge::ReadPartsFile(QDir(folder).filePath(files[0]).toStdString());
    QCOMPARE(read.parts.size(), std::size_t{1});
    QVERIFY2(payload.find("\"time\":\"" + read.parts[0].time + "\"") != std::string::npos,
             payload.c_str());
    QTRY_VERIFY2_WITH_TIMEOUT(Status().contains(QStringLiteral("；零件：已发送 1，丢弃 0")),
                              qPrintable(Status()), kTimeoutMs);
  }

  // A kept broker that cannot be used publishes nothing and says so; the window runs as ever.
  void aBadKeptBrokerIsNamedInTheStatusLine() {
    dialog::Options options = WindowOptions({});
    options.settingsFile = KeptSettings("[mqtt]\nbroker = \"plant broker:1883\"\n");
    OpenWindowWith(options);
    QTRY_VERIFY2_WITH_TIMEOUT(Status().contains(QStringLiteral("MQTT 设置有误，未发布：--mqtt: ")),
                              qPrintable(Status()), kTimeoutMs);
    Connect();
    ValuesKeepComing(1);
  }

  // A device server's port typed into the port box stays in the list once it opened.
  void aTypedNetworkPortJoinsThePortList() {
    UseRelay();
    OpenWindow({});
    auto* box = Child<QComboBox>(window_.get(), res::kPortBox);
    const int before = box->count();
    TypeInto(box, Relayed());
    Connect();
    ValuesKeepComing(1);
    QCOMPARE(box->count(), before + 1);
    QVERIFY(box->findText(Relayed()) >= 0);
    QCOMPARE(box->currentIndex(), box->findText(Relayed()));
    // A second connect to it adds nothing.
    Connect();
    QCOMPARE(box->count(), before + 1);
  }

  // Over a network port, a baud or parity change that went out leaves the device server's side
  // to its operator, and the status line says so; an address change needs nothing of it.
  void aLineChangeOverANetworkPortAsksForTheDeviceServer_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("sent");
    QTest::newRow("baud") << res::kNewBaudBox << res::kChangeBaudButton
                          << QStringLiteral("改波特率 19200：已发送");
    QTest::newRow("parity") << res::kNewParityBox << res::kChangeParityButton
                            << QStringLiteral("改校验位 Odd,1停止位：已发送");
  }
  void aLineChangeOverANetworkPortAsksForTheDeviceServer() {
    QFETCH(int, list);
    QFETCH(int, button);
    QFETCH(QString, sent);
    UseRelay();
    OpenWindow({}, Relayed().toStdString());
    Connect();
    ValuesKeepComing(1);
    Choose(Child<QComboBox>(window_.get(), list), 1);
    Click(Child<QPushButton>(window_.get(), button));
    QTRY_VERIFY2_WITH_TIMEOUT(
        Status().endsWith(sent + QStringLiteral("；串口服务器的串口须改为相同设置")),
        qPrintable(Status()), kTimeoutMs);
  }

 private:
  void StartBroker() {
    broker_ = std::make_unique<MqttBroker>(std::filesystem::path(dir_.path().toStdString()),
                                           "allow_anonymous true\n", MOSQUITTO_BROKER);
    QVERIFY2(broker_->Start(), broker_->Log().c_str());
  }
  // A settings file of this text, for one window.
  std::filesystem::path KeptSettings(const std::string& text) {
    const std::filesystem::path file =
        dir_.filePath(QStringLiteral("tarvix-%1.ini").arg(++files_)).toStdString();
    std::ofstream(file) << text;
    return file;
  }
  publish::BrokerFlags BrokerAt(const std::string& prefix) const {
    publish::BrokerFlags flags;
    flags.broker = broker_->Address();
    flags.topic = prefix;
    return flags;
  }
  void UseRelay() {
    relay_ = std::make_unique<tarvix::testing::TcpRelay>(
        tarvix::testing::TcpRelay::Options{sim_->SlavePath(), 6, {}});
    std::string error;
    QVERIFY2(relay_->Start(&error), error.c_str());
  }
  QString Relayed() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(relay_->Port()); }
  dialog::Options WindowOptions(const publish::BrokerFlags& broker,
                                const std::string& port = {}) const {
    dialog::Options options;
    options.settle = std::chrono::milliseconds(0);
    options.extraPort = port.empty() ? sim_->SlavePath() : port;
    options.broker = broker;
    return options;
  }
  void OpenWindow(const publish::BrokerFlags& broker, const std::string& port = {}) {
    OpenWindowWith(WindowOptions(broker, port));
  }
  void OpenWindowWith(const dialog::Options& options) {
    window_ = std::make_unique<qt::MainWindow>(options);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  QString Status() const { return window_->StatusLine()->currentMessage(); }
  void Connect() {
    Click(Child<QPushButton>(window_.get(), res::kConnectButton));
    QVERIFY2(window_->State().link.Connected(), qPrintable(Status()));
  }
  // New readings reach the large display and the last page: polling and drawing go on.
  void ValuesKeepComing(int round) {
    const int32_t counts = 100000 + 1111 * round;
    sim_->SetChannelCounts(1, counts);
    sim_->SetChannelCounts(60, -counts);
    const auto shown = [](int32_t c) {
      return QString::fromLatin1(
          QByteArray::number(static_cast<double>(static_cast<float>(c) * 0.001f), 'f', 6));
    };
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), res::kLargeDisplay)->text(),
                              shown(counts), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(PageBox(*window_, 5, 10)->text(), shown(-counts), kTimeoutMs);
  }

  QTemporaryDir dir_;
  int files_ = 0;
  std::unique_ptr<MessageLog> log_;
  std::unique_ptr<MqttBroker> broker_;
  std::unique_ptr<sim::HubSimulator> sim_;
  std::unique_ptr<tarvix::testing::TcpRelay> relay_;
  std::unique_ptr<qt::MainWindow> window_;
};

QTEST_MAIN(WindowPlantTest)
#include "window_plant_test.moc"
