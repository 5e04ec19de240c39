// The main window against the simulated hub on a pty: connecting, live values, zeroing from a
// page, reconnecting (also after the device went away), precision, the hub settings commands,
// and closing while the workers are busy.
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineSeries>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "hub/frames.h"
#include "qt/application.h"
#include "qt/main_window.h"
#include "qt/modal_dialog.h"
#include "qt/page_window.h"
#include "res/resource_ids.h"
#include "sim/hub_simulator.h"
#include "window_fixture.h"
#include "window_looks.h"

using namespace tarvix;
using namespace tarvix::qt;
using namespace tarvix::qt::testing;

namespace {

// Upper bound for the QTRY waits, which end as soon as their condition holds, so the full five
// seconds pass only when a check fails. The waits for a port that the window reopens by itself
// allow three times as much.
constexpr int kTimeoutMs = 5000;
// These texts are compared with the window's message boxes character by character, so a change to
// the wording there has to be made here too.
const QString kConnected = QStringLiteral("串口连接成功，开始读取");
const QString kFailed = QStringLiteral("连接失败");
const QString kCaption = QStringLiteral("连接提示");

// Channel c reads 1000 c + c counts: distinct on every channel, and channel 1 above the gate.
int32_t CountsOf(int channel) {
  return 1001 * channel;
}

// Multiplies in float and widens to double only for the formatting, so that the expected text
// carries single-precision rounding. Channel 1 at 0.001 gives 1001 counts and "1.001000". Near 60
// neighbouring floats lie about 0.0000038 apart, so the last decimals of channel 60 can differ
// from a plain 60.060000, and a product computed in double would not match.
QString Shown(int channel, float scale) {
  return QString::fromLatin1(QByteArray::number(
      static_cast<double>(static_cast<float>(CountsOf(channel)) * scale), 'f', 6));
}

// Frames other than polls: zeros and settings writes.
std::vector<Frame> Writes(const sim::HubSimulator& hub) {
  // The second byte of a frame is its function code, and whatever is not a register read counts as
  // a write. The frames keep the order in which the hub lists them, so tests can compare whole
  // command sequences.
  std::vector<Frame> writes;
  for (const Frame& frame : hub.ReceivedFrames()) {
    if (frame[1] != kReadHoldingRegisters) writes.push_back(frame);
  }
  return writes;
}

// Any name other than "baud" and "parity" is taken as the address. The results are widened to one
// type so that ChangeAndCheck can compare each of them with the same expected value.
uint32_t HubSetting(const sim::HubSimulator& hub, const QString& setting) {
  if (setting == "baud") return hub.Baud();
  if (setting == "parity") return hub.ParityCode();
  return hub.Address();
}

// Looks for the point at exactly x = 0, where the newest sample stands. Without such a point it
// returns NaN, which equals no expected reading, so a QTRY_COMPARE on it goes on waiting until a
// sample arrives.
double NewestTrendPoint(qt::MainWindow& window) {
  for (const QPointF& point : window.Trend().Series()->points()) {
    if (point.x() == 0.0) return point.y();
  }
  return std::nan("");
}

}  // namespace

// Each test starts from what init sets up: a message log, a running hub simulator with known
// counts on every channel, and a shown window that is not yet connected. Tests act through the
// widgets, found by their resource numbers, and then look at both ends: the window's state and
// texts on one side, the frames and statistics of the simulator on the other. Acquisition runs on
// its own thread, so what depends on a poll is waited for with QTRY macros, while what a click
// must have finished is checked at once.
class WindowHubTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { InstallChineseTranslations(*qApp); }

  // The order matters: the log has to exist before the window can show a message, and OpenWindow
  // asks the running simulator for its port name. The counts are set before any window can poll,
  // so the first reading is already the expected one.
  void init() {
    log_ = std::make_unique<MessageLog>();
    sim_ = std::make_unique<sim::HubSimulator>(sim::HubOptions{});
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsOf(c));
    OpenWindow();
  }
  void cleanup() {
    // A test may have raised the settle time, and the same object serves all tests, so it goes
    // back to zero for the next one.
    settle_ = std::chrono::milliseconds(0);
    // The window goes before the simulator, so that its workers have ended before the other end of
    // their port disappears. The log goes last, because the window can still show messages while
    // it closes.
    window_.reset();
    sim_.reset();
    log_.reset();
    // Only tests that called EnterTempDir have left a directory to return to; an empty savedDir_
    // means the working directory was not changed.
    if (!savedDir_.isEmpty()) QDir::setCurrent(savedDir_);
    savedDir_.clear();
  }

  // The limits table while polling: each channel's live reading beside its verdict under the
  // limits in force, nothing for a channel without limits. With TARVIX_SCREENSHOT_DIR set, it
  // leaves a picture of the table there (limits-table.png, as the README shows it).
  void limitsTableShowsLiveReadingsAndVerdicts() {
    dialog::LimitTable limits{};
    for (int c = 1; c <= kChannelCount; ++c) {
      // Every seventh channel's reading lies above its limits; every tenth has none.
      const int centre = CountsOf(c) - (c % 7 == 0 ? 1000 : 0);
      const auto mm = [](int counts) { return static_cast<float>(counts / 1000.0); };
      if (c % 10 != 0)
        limits[static_cast<std::size_t>(c - 1)] = {mm(centre + 500), mm(centre - 500)};
    }
    // Assigning to window_ alone would construct the new window before the old one is destroyed.
    // The reset makes the window from init go first.
    window_.reset();
    OpenWindow({}, limits);
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(ChannelBox(*window_, 1)->text(), Shown(1, 0.001f), kTimeoutMs);
    QString reading60, verdict1, verdict7, verdict10, reading10;
    bool saved = true;
    // The handler is registered before the click that opens the table. It copies the cell texts
    // into locals and closes the table with reject, and the comparisons follow once the click has
    // returned.
    WhenOpen<qt::ModalDialog>(this, [&](qt::ModalDialog* table) {
      const auto cell = [table](int base, int channel) {
        return Child<QLabel>(table, base + channel)->text();
      };
      // The last channel's reading is waited for first, so that the other cells are copied from a
      // table that the polls have already filled.
      QTRY_COMPARE_WITH_TIMEOUT(cell(res::kTableReadingBase, 60), Shown(60, 0.001f), kTimeoutMs);
      reading60 = cell(res::kTableReadingBase, 60);
      verdict1 = cell(res::kTableVerdictBase, 1);
      verdict7 = cell(res::kTableVerdictBase, 7);
      verdict10 = cell(res::kTableVerdictBase, 10);
      reading10 = cell(res::kTableReadingBase, 10);
      // Without the variable nothing is drawn or written and `saved` keeps its initial true, so
      // the final check fails only when a requested picture could not be stored.
      if (const QString dir = qEnvironmentVariable("TARVIX_SCREENSHOT_DIR"); !dir.isEmpty()) {
        saved = table->grab().save(QDir(dir).filePath(QStringLiteral("limits-table.png")));
      }
      table->reject();
    });
    Click(Child<QPushButton>(window_.get(), res::kLimitsTableButton));
    QCOMPARE(reading60, Shown(60, 0.001f));
    QCOMPARE(verdict1, QStringLiteral("ok"));
    QCOMPARE(verdict7, QStringLiteral("ng"));
    QCOMPARE(verdict10, QString());
    QCOMPARE(reading10, Shown(10, 0.001f));
    QVERIFY(saved);
  }

  // Nothing is chosen before the connect, so the state must show the window's defaults: address
  // 128, 38400 baud and parity selection 0. The same poll then has to reach three places, the
  // large display, the box of every channel and the trend.
  void connectShowsTheHubsValuesEverywhere() {
    Connect();
    QCOMPARE(log_->Texts(), QStringList{kConnected});
    QCOMPARE(log_->messages[0].caption, kCaption);
    MonitorState& state = window_->State();
    QVERIFY(state.link.Connected());
    QCOMPARE(state.busAddress.load(), uint8_t{128});
    QCOMPARE(state.baudRate, 38400);
    QCOMPARE(state.paritySelection, 0);
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(1, 0.001f), kTimeoutMs);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      QTRY_COMPARE_WITH_TIMEOUT(ChannelBox(*window_, channel)->text(), Shown(channel, 0.001f),
                                kTimeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(NewestTrendPoint(*window_),
                              static_cast<double>(static_cast<float>(CountsOf(1)) * 0.001f),
                              kTimeoutMs);
    // The first and the last page stand for all of them. Each page keeps its own bus address but
    // must point to the one shared port in the state, because its zero buttons write through that
    // port.
    for (int k : {0, 5}) {
      QCOMPARE(window_->Logic().Page(k).busAddress, uint8_t{128});
      QCOMPARE(window_->Logic().Page(k).port, &state.port);
    }
    // No override cursor may be left on the application's stack; otherwise a busy pointer would
    // stay after the connect has returned.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // Channel 42 has 42042 counts, which is about 42.042 at the first precision and about 4.2042 at
  // the second. The new scale must reach the page boxes as well as the large display, so both are
  // checked.
  void switchedChannelAndPrecisionShowInTheLargeDisplay() {
    Connect();
    Type(Child<QLineEdit>(window_.get(), 1010), "42");
    Click(Child<QPushButton>(window_.get(), 1011));
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(42, 0.001f), kTimeoutMs);
    Choose(Child<QComboBox>(window_.get(), 1024), 1);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(42, 0.0001f), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Page(0)->ValueEdit(1)->text(), Shown(1, 0.0001f),
                              kTimeoutMs);
  }

  // After a failed open the shared port must hold no object at all, not merely a closed one, and
  // polling must stay off. The second half shows that the failure leaves nothing behind that would
  // block a later connect.
  void failedConnectLeavesNoDeadPort() {
    TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList{kFailed});
    QCOMPARE(log_->messages[0].caption, kCaption);
    QVERIFY(window_->State().port.port == nullptr);
    QVERIFY(!window_->State().link.Connected());
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{0});
    // The next connect tries again, with what is chosen now.
    TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(sim_->SlavePath()));
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kFailed, kConnected}));
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), Shown(1, 0.001f),
                              kTimeoutMs);
  }

  void secondConnectWithTheSameChoicesKeepsThePort() {
    Connect();
    // The address of the HubLink object serves as its identity: a reopen would put another object
    // in its place. It is only compared, never dereferenced.
    HubLink* first = window_->State().port.port.get();
    Type(Child<QLineEdit>(window_.get(), 1018), "abc");
    Click(Child<QPushButton>(window_.get(), 1003));
    // A refused address changes nothing: the port, the address and the polls stay.
    QCOMPARE(log_->Texts(), QStringList({kConnected, "address in 1~255"}));
    QCOMPARE(window_->State().port.port.get(), first);
    QCOMPARE(window_->State().busAddress.load(), uint8_t{128});
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
  }

  // The trend starts afresh with each connect, as the boxes do: the old line belongs to the
  // line of before.
  void connectStartsTheTrendAfresh() {
    const auto reading = [](int32_t counts) {
      return static_cast<double>(static_cast<float>(counts) * 0.001f);
    };
    const auto points = [this] { return window_->Trend().Series()->points(); };
    Connect();
    // Two points are awaited so that the old reading is in the trend before the counts change to
    // 4321.
    QTRY_VERIFY_WITH_TIMEOUT(points().size() >= 2, kTimeoutMs);
    // A few samples of another reading on top of the first ones.
    sim_->SetChannelCounts(1, 4321);
    QTRY_COMPARE_WITH_TIMEOUT(NewestTrendPoint(*window_), reading(4321), kTimeoutMs);
    const auto before = points();
    // Proves that the old reading of 1.001 is still drawn before the second connect. Without this
    // the final check could pass although nothing had been cleared.
    QVERIFY(std::any_of(before.begin(), before.end(),
                        [&](const QPointF& p) { return p.y() == reading(CountsOf(1)); }));
    Connect();
    // all_of is true for an empty list, so at least one new point has to arrive before the check
    // on the points means anything.
    QTRY_VERIFY_WITH_TIMEOUT(!points().isEmpty(), kTimeoutMs);
    const auto now = points();
    QVERIFY(std::all_of(now.begin(), now.end(),
                        [&](const QPointF& p) { return p.y() == reading(4321); }));
  }

  // Positions 0, 1 and 2 of the baud list stand for 9600, 19200 and 38400, and those of the parity
  // list for none, odd and even. The first row changes only the baud rate, the second only the
  // parity because position 2 is the default 38400, and the third changes both.
  void secondConnectWithOtherChoicesReopens_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::newRow("baud 9600") << 0 << 0 << 9600 << int{kNoParity};
    QTest::newRow("odd parity") << 2 << 1 << 38400 << int{kOddParity};
    QTest::newRow("even parity at 19200") << 1 << 2 << 19200 << int{kEvenParity};
  }
  void secondConnectWithOtherChoicesReopens() {
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(int, baud);
    QFETCH(int, parity);
    Connect();
    Choose(Child<QComboBox>(window_.get(), 1007), baudIndex);
    Choose(Child<QComboBox>(window_.get(), 1006), parityIndex);
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    MonitorState& state = window_->State();
    // The port is dereferenced in the next lines, so a failed reopen has to end the test here
    // instead of crashing it.
    QVERIFY(state.port.port != nullptr);
    QCOMPARE(static_cast<int>(state.port.port->Baud()), baud);
    QCOMPARE(static_cast<int>(state.port.port->Parity()), parity);
    QCOMPARE(state.baudRate, baud);
    QCOMPARE(state.paritySelection, parityIndex);
    QCOMPARE(state.pollingEnabled.load(), uint8_t{1});
  }

  void connectToAnotherHubReopens() {
    Connect();
    // The second hub reports 7777 counts on channel 1 where the first has 1001, so a display of
    // 7.777000 can only come from the newly opened port. The hub is a local variable and would be
    // destroyed before cleanup runs, which is why the test closes the window itself.
    sim::HubSimulator other{sim::HubOptions{}};
    std::string error;
    QVERIFY2(other.Start(&error), error.c_str());
    other.SetChannelCounts(1, 7777);
    TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(other.SlavePath()));
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(),
                              QStringLiteral("7.777000"), kTimeoutMs);
    window_.reset();  // before `other` goes
  }

  // A connect to another name gives up the working port before the new one is known to open, so a
  // failure leaves the window without any port. The check for the normal look beforehand makes
  // sure that the grey seen afterwards comes from the failed reopen.
  void reopenThatFailsStopsPolling() {
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), Shown(1, 0.001f),
                              kTimeoutMs);
    QCOMPARE(Seen(Box(1)), Look::kNormal);
    TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kFailed}));
    QVERIFY(window_->State().port.port == nullptr);
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{0});
    QVERIFY(!window_->State().link.Connected());
    // Nothing is read any more: the last readings are drawn as not current.
    QCOMPARE(Seen(Box(1)), Look::kGrey);
    QCOMPARE(Seen(Child<QLineEdit>(window_.get(), 1002)), Look::kGrey);
  }

  // The fourth tab has index 3, so its row 7 is channel 3 * 10 + 7 = 37. The test needs exactly
  // one zero frame, and it must be the one for channel 37 at address 128; a click on channel 1
  // that was queued before the connect would show up here as a second frame.
  void zeroButtonOfTab4Row7ZeroesChannel37() {
    // Before any connect a zero button sends nothing, now or later.
    Click(window_->Page(0)->ZeroButton(1));
    Connect();
    auto* bar = Child<QWidget>(window_.get(), 1001)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    QVERIFY(window_->Page(3)->isVisible());
    Click(window_->Page(3)->ZeroButton(7));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->Stats().zeroEchoed, uint64_t{1}, kTimeoutMs);
    const Frame zero37 = BuildZeroFrame(128, 37);
    int zeroFrames = 0;
    for (const Frame& frame : sim_->ReceivedFrames()) {
      if (frame[1] == kWriteSingleRegister) {
        ++zeroFrames;
        QVERIFY(frame == zero37);
      }
    }
    QCOMPARE(zeroFrames, 1);
    // Polling is back after the zero.
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
    // The zero command takes the port away from polling for a moment, so the flag alone is not
    // enough: at least three more complete reads have to be answered. The hub then reports 0 for
    // the channel, and its box follows.
    const uint64_t before = sim_->Stats().readAllAnswered;
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Stats().readAllAnswered > before + 2, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Page(3)->ValueEdit(7)->text(), QStringLiteral("0.000000"),
                              kTimeoutMs);
  }

  // ---- settings kept across restarts ----

  // The line of the last connect comes back in the next window on the same settings file,
  // its port added to the list although the system does not list it.
  void connectKeepsItsLineForTheNextStart() {
    QVERIFY(tempDir_.isValid());
    dialog::Options options;
    options.settle = std::chrono::milliseconds(0);
    options.extraPort = sim_->SlavePath();
    options.settingsFile = tempDir_.filePath(QStringLiteral("kept.ini")).toStdString();
    window_ = std::make_unique<qt::MainWindow>(options);
    Choose(Child<QComboBox>(window_.get(), 1007), 1);
    Choose(Child<QComboBox>(window_.get(), 1006), 2);
    Type(Child<QLineEdit>(window_.get(), 1018), "77");
    Connect();
    window_.reset();
    // The second window is not told the port's name, so the name in its list can only come from
    // the settings file.
    options.extraPort.clear();
    window_ = std::make_unique<qt::MainWindow>(options);
    QCOMPARE(Child<QComboBox>(window_.get(), 1004)->currentText(),
             QString::fromStdString(sim_->SlavePath()));
    QCOMPARE(Child<QComboBox>(window_.get(), 1007)->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>(window_.get(), 1006)->currentIndex(), 2);
    QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), QStringLiteral("77"));
  }

  // ---- a device that went away ----

  void connectAfterUnplugResumesPolling_data() {
    QTest::addColumn<bool>("sameName");
    QTest::addColumn<bool>("connectWhileGone");
    QTest::newRow("same link") << true << false;
    QTest::newRow("the new pty by its own name") << false << false;
    QTest::newRow("same link, a connect while gone fails first") << true << true;
  }
  void connectAfterUnplugResumesPolling() {
    QFETCH(bool, sameName);
    QFETCH(bool, connectWhileGone);
    UseLinkedHub();
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), Shown(1, 0.001f),
                              kTimeoutMs);
    sim_->Stop();
    // Stopping the simulator does not change the window's state at once. The acquisition thread
    // finds the loss at a poll, and the following steps are about a loss that has been noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!PortConnected(), kTimeoutMs);
    if (connectWhileGone) {
      Click(Child<QPushButton>(window_.get(), 1003));
      QCOMPARE(log_->Texts(), QStringList({kConnected, kFailed}));
      QVERIFY(!window_->State().link.Connected());
    }
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    if (!sameName) {
      TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(sim_->SlavePath()));
    }
    Click(Child<QPushButton>(window_.get(), 1003));
    // Only the last message is compared, because the row with a connect during the absence has one
    // more message in the log than the others.
    QCOMPARE(log_->Texts().last(), kConnected);
    QVERIFY(PortConnected());
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
    ValuesKeepComing();
  }

  // The connect's port, back under its name, is reopened by the window itself, no message.
  void lostPortIsReopenedWhenItComesBack() {
    UseLinkedHub();
    Connect();
    sim_->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!PortConnected(), kTimeoutMs);
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    // No click takes part here. The window's own timer has to find the device again and open it,
    // so the wait is longer than elsewhere.
    QTRY_VERIFY_WITH_TIMEOUT(PortConnected(), 3 * kTimeoutMs);
    ValuesKeepComing();
    QTRY_VERIFY_WITH_TIMEOUT(Status().contains(QStringLiteral("端口已自动重新打开")), kTimeoutMs);
    QCOMPARE(log_->Texts(), QStringList{kConnected});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The window knows the port it has: a connect with the same choices keeps it.
    HubLink* reopened = window_->State().port.port.get();
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(window_->State().port.port.get(), reopened);
  }

  // The port's settle is waited with polling paused, not on the UI thread: the window keeps
  // drawing while a port it reopened by itself comes to rest.
  void reopenedPortSettlesWhileTheWindowDraws() {
    // Has to be set before UseLinkedHub, because OpenWindow copies the value into the options of
    // the window it creates.
    settle_ = std::chrono::milliseconds(1500);
    UseLinkedHub();
    Connect();
    sim_->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!PortConnected(), kTimeoutMs);
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    QElapsedTimer timer;
    timer.start();
    // The timer handler is called directly so that each call can be timed. A settle of 1500 ms
    // spent inside it would exceed the limit of 500 ms at once, and the short wait between calls
    // lets the event loop run.
    while (!PortConnected() && timer.elapsed() < 3 * kTimeoutMs) {
      QElapsedTimer tick;
      tick.start();
      window_->Logic().OnStatusTimer();
      QVERIFY2(tick.elapsed() < 500, qPrintable(QString::number(tick.elapsed())));
      QTest::qWait(50);
    }
    QVERIFY(PortConnected());
    // The port is already open but still settling, so polling must be paused at this moment. It
    // has to come back by itself once the settle time is over.
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{0});
    QTRY_COMPARE_WITH_TIMEOUT(window_->State().pollingEnabled.load(), uint8_t{1}, kTimeoutMs);
    ValuesKeepComing();
  }

  // A port the operator left by connecting elsewhere stays closed when its device comes back.
  void portLeftForAnotherIsNotReopened() {
    // The first hub stops and returns under its link while the window is connected to the second
    // one. Calling the timer handler three times gives an automatic reopen its chance without
    // waiting; the port object and the stored port name must still be those of the second hub.
    UseLinkedHub();
    Connect();
    sim::HubSimulator other{sim::HubOptions{}};
    std::string error;
    QVERIFY2(other.Start(&error), error.c_str());
    TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(other.SlavePath()));
    Connect();
    HubLink* chosen = window_->State().port.port.get();
    sim_->Stop();
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int k = 0; k < 3; ++k) window_->Logic().OnStatusTimer();
    QCOMPARE(window_->State().port.port.get(), chosen);
    QCOMPARE(QString::fromStdString(portName.Get()), QString::fromStdString(other.SlavePath()));
    QVERIFY(!Status().contains(QStringLiteral("端口已自动重新打开")));
  }

  // Both commands reopen the port as part of changing a line setting, which is why they can bring
  // back a port whose device has returned.
  void settingsCommandOnALostPortReopensItOnceTheDeviceIsBack_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("baud") << 1023;
    QTest::newRow("parity") << 1021;
  }
  void settingsCommandOnALostPortReopensItOnceTheDeviceIsBack() {
    QFETCH(int, button);
    UseLinkedHub();
    Connect();
    sim_->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!PortConnected(), kTimeoutMs);
    // Nothing can be written, and the reopen finds no device: no message, polling resumed.
    Click(Child<QPushButton>(window_.get(), button));
    QCOMPARE(log_->Texts(), QStringList{kConnected});
    MonitorState& state = window_->State();
    QVERIFY(state.link.Connected());
    QCOMPARE(state.pollingEnabled.load(), uint8_t{1});
    QVERIFY(!PortConnected());
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    // The next command skips the write again, but its reopen reaches the device.
    Click(Child<QPushButton>(window_.get(), button));
    QVERIFY(PortConnected());
    ValuesKeepComing();
    // The simulator has been back since before the second click, so a write sent in spite of the
    // lost port would have been recorded here.
    QVERIFY(Writes(*sim_).empty());
    // The window knows the port it now has: a connect with the same choices keeps it.
    HubLink* reopened = state.port.port.get();
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    QCOMPARE(state.port.port.get(), reopened);
    ValuesKeepComing();
  }

  // ---- hub settings ----

  void settingChangedAndBackKeepsPolling_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("choice");  // a list position, or the address box's text
    QTest::addColumn<int>("hubValue");
    QTest::addColumn<QString>("back");
    QTest::addColumn<int>("hubValueBack");
    QTest::newRow("baud 9600") << "baud"
                               << "0" << 9600 << "2" << 38400;
    QTest::newRow("baud 19200") << "baud"
                                << "1" << 19200 << "2" << 38400;
    QTest::newRow("parity odd") << "parity"
                                << "1" << 1 << "0" << 0;
    QTest::newRow("parity even") << "parity"
                                 << "2" << 2 << "0" << 0;
    QTest::newRow("address 12") << "address"
                                << "12" << 12 << "128" << 128;
    QTest::newRow("address 1") << "address"
                               << "1" << 1 << "128" << 128;
    QTest::newRow("address 254") << "address"
                                 << "254" << 254 << "128" << 128;
  }
  void settingChangedAndBackKeepsPolling() {
    QFETCH(QString, setting);
    QFETCH(QString, choice);
    QFETCH(int, hubValue);
    QFETCH(QString, back);
    QFETCH(int, hubValueBack);
    Connect();
    // The second call depends on the first: after a change to address 12 the command that goes
    // back to 128 has to be sent to 12. A window that kept the old address, baud rate or parity
    // would not reach the hub any more.
    ChangeAndCheck(setting, choice, hubValue);
    ChangeAndCheck(setting, back, hubValueBack);
    QCOMPARE(log_->Texts(), QStringList{kConnected});
  }

  // After the command the port runs at 9600. A connect that compared the choice of 38400 with the
  // settings of the first connect would see no difference and keep the port at 9600. No readings
  // are awaited at the end, because the hub stays at 9600 and cannot answer at 38400.
  void connectAfterABaudChangeGoesByThePortsNewSettings() {
    Connect();
    ChangeAndCheck("baud", "0", 9600);
    // The operator asks for 38400, as the first connect did: the port follows, whatever the
    // hub now runs at.
    Choose(Child<QComboBox>(window_.get(), 1007), 2);
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(window_->State().port.port->Baud(), 38400u);
    QCOMPARE(window_->State().baudRate, 38400);
  }

  // The last two rows catch a range check made after narrowing: 268 cut to eight bits and
  // 4294967308 cut to 32 bits both become 12, which would pass as an address. 0 and 255 are the
  // nearest values outside 1 to 254.
  void refusedNewAddressSendsNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << "0";
    QTest::newRow("255") << "255";
    QTest::newRow("empty") << "";
    QTest::newRow("256 + 12") << "268";
    QTest::newRow("2^32 + 12") << "4294967308";
  }
  void refusedNewAddressSendsNothing() {
    QFETCH(QString, text);
    Connect();
    Type(Child<QLineEdit>(window_.get(), 1020), text);
    Click(Child<QPushButton>(window_.get(), 1022));
    QCOMPARE(log_->Texts(), QStringList({kConnected, "address should be in 1~254"}));
    QCOMPARE(log_->messages[1].caption, QString());
    QCOMPARE(window_->State().busAddress.load(), uint8_t{128});
    QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), QStringLiteral("128"));
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
    ValuesKeepComing();  // by then a frame sent would have been taken
    QVERIFY(Writes(*sim_).empty());
    QCOMPARE(sim_->Address(), uint8_t{128});
  }

  // Only the leading digits of "12abc" count, so the hub gets address 12, while the box of the
  // connect group receives the text unchanged.
  void addressTextIsCopiedAsTyped() {
    Connect();
    Type(Child<QLineEdit>(window_.get(), 1020), "12abc");
    Click(Child<QPushButton>(window_.get(), 1022));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->Address(), uint8_t{12}, kTimeoutMs);
    QCOMPARE(Writes(*sim_), std::vector<Frame>{BuildSetAddressFrame(128, 12)});
    QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), QStringLiteral("12abc"));
    QCOMPARE(window_->State().busAddress.load(), uint8_t{12});
    ValuesKeepComing();
    // The connect reads the copied text the same way: still address 12, no complaint.
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    QCOMPARE(window_->State().busAddress.load(), uint8_t{12});
    ValuesKeepComing();
  }

  void commandsWhileNotConnectedDoNothing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("afterFailedReconnect");
    // Three commands in two situations make six rows. In both situations there is no port object,
    // but after a failed reconnect the state has been through a working connection first.
    for (const bool failed : {false, true}) {
      const char* when = failed ? "after a failed reconnect" : "before any connect";
      QTest::addRow("baud %s", when) << 1023 << failed;
      QTest::addRow("parity %s", when) << 1021 << failed;
      QTest::addRow("address %s", when) << 1022 << failed;
    }
  }
  void commandsWhileNotConnectedDoNothing() {
    QFETCH(int, button);
    QFETCH(bool, afterFailedReconnect);
    MonitorState& state = window_->State();
    if (afterFailedReconnect) {
      Connect();
      TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
      Click(Child<QPushButton>(window_.get(), 1003));
      QVERIFY(!state.link.Connected());
    }
    // The connect and its failure have left messages in the log; from here on an empty log means
    // that the command itself showed none.
    log_->messages.clear();
    // All three choices are valid and differ from the hub's present settings, 9600 against 38400,
    // odd against none and 12 against 128. A command that went through would therefore be visible,
    // and bad input cannot be the reason for its silence.
    Choose(Child<QComboBox>(window_.get(), 1009), 0);
    Choose(Child<QComboBox>(window_.get(), 1019), 1);
    Type(Child<QLineEdit>(window_.get(), 1020), "12");
    const uint64_t requests = sim_->Stats().requests;
    Click(Child<QPushButton>(window_.get(), button));
    QVERIFY(log_->messages.empty());
    QVERIFY(state.port.port == nullptr);
    QCOMPARE(state.pollingEnabled.load(), uint8_t{0});
    QVERIFY(!state.link.Connected());
    // The connect group must still show the defaults: position 2 for 38400, position 0 for no
    // parity and address 128. A successful command would have copied its choice there.
    QCOMPARE(Child<QComboBox>(window_.get(), 1007)->currentIndex(), 2);
    QCOMPARE(Child<QComboBox>(window_.get(), 1006)->currentIndex(), 0);
    QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), QStringLiteral("128"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(sim_->Stats().requests, requests);
    QCOMPARE(sim_->Address(), uint8_t{128});
  }

  // Text typed into a settings list selects no entry: nothing goes to the hub, the port stays
  // open at its settings, polling goes on, and the status line says why.
  void typedSettingSendsNothing_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("words");
    QTest::newRow("baud not in the list") << 1009 << 1023 << "57600"
                                          << "改波特率：未选择波特率，未发送";
    QTest::newRow("baud entry's own text") << 1009 << 1023 << "9600"
                                           << "改波特率：未选择波特率，未发送";
    QTest::newRow("baud emptied") << 1009 << 1023 << ""
                                  << "改波特率：未选择波特率，未发送";
    QTest::newRow("parity typed") << 1019 << 1021 << "Mark"
                                  << "改校验位：未选择校验位，未发送";
  }
  void typedSettingSendsNothing() {
    QFETCH(int, list);
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(QString, words);
    Connect();
    // From 9600, so that a reopen at the list's default would show.
    ChangeAndCheck("baud", "0", 9600);
    MonitorState& state = window_->State();
    const HubLink* port = state.port.port.get();
    auto* box = Child<QComboBox>(window_.get(), list);
    TypeInto(box, typed);
    QCOMPARE(box->currentIndex(), -1);
    // The change to 9600 has already left one write behind, so the test compares counts from
    // before and after the click instead of expecting none.
    const std::size_t writes = Writes(*sim_).size();
    const std::size_t frames = sim_->ReceivedFrames().size();
    Click(Child<QPushButton>(window_.get(), button));
    QVERIFY(Status().endsWith(words));
    QCOMPARE(state.port.port.get(), port);
    QCOMPARE(state.port.port->Baud(), 9600u);
    QCOMPARE(state.baudRate, 9600);
    QCOMPARE(state.pollingEnabled.load(), uint8_t{1});
    // Polls go on at 9600, and not one settings write among them.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->ReceivedFrames().size() > frames + 2, kTimeoutMs);
    QCOMPARE(Writes(*sim_).size(), writes);
    QCOMPARE(sim_->Baud(), 9600u);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // Page 0 row 3 is channel 3, and page 5 row 10 is channel 5 * 10 + 10 = 60. Each echo is awaited
  // before the next step, which fixes the order of the frames. The first frame still goes to
  // address 128, the two zeros to 12.
  void zeroButtonsGoToTheNewAddress() {
    Connect();
    ChangeAndCheck("address", "12", 12);
    Click(window_->Page(0)->ZeroButton(3));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->Stats().zeroEchoed, uint64_t{1}, kTimeoutMs);
    auto* bar = Child<QWidget>(window_.get(), 1001)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(5).center());
    Click(window_->Page(5)->ZeroButton(10));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->Stats().zeroEchoed, uint64_t{2}, kTimeoutMs);
    QCOMPARE(Writes(*sim_), std::vector<Frame>({BuildSetAddressFrame(128, 12),
                                                BuildZeroFrame(12, 3), BuildZeroFrame(12, 60)}));
    QTRY_COMPARE_WITH_TIMEOUT(window_->Page(5)->ValueEdit(10)->text(), QStringLiteral("0.000000"),
                              kTimeoutMs);
  }

  // ---- what the readings look like ----

  void boxesStayEmptyUntilAReadingAndThenShowIt() {
    for (int channel : {1, 37, 60}) QCOMPARE(Box(channel)->text(), QString());
    // The hub is silenced before the connect, so no reply can arrive in between. The connect
    // succeeds all the same, and the boxes have to stay empty instead of showing zeros that nobody
    // measured.
    sim_->SetSilent(true);
    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(Status().contains(QStringLiteral("无应答")), kTimeoutMs);
    for (int channel : {1, 37, 60}) QCOMPARE(Box(channel)->text(), QString());
    QCOMPARE(Child<QLineEdit>(window_.get(), 1002)->text(), QString());
    QVERIFY(std::isnan(NewestTrendPoint(*window_)));
    sim_->SetSilent(false);
    QTRY_COMPARE_WITH_TIMEOUT(Box(60)->text(), Shown(60, 0.001f), kTimeoutMs);
    QCOMPARE(Seen(Box(60)), Look::kNormal);
  }

  void channelsTheReplyDoesNotCarryStayEmpty() {
    UseHub({.strictCount = true});  // 224 data bytes: 56 channels
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(Box(56)->text(), Shown(56, 0.001f), kTimeoutMs);
    for (int channel = 57; channel <= kChannelCount; ++channel) {
      QCOMPARE(Box(channel)->text(), QString());
    }
    // The large display too, while its channel is one of them.
    Type(Child<QLineEdit>(window_.get(), 1010), "58");
    Click(Child<QPushButton>(window_.get(), 1011));
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), QString(), kTimeoutMs);
    // Makes sure that further replies have been handled after the switch; the display must still
    // be empty then. ValuesKeepComing cannot be used here because it waits for channel 60, which
    // this hub does not send.
    ValuesKeepComing56();
    QCOMPARE(Child<QLineEdit>(window_.get(), 1002)->text(), QString());
  }

  // The look is drawn from whether the readings are current, while the text keeps the last value.
  // Both directions are tested without a new connect: only the replies stop and start again.
  void readingsTurnGreyWhenTheHubFallsSilentAndLiveWhenItAnswers() {
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(1, 0.001f), kTimeoutMs);
    QCOMPARE(Seen(large), Look::kNormal);
    QCOMPARE(Seen(Box(37)), Look::kNormal);
    sim_->SetSilent(true);
    QTRY_COMPARE_WITH_TIMEOUT(Seen(Box(37)), Look::kGrey, kTimeoutMs);
    QCOMPARE(Seen(large), Look::kGrey);
    // The last readings stay in sight.
    QCOMPARE(Box(37)->text(), Shown(37, 0.001f));
    QCOMPARE(large->text(), Shown(1, 0.001f));
    sim_->SetSilent(false);
    QTRY_COMPARE_WITH_TIMEOUT(Seen(Box(37)), Look::kNormal, kTimeoutMs);
    QCOMPARE(Seen(large), Look::kNormal);
  }

  void readingOutsideItsLimitsIsRed() {
    // Channel 7 reads 7.007 mm: above an upper limit of 5.
    Type(Child<QLineEdit>(window_.get(), 1010), "7");
    Click(Child<QPushButton>(window_.get(), 1011));
    Type(Child<QLineEdit>(window_.get(), 1014), "5");
    Type(Child<QLineEdit>(window_.get(), 1012), "-5");
    Click(Child<QPushButton>(window_.get(), 1013));
    Connect();
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(7, 0.001f), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(Seen(Box(7)), Look::kRed, kTimeoutMs);
    QCOMPARE(Seen(large), Look::kRed);
    QCOMPARE(Seen(Box(6)), Look::kNormal);  // no limits: never out of them
    // Back within its limits: the normal colour again.
    sim_->SetChannelCounts(7, 4000);
    QTRY_COMPARE_WITH_TIMEOUT(Seen(Box(7)), Look::kNormal, kTimeoutMs);
    QCOMPARE(Seen(large), Look::kNormal);
  }

  // Qt draws a disabled field in muted colours by default, so the test measures the contrast of
  // what is actually drawn while also making sure that the field has not simply been enabled.
  void largeDisplayStaysDisabledAndReadsAtSevenToOne() {
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(1, 0.001f), kTimeoutMs);
    QVERIFY(!large->isEnabled());
    const double contrast = DrawnContrast(large);
    QVERIFY2(contrast >= 7.0, qPrintable(QString::number(contrast)));
  }

  void statusLineFollowsTheLink() {
    QTRY_VERIFY_WITH_TIMEOUT(Status().startsWith(QStringLiteral("未连接")), kTimeoutMs);
    Connect();
    // The status line starts with the port, the baud rate, parity with stop bits and the address;
    // the state of the link follows. The tests below compare this prefix together with the state,
    // so a change in the order of the parts breaks them.
    const QString line = QStringLiteral("%1 38400 None,2停止位 地址 128")
                             .arg(QString::fromStdString(sim_->SlavePath()));
    QTRY_VERIFY_WITH_TIMEOUT(Status().startsWith(line + QStringLiteral("：读取中")), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(Status().contains(QStringLiteral(" 次/秒")), kTimeoutMs);
    // Waits until the counter of good polls has left zero. After the hub falls silent, the counter
    // of timeouts is checked in the same way.
    QTRY_VERIFY_WITH_TIMEOUT(!Status().contains(QStringLiteral("正常 0 ")), kTimeoutMs);
    sim_->SetSilent(true);
    QTRY_VERIFY2_WITH_TIMEOUT(Status().startsWith(line + QStringLiteral("：无应答，上次读数")),
                              qPrintable(Status()), kTimeoutMs);
    QVERIFY2(!Status().contains(QStringLiteral("超时 0 ")), qPrintable(Status()));
    sim_->SetSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(Status().startsWith(line + QStringLiteral("：读取中")), kTimeoutMs);
    // A zero command's outcome joins it.
    Click(window_->Page(0)->ZeroButton(3));
    QTRY_VERIFY_WITH_TIMEOUT(Status().endsWith(QStringLiteral("通道 3 已清零")), kTimeoutMs);
  }

  void settingsCommandOnALostPortChangesNoBoxAndSaysSo() {
    UseLinkedHub();
    Connect();
    sim_->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!PortConnected(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(Status().contains(QStringLiteral("端口丢失")), kTimeoutMs);
    // Position 0 is 9600. The connect group has to stay at position 2 and the state at 38400,
    // because the new rate never reached the hub.
    Choose(Child<QComboBox>(window_.get(), 1009), 0);
    Click(Child<QPushButton>(window_.get(), 1023));
    QCOMPARE(Child<QComboBox>(window_.get(), 1007)->currentIndex(), 2);
    QCOMPARE(window_->State().baudRate, 38400);
    QVERIFY2(Status().endsWith(QStringLiteral("改波特率：端口未连接，未发送")),
             qPrintable(Status()));
    QCOMPARE(log_->Texts(), QStringList{kConnected});
  }

  void enterOrEscWhileRecordingAsksFirst_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Enter, No") << int{Qt::Key_Return} << false;
    QTest::newRow("Enter, Yes") << int{Qt::Key_Return} << true;
    QTest::newRow("Esc, No") << int{Qt::Key_Escape} << false;
    QTest::newRow("Esc, Yes") << int{Qt::Key_Escape} << true;
  }
  void enterOrEscWhileRecordingAsksFirst() {
    QFETCH(int, key);
    QFETCH(bool, answer);
    // The record is written into the working directory, so the test moves to an empty one before
    // it starts recording.
    EnterTempDir();
    Connect();
    Type(Child<QLineEdit>(window_.get(), 1016), "20");
    Click(Child<QPushButton>(window_.get(), 1015));
    Click(Child<QPushButton>(window_.get(), 1017));
    // A file with content proves that the record is running; a key pressed earlier might meet a
    // window that has no reason to ask.
    QTRY_VERIFY_WITH_TIMEOUT(CsvSize() > 0, kTimeoutMs);
    QuestionLog questions(answer);
    auto* edit = Child<QLineEdit>(window_.get(), 1010);
    edit->setFocus();
    QTest::keyClick(edit, static_cast<Qt::Key>(key));
    QCOMPARE(questions.Texts(), QStringList{QStringLiteral("正在记录，确定退出吗？")});
    QCOMPARE(questions.questions[0].caption, QString());
    // Yes closes the window and No leaves it open. After Yes the count of running workers is
    // checked without any wait, since closing has to join them before the key press returns.
    QCOMPARE(window_->isVisible(), !answer);
    if (answer) {
      QCOMPARE(window_->State().RunningWorkers(), 0);
      return;
    }
    // No: the program runs on, and so does the record.
    QCOMPARE(window_->State().recording.load(), uint8_t{1});
    const qint64 size = CsvSize();
    QTRY_VERIFY_WITH_TIMEOUT(CsvSize() > size, kTimeoutMs);
    ValuesKeepComing();
    // The status line names the file by its whole path and counts its rows.
    const QString file = QDir().absoluteFilePath(QDir().entryList({"*.csv"}, QDir::Files).value(0));
    QTRY_VERIFY2_WITH_TIMEOUT(
        QRegularExpression(
            QStringLiteral("记录 %1：[1-9][0-9]* 行").arg(QRegularExpression::escape(file)))
            .match(Status())
            .hasMatch(),
        qPrintable(Status()), kTimeoutMs);
  }

  void closingWhileBusyJoinsPromptly_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("busyUi");
    // Nine rows: three ways to close, each while polling, while recording and after the UI thread
    // was blocked. The last case lets reports from the workers pile up unhandled, and joining a
    // worker that waited for the UI thread would then hang.
    for (const char* how : {"close", "enter", "escape"}) {
      QTest::addRow("%s while polling", how) << how << false << false;
      QTest::addRow("%s while recording", how) << how << true << false;
      QTest::addRow("%s after a busy UI thread", how) << how << true << true;
    }
  }
  void closingWhileBusyJoinsPromptly() {
    QFETCH(QString, how);
    QFETCH(bool, recording);
    QFETCH(bool, busyUi);
    EnterTempDir();
    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QLineEdit>(window_.get(), 1002)->text().isEmpty(), kTimeoutMs);
    if (recording) {
      Type(Child<QLineEdit>(window_.get(), 1016), "1");
      Click(Child<QPushButton>(window_.get(), 1015));
      Click(Child<QPushButton>(window_.get(), 1017));
      QTRY_VERIFY_WITH_TIMEOUT(CsvSize() > 0, kTimeoutMs);
    }
    // The workers go on reporting while the UI thread handles nothing.
    if (busyUi) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto* edit = Child<QLineEdit>(window_.get(), 1010);
    edit->setFocus();
    // Enter and Esc ask first while recording: the answer is Yes.
    QuestionLog questions(true);
    // The closing call is synchronous, so the time taken covers the join of all workers. Waiting
    // with a QTRY macro instead would hide a window that leaves its threads running for a while.
    QElapsedTimer timer;
    timer.start();
    if (how == "close") window_->close();
    if (how == "enter") QTest::keyClick(edit, Qt::Key_Return);
    if (how == "escape") QTest::keyClick(edit, Qt::Key_Escape);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!window_->isVisible());
    QCOMPARE(window_->State().RunningWorkers(), 0);
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    // Only Enter and Esc lead to the question. Closing the window directly asks nothing, even
    // while recording.
    QCOMPARE(questions.Texts(), recording && how != "close"
                                    ? QStringList{QStringLiteral("正在记录，确定退出吗？")}
                                    : QStringList());
    if (recording) {
      QFile file(QDir().entryList({"*.csv"}, QDir::Files).value(0));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray all = file.readAll();
      QVERIFY(all.endsWith("\r\n"));  // the row in progress was completed
      QVERIFY(!window_->State().recordFile.IsOpen());
    }
  }

  // ---- a hub on the open port that does not answer ----

  void commandsReturnWhileTheHubDoesNotAnswer_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<double>("truncate");
    QTest::newRow("silent") << true << 0.0;
    QTest::newRow("every reply cut short") << false << 1.0;
  }
  // The acquisition thread polls back to back, asking for the port again the moment each poll
  // fails; the UI thread's commands must still get it after the poll in flight.
  void commandsReturnWhileTheHubDoesNotAnswer() {
    QFETCH(bool, silent);
    QFETCH(double, truncate);
    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QLineEdit>(window_.get(), 1002)->text().isEmpty(), kTimeoutMs);
    sim_->SetSilent(silent);
    sim_->SetFaults({.truncate = truncate});
    // The hub's own settings, so that a hub that does take them stays as it was.
    Choose(Child<QComboBox>(window_.get(), 1009), 2);
    Choose(Child<QComboBox>(window_.get(), 1019), 0);
    Type(Child<QLineEdit>(window_.get(), 1020), "128");
    // The three settings commands are allowed 500 ms more than the connect, for the pause they
    // include. The connect finds unchanged choices and keeps its port, so it gets no extra time.
    const struct {
      int button;
      qint64 pauseMs;
    } commands[] = {{1003, 0}, {1023, 500}, {1021, 500}, {1022, 500}};
    for (int round = 0; round < 3; ++round) {
      for (const auto& command : commands) {
        // At least two more polls must have been counted before the click, so that the acquisition
        // thread is competing for the port again when the command asks for it. Repeating the
        // commands over three rounds makes a lucky turn at the lock less likely to hide a wait.
        const uint64_t polls = window_->State().counters.Total();
        QTRY_VERIFY_WITH_TIMEOUT(window_->State().counters.Total() > polls + 1, kTimeoutMs);
        QElapsedTimer timer;
        timer.start();
        Click(Child<QPushButton>(window_.get(), command.button));
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 5000 + command.pauseMs,
                 qPrintable(QStringLiteral("button %1 took %2 ms in round %3")
                                .arg(command.button)
                                .arg(elapsed)
                                .arg(round)));
      }
    }
    QVERIFY(window_->State().link.Connected());
  }

 private:
  // The name is handed over as an extra port because the system's own list does not contain a pty.
  // With an empty `port` the simulator's own path is used, so sim_ has to be running by then.
  // Waiting for exposure matters to the tests that look at visibility or at drawn colours.
  void OpenWindow(const std::string& port = {},
                  std::optional<dialog::LimitTable> limits = std::nullopt) {
    dialog::Options options;
    options.limits = limits;
    options.settle = settle_;
    options.extraPort = port.empty() ? sim_->SlavePath() : port;
    window_ = std::make_unique<qt::MainWindow>(options);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  // A hub reached through a fixed link, as a USB adapter's stable name is: it can go and come
  // back under that name.
  void UseLinkedHub() {
    QVERIFY(tempDir_.isValid());
    UseHub({.link = tempDir_.filePath(QStringLiteral("hub-link")).toStdString()});
  }
  // A new window on a hub of these options.
  void UseHub(const sim::HubOptions& options) {
    // The old window is closed before its simulator is replaced, for the same reason as in
    // cleanup. The new simulator knows nothing of the counts set in init, so they are set again.
    window_.reset();
    sim_ = std::make_unique<sim::HubSimulator>(options);
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsOf(c));
    // Without a link in the options this is empty, and OpenWindow falls back to the path of the
    // new simulator.
    OpenWindow(options.link);
  }
  QLineEdit* Box(int channel) const { return ChannelBox(*window_, channel); }
  QString Status() const { return window_->StatusLine()->currentMessage(); }
  // The link is checked directly after the click, since a connect is finished when the click
  // returns. It says that the port was opened, not that the hub has answered, so tests that need
  // readings still have to wait for them.
  void Connect() {
    Click(Child<QPushButton>(window_.get(), 1003));
    QVERIFY(window_->State().link.Connected());
  }
  // The acquisition thread marks a lost device under the port lock.
  bool PortConnected() {
    SharedPort& port = window_->State().port;
    std::lock_guard lock(port.lock);
    // The pointer is tested first because a failed connect leaves the shared port empty; the lock
    // is held until the function returns.
    return port.port != nullptr && port.port->IsConnected();
  }
  // A hub of 56 channels: new readings reach channel 56.
  void ValuesKeepComing56() {
    const int32_t counts = 100000 + 1111 * ++fresh_;
    sim_->SetChannelCounts(56, counts);
    QTRY_COMPARE_WITH_TIMEOUT(
        Box(56)->text(),
        QString::fromLatin1(
            QByteArray::number(static_cast<double>(static_cast<float>(counts) * 0.001f), 'f', 6)),
        kTimeoutMs);
  }
  // New readings on the hub must reach the large display and the last page: polls at the
  // hub's present settings get through.
  void ValuesKeepComing() {
    // The counter rises with every call, so a value left on the display from an earlier call
    // cannot satisfy the wait. The first call gives 101111 counts on channel 1 and -101111 on
    // channel 60, which also takes a negative reading through the whole path. The large display
    // has to be on channel 1 and the precision at 0.001.
    const int32_t counts = 100000 + 1111 * ++fresh_;
    sim_->SetChannelCounts(1, counts);
    sim_->SetChannelCounts(60, -counts);
    const auto shown = [](int32_t c) {
      return QString::fromLatin1(
          QByteArray::number(static_cast<double>(static_cast<float>(c) * 0.001f), 'f', 6));
    };
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), shown(counts),
                              kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(PageBox(*window_, 5, 10)->text(), shown(-counts), kTimeoutMs);
  }
  // Runs one settings command from the group "修改参数" and checks the hub, the window and
  // the port against it. `choice` is a list position, or the new address box's text.
  void ChangeAndCheck(const QString& setting, const QString& choice, int hubValue) {
    MonitorState& state = window_->State();
    // Read before the command, because an address command is still sent to the old address. Going
    // from 128 to 12, the expected frame is addressed to 128 and carries 12.
    const uint8_t address = state.busAddress.load();
    Frame frame{};
    if (setting == "address") {
      Type(Child<QLineEdit>(window_.get(), 1020), choice);
      Click(Child<QPushButton>(window_.get(), 1022));
      frame = BuildSetAddressFrame(address, static_cast<uint8_t>(hubValue));
    } else {
      const bool baud = setting == "baud";
      Choose(Child<QComboBox>(window_.get(), baud ? 1009 : 1019), choice.toInt());
      Click(Child<QPushButton>(window_.get(), baud ? 1023 : 1021));
      const auto code = static_cast<uint8_t>(choice.toInt());
      frame = baud ? BuildSetBaudFrame(address, code) : BuildSetParityFrame(address, code);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The hub's own value is awaited before the frames are looked at, so the command has been
    // received by the time the last write is compared.
    QTRY_COMPARE_WITH_TIMEOUT(HubSetting(*sim_, setting), static_cast<uint32_t>(hubValue),
                              kTimeoutMs);
    QCOMPARE(Writes(*sim_).back(), frame);
    QVERIFY(state.link.Connected());
    QCOMPARE(state.pollingEnabled.load(), uint8_t{1});
    QVERIFY(PortConnected());
    const HubLink& port = *state.port.port;
    if (setting == "baud") {
      QCOMPARE(static_cast<int>(port.Baud()), hubValue);
      QCOMPARE(state.baudRate, hubValue);
      QCOMPARE(Child<QComboBox>(window_.get(), 1007)->currentIndex(), choice.toInt());
    } else if (setting == "parity") {
      // One parity position stands for a pair of parity and stop bits, so both have to be checked
      // on the reopened port. With no parity, for example, the line uses two stop bits.
      const LineSettings line = ParityForSelection(choice.toInt());
      QCOMPARE(port.Parity(), line.parity);
      QCOMPARE(port.StopBits(), line.stopBits);
      QCOMPARE(state.paritySelection, choice.toInt());
      QCOMPARE(Child<QComboBox>(window_.get(), 1006)->currentIndex(), choice.toInt());
    } else {
      QCOMPARE(static_cast<int>(state.busAddress.load()), hubValue);
      // Every page holds its own copy of the address; one that was left out would send its zero
      // commands to an address the hub no longer has.
      for (int k = 0; k < kPageCount; ++k) {
        QCOMPARE(static_cast<int>(window_->Logic().Page(k).busAddress), hubValue);
      }
      QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), choice);
    }
    for (int k = 0; k < kPageCount; ++k) QCOMPARE(window_->Logic().Page(k).port, &state.port);
    // Matching fields do not prove that the two ends still understand each other. New readings do,
    // because they pass only if the port and the hub agree on baud rate, parity and address.
    ValuesKeepComing();
  }
  void EnterTempDir() {
    QVERIFY(tempDir_.isValid());
    savedDir_ = QDir::currentPath();
    // Each call gets a new numbered directory, so the files of an earlier data row are not found
    // by CsvSize. Call it once per test: a second call would store the first temporary directory
    // as the one to return to.
    const QString dir = tempDir_.filePath(QString::number(++tempCount_));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir::setCurrent(dir));
  }
  qint64 CsvSize() const {
    // Looks in the working directory, so it is meant for use after EnterTempDir. Before the record
    // has created its file the size is 0, which lets the callers wait for it to grow.
    const QStringList files = QDir().entryList({"*.csv"}, QDir::Files);
    return files.isEmpty() ? 0 : QFileInfo(files[0]).size();
  }

  // Created in this order by init and released in the reverse order by cleanup, so that each
  // object outlives those that use it.
  std::unique_ptr<MessageLog> log_;
  std::unique_ptr<sim::HubSimulator> sim_;
  std::unique_ptr<qt::MainWindow> window_;
  // Lives as long as the test object, not just for one test. The hub link, the settings file and
  // the numbered record directories all lie in it and are removed with it.
  QTemporaryDir tempDir_;
  std::chrono::milliseconds settle_{0};  // of the ports the window opens
  // This counter and fresh_ are not reset between tests, so directory names and readings do not
  // repeat within one run.
  int tempCount_ = 0;
  int fresh_ = 0;
  QString savedDir_;
};

// Creates the QApplication that the widgets need and runs the slots, with init and cleanup around
// each data row. The class with Q_OBJECT is defined in this source file, so the generated moc code
// has to be included after it.
QTEST_MAIN(WindowHubTest)
#include "window_hub_test.moc"
